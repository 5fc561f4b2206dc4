// What Cleaver does to a model, on arbitrary bytes: load, optionally convert
// for the PlayStation, build the BSP tree, save, and load the saved file
// again. A model the writer accepts must be written, and what it writes must
// read back; every tracked block comes back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Bsptree.h"
#include "FuzzSupport.h"
#include "Imd.h"
#include "Mem.h"
#include "Tex.h"

namespace {

void releaseModel(ImdShape *model) {
    FreeBspTree(model);
    if (model->texpage >= 0) gm_TexRelease(model->texpage);
    gm_IMDRelease(model);
}

// One pass of the pipeline; psx and build as Cleaver's options set them.
void pass(const char *in, const char *out, int psx, int build) {
    void *loaded = gm_IMDLoad(in, 0);
    if (!loaded) return;
    ImdShape *model = (ImdShape *)loaded;
    if (model->flags & IMD_XEFFECT) {
        gm_IMDRelease(model);
        return;
    }
    if (psx) {
        for (int i = 0; i < model->npolys; i++) {
            model->polys[i].flags &= ~PF_TEXTURED;
            model->polys[i].flags |= PF_PSX;
        }
    }
    if (build) BuildModelBsp(model);
    char reason[512];
    if (gm_IMDCanSave(model, 1, reason, sizeof reason)) {
        if (!gm_IMDSave(out, model, 1)) {
            fprintf(stderr, "a model the writer accepts was not written\n");
            abort();
        }
        void *again = gm_IMDLoad(out, 0);
        if (!again) {
            fprintf(stderr, "the saved model does not read back: %s\n", gm_IMDLastError());
            abort();
        }
        releaseModel((ImdShape *)again);
    }
    releaseModel(model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzQuiet();
    static const char *in = fuzzScratchFile(".zym");
    static const char *out = fuzzScratchFile(".zym");
    fuzzWriteFile(in, data, size);
    int before = memBlockCount();
    pass(in, out, 0, 1);
    pass(in, out, 1, 0);
    pass(in, out, 1, 1);
    fuzzExpectBlocks(before, "the pipeline");
    return 0;
}
