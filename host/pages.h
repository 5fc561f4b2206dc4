// zymexport --pages: the texture page an artist would make by hand for a
// scene, imported or a scene description. The model format carries one page
// per model, so every image the scene's materials show is packed onto one
// page (scaled down where it would not fit), written beside the model as
// NAME.pcx, with the same texels as NAME.bmp for the exporter to measure,
// and each material is shown to the exporter as that bitmap cropped to its
// image's place.
#ifndef ZYMEXPORT_PAGES_H
#define ZYMEXPORT_PAGES_H

#include <string>
#include <vector>

#include "Page.h"

struct ScenePages {
    // Set by pagesPrepare.
    std::string pcxPath, bmpPath;       // beside the model
    std::string bitmapName;             // the name the materials now show (NAME.bmp)
    PagePending pcx, bmp;               // written to temporaries, not yet in place
    std::vector<std::string> files;     // each image, as the scene names it
    std::vector<std::string> paths;     // and where it was read from
    std::vector<PagePlace> places;      // its place on the page
    std::vector<int32_t> sourceWidth, sourceHeight;
    int32_t width = 0, height = 0;      // the page's texels
    bool prepared = false;
};

// Reads every bitmap file the description's materials name (relative to
// baseDir), makes the page and writes it and its BMP to temporaries beside
// modelPath (NAME.zym gives NAME.pcx and NAME.bmp; other full stops in NAME
// become underscores, which the texture line cannot carry). Returns true, or
// false with error set ("wood.png: No such file or directory", an embedded
// texture, a map without file, no textured material) and nothing written.
bool pagesPrepare(const std::string &description, const std::string &baseDir, const std::string &modelPath,
                  ScenePages &pages, std::string &error);

// Rewrites the description's bitmap maps to name the page's BMP, cropped to
// each image's place (a crop the map had is kept within it). warnings gets a
// line for each material whose texture coordinates reach beyond its image,
// as tiling does, which the page cannot repeat. Returns false with error for
// a description that is not a JSON object.
bool pagesApply(std::string &description, const ScenePages &pages, std::vector<std::string> &warnings,
                std::string &error);

// Puts the page and its BMP in place (after the model was written). Returns
// true, or false with error; a file not put in place keeps its old bytes.
bool pagesCommit(ScenePages &pages, std::string &error);

// Removes the temporaries; old files stay as they were.
void pagesDiscard(ScenePages &pages);

#endif
