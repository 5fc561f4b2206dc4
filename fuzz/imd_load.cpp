// The model reader on arbitrary bytes: no crash, no sanitizer report, no
// assertion, and every tracked block given back after the release.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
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
        if (!(model->flags & IMD_XEFFECT) && model->texpage >= 0) gm_TexRelease(model->texpage);
        gm_IMDRelease(model);
    }
    fuzzExpectBlocks(before, "load and release");
    return 0;
}
