// zymview's level renderer on whatever model the reader makes of arbitrary
// bytes: every level drawn plain with a texture page and with the BSP view,
// with no crash, no sanitizer report, and every tracked block given back.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Imd.h"
#include "Mem.h"
#include "Picture.h"
#include "Render.h"
#include "Tex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzQuiet();
    static const char *path = fuzzScratchFile(".zym");
    fuzzWriteFile(path, data, size);
    static uint8_t texels[4 * 4];
    static uint8_t palette[256][3];
    for (int i = 0; i < 16; i++) texels[i] = (uint8_t)(i * 16);
    ZvTexture page = {4, 4, texels, palette};
    int before = memBlockCount();
    void *loaded = gm_IMDLoad(path, 0);
    if (loaded) {
        ImdShape *model = (ImdShape *)loaded;
        if (!(model->flags & IMD_XEFFECT)) {
            ZvPicture picture;
            if (zvPictureCreate(&picture, 40, 40, ZV_BACKGROUND)) {
                for (const ImdShape *level = model; level != NULL; level = level->next) {
                    ZvRenderOptions plain = {ZV_ISO, 0, &page, 0, NULL};
                    ZvRenderOptions bsp = {ZV_FRONT, 1, NULL, 1, NULL};
                    zvRenderLevel(&picture, 4, 4, 32, level, &plain);
                    zvRenderLevel(&picture, -8, 20, 32, level, &bsp);
                    ZvBspCounts counts;
                    zvBspCount(level, &counts);
                }
                zvPictureRelease(&picture);
            }
            if (model->texpage >= 0) gm_TexRelease(model->texpage);
        }
        gm_IMDRelease(model);
    }
    fuzzExpectBlocks(before, "load, render and release");
    return 0;
}
