// zymconvert's glTF document of whatever model the reader makes of arbitrary
// bytes: built per material and per polygon (--bsp, which follows the
// stored tree's chains), with and without a page, and serialised as text
// and as GLB, with no crash, no sanitizer report, and every tracked block
// given back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Gltf.h"
#include "Imd.h"
#include "Mem.h"
#include "Tex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzQuiet();
    static const char *path = fuzzScratchFile(".zym");
    fuzzWriteFile(path, data, size);
    int before = memBlockCount();
    void *loaded = gm_IMDLoad(path, 0);
    if (loaded) {
        ImdShape *model = (ImdShape *)loaded;
        if (!(model->flags & IMD_XEFFECT)) {
            for (int variant = 0; variant < 2; variant++) {
                ZcGltfOptions options;
                options.bsp = variant == 1;
                options.pageWidth = variant ? 64 : 0;
                options.pageHeight = variant ? 32 : 0;
                options.imageUri = variant ? "page.png" : "";
                tinygltf::Model gltf;
                std::string why, bytes;
                if (zcBuildGltf(model, options, &gltf, &why)) zcSerialiseGltf(gltf, variant == 1, &bytes);
            }
            if (model->texpage >= 0) gm_TexRelease(model->texpage);
        }
        gm_IMDRelease(model);
    }
    fuzzExpectBlocks(before, "load, convert and release");
    return 0;
}
