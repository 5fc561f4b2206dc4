// Resource list files of any content: each is loaded as a list and must
// parse or fail with reports only, give every file slot back, leave the
// current block heap as it was, and release every tracked block it made.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Block.h"
#include "Debug.h"
#include "Frame.h"
#include "FuzzSupport.h"
#include "FrameResource.h"
#include "Mem.h"

namespace {

std::string folder;
BlockHeap *heap = NULL;
char shared[64];

BOOL keepBuffer(char *buffer, uint32_t size, void **data)
{
    char *copy = (char *)MALLOC(size + 1);
    if (!copy) return FALSE;
    memcpy(copy, buffer, size + 1);
    *data = copy;
    return TRUE;
}

// Names starting with 'n' produce nothing to record.
BOOL keepPath(const char *path, void **data)
{
    const char *name = strrchr(path, '\\');
    name = name ? name + 1 : path;
    if (name[0] == 'n') {
        *data = NULL;
        return TRUE;
    }
    size_t length = strlen(path);
    char *copy = (char *)MALLOC(length + 1);
    if (!copy) return FALSE;
    memcpy(copy, path, length + 1);
    *data = copy;
    return TRUE;
}

BOOL refuse(char *, uint32_t, void **) { return FALSE; }

void release(void *data) { FREE(data); }

void writeFile(const std::string &name, const std::string &text)
{
    FILE *file = fopen((folder + "/" + name).c_str(), "wb");
    if (!file) abort();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

bool setUp()
{
    char templ[] = "/tmp/rdx_parse-XXXXXX";
    if (!mkdtemp(templ)) abort();
    folder = templ;
    mkdir((folder + "/sub").c_str(), 0700);
    mkdir((folder + "/sub.BIN").c_str(), 0700);
    writeFile("a", "small");
    writeFile("b.txt", std::string(200, 'b'));
    writeFile("sub/c", "in sub");
    writeFile("sub.BIN/c", "binary");
    // Reports answer at once; high bytes copied to standard output are dropped.
    fuzzAnswerReports();
    if (!freopen("/dev/null", "w", stdout)) abort();
    if (!blkCreate(&heap, 1 << 16, 1 << 16)) abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = setUp();
    (void)ready;
    std::string text((const char *)data, size);
    int blocks = memBlockCount();

    // Lists that could name files outside the folder ("..", absolute
    // paths) get types that never open a file.
    bool contained = text.find("..") == std::string::npos &&
                     text.find('\\') == std::string::npos;
    resInitialise();
    if (contained) {
        resRegisterBufferType("TEX", keepBuffer, release);
        resRegisterBufferType("BIN", keepBuffer, release);
        resRegisterBufferType("BAD", refuse, release);
        resRegisterBinaryType("BIN");
    } else {
        resRegisterFileType("TEX", keepPath, release);
        resRegisterFileType("BIN", keepPath, release);
    }
    resRegisterFileType("FIL", keepPath, release);
    resSetBaseDirectory((folder + "\\").c_str());
    writeFile("list.rdx", text);

    // The length picks a shared buffer, a block heap, or neither.
    int mode = (int)(size % 3);
    std::string list = folder + "/list.rdx";
    resLoadList(list.c_str(), 1, mode == 1 ? shared : NULL, mode == 1 ? sizeof shared : 0,
                mode == 2 ? heap : NULL);
    if (memGetBlockHeap() != NULL) abort();
    if (resFreeFileSlots() != RES_FILE_SLOTS) abort();
    for (ResType *t = resFirstType(); t; t = t->next)
        for (ResData *d = t->items; d; d = d->next)
            if (resGetData(t->name, d->name) == NULL) abort();
    resReleaseBlockData(1);
    if (heap->records != NULL) abort();
    blkReset(heap);
    for (ResType *t = resFirstType(); t; t = t->next)
        if (t->items) abort();
    resReleaseAll();
    if (memBlockCount() != blocks) abort();
    return 0;
}
