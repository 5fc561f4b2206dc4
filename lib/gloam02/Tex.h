// Texture page registry.
#ifndef GLOAM02_TEX_H
#define GLOAM02_TEX_H

#include <cstdint>

#define TEXPAGE_NAME_SIZE 84 // 83 characters and the terminating zero

struct TexPage {
    uint8_t type;
    char name[TEXPAGE_NAME_SIZE];
    int32_t width;
    int32_t height;
    uint8_t *pixels;
    int inUse;
};

// Registers a page without an image; its index, or -1 when the registry is full.
int gm_TexLoadNew(const char *directory, const char *name, int type, int reserved, int option);
// The entry at an index, or none when the index names no registered page.
const TexPage *gm_TexPage(int index);
// Attaches an image to a registered page: width x height bytes of palette
// indices, rows top to bottom, which the caller keeps and releases after the
// entry. Returns 1, or 0 (entry unchanged) for an index that names no page,
// no pixels or a size of 0 or less.
int gm_TexSetImage(int index, int32_t width, int32_t height, uint8_t *pixels);
// Gives an entry back, so that a long batch never fills the registry.
void gm_TexRelease(int index);

#endif
