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
// Gives an entry back, so that a long batch never fills the registry.
void gm_TexRelease(int index);

#endif
