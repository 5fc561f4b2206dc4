// Cleaver: batch BSP builder for model files.
#include <cstdio>
#include <cstdint>

#include "Imd.h"

// The reader hands every textured corner to this hook. Cleaver keeps the
// coordinates exactly as read and uses no hardware texture pages.
int gm_TranslateTexCoords(int u, int v, int16_t *page, int16_t *aux, uint8_t *outU,
                          uint8_t *outV, int texpage, uint32_t flags) {
    (void)texpage;
    (void)flags;
    *outU = (uint8_t)u;
    *outV = (uint8_t)v;
    *page = 0;
    *aux = 0;
    return 1;
}

int CleaverMain(int argc, char **argv) {
    (void)argc;
    (void)argv;
    printf("Cleaver is not built yet\n");
    return -1;
}

#ifndef CLEAVER_EMBEDDED
int main(int argc, char **argv) { return CleaverMain(argc, argv); }
#endif
