// Cleaver's main module: the command line and batch driver, and the remap
// of a model level onto another texture page.
#ifndef CLEAVER_H
#define CLEAVER_H

#include <cstdint>
#include "Imd.h"

// Runs Cleaver on a command line (program name, pattern, options). Returns
// 0 when every match was processed, 1 when any failed, -1 for a usage error,
// no match or a new texture page (-dNAME.pcx) that cannot be loaded.
int CleaverMain(int argc, char **argv);

// Called, when set, at two points of each file's save: "written" once the new
// model is complete in its temporary, "backed up" once the backup is made
// (before the temporary takes the file's place). For tests that interrupt a
// run at a chosen point; null in the program.
extern void (*CleaverSaveHook)(const char *step, const char *name);

// Moves a level from its texture page onto newPage, both registry pages
// with images: every textured polygon's coordinate block is found in the
// new page (exactly, else with the fewest differing texels, reported on
// standard output) and its coordinates shifted there; then the level's
// texpage becomes newPage. Polygons without texture coordinates are left
// alone. Returns 1, or 0 with a reason printed and the level unchanged when
// a page has no image, the new page is larger than 256 x 256 texels, or a
// block lies outside the old page or leaves no position to try in the new.
int RemapToTexturePage(ImdShape *level, int newPage);

// The number of positions at which two rows of length bytes differ.
int CountDifferences(const uint8_t *a, const uint8_t *b, int length);

#endif
