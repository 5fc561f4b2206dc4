// Resource manager: the type registry, single loads through the file slots,
// resource lists, lookups and releases.
#include "FrameResource.h"

#include <cassert>
#include <cstring>

#include "Block.h"
#include "Debug.h"
#include "Frame.h"
#include "Mem.h"
#include "ResList.h"

// Loads files as named data of registered types, hands the data out by type and name, and releases
// it again. Types form one list, and each type heads the list of its own items. resLoadList sets
// the directory, block number and load buffer that resLoadFile then works with. resLoadFile builds
// the path, runs the type's load function, through a file slot for buffer loads, and records the
// result. Releases pass each item's data back to its type's release function. resInitialise must
// come before the registrations, because it empties the type list.
enum SlotState { SLOT_FREE, SLOT_SHARED, SLOT_OWN };

// One file image in memory. The slot owns its buffer only in state SLOT_OWN; in SLOT_SHARED the
// buffer belongs to the caller of resLoadList. A slot stays taken while the load function runs, so
// a load started inside it needs another slot.
struct FileSlot {
    char *buffer;
    uint32_t size;
    SlotState state;
};

static ResType *typeList = NULL;
static char baseDirectory[RES_PATH_SIZE - 1] = "";
// The base directory and one list path with its backslash always fit, so a
// path too long is refused when a file is loaded, never cut short here.
static char currentDirectory[2 * RES_PATH_SIZE] = "";
// Kept after resLoadList returns, so a later direct resLoadFile still reads into it and the
// caller's buffer must live that long.
static char *sharedBuffer = NULL;
static unsigned sharedBufferSize = 0;
static int currentBlock = 0;
static RES_AFTERLOAD afterLoad = NULL;
static char currentName[RES_PATH_SIZE - 1] = "";
static char binaryTypes[MAXBINTYPES][MAXBINTYPENAME + 1];
static int BinaryResourceTypeCount = 0;
static FileSlot fileSlots[RES_FILE_SLOTS];

// Copies at most size - 1 characters of text, lower-casing A to Z.
static void copyLower(char *out, const char *text, size_t size)
{
    size_t i = 0;
    for (; i + 1 < size && text[i]; i++) {
        char c = text[i];
        out[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    out[i] = 0;
}

// Copies at most size - 1 characters of text unchanged.
static void copyCut(char *out, const char *text, size_t size)
{
    size_t length = strlen(text);
    if (length > size - 1) length = size - 1;
    memcpy(out, text, length);
    out[length] = 0;
}

// The first match wins, and registration puts new types in front. The name must be spelled as
// stored: same case, at most 19 characters.
static ResType *findType(const char *type)
{
    for (ResType *t = typeList; t; t = t->next)
        if (strcmp(t->name, type) == 0) return t;
    return NULL;
}

// The name is lower-cased and cut exactly as in the record, so names that agree in their first 39
// characters, case aside, find the same item.
static ResData *findItem(ResType *type, const char *name)
{
    char id[RES_DATA_NAME_SIZE];
    copyLower(id, name, sizeof id);
    for (ResData *item = type->items; item; item = item->next)
        if (strcmp(item->name, id) == 0) return item;
    return NULL;
}

// Forgets the buffers without freeing them, so no load may be in progress.
static void freeSlots(void)
{
    for (int i = 0; i < RES_FILE_SLOTS; i++) {
        fileSlots[i].buffer = NULL;
        fileSlots[i].size = 0;
        fileSlots[i].state = SLOT_FREE;
    }
}

// The base directory and the after-load hook are left as they are.
BOOL resInitialise(void)
{
    ASSERT(typeList == NULL, "resInitialise: resource module hasn't been shut down??");
    typeList = NULL;
    currentBlock = 0;
    freeSlots();
    BinaryResourceTypeCount = 0;
    return TRUE;
}

// The test is on types, so registered types without items bring the warning as well.
void resShutDown(void)
{
    if (typeList) {
        DBPRINTF("resShutDown: warning resources still allocated");
        resReleaseAll();
    }
}

BOOL resAlloc(const char *type, ResType **out)
{
    char name[RES_TYPE_NAME_SIZE];
    copyCut(name, type, sizeof name);
    // The names are compared after the cut, so two long names that agree in 19 characters count as
    // duplicates.
    for (ResType *t = typeList; t; t = t->next)
        ASSERT(strcmp(t->name, name) != 0, "resAlloc: Duplicate function for type: %s", type);
    ResType *made = (ResType *)MALLOC(sizeof(ResType));
    if (!made) {
        DBERROR("resAlloc: Out of memory");
        return FALSE;
    }
    memcpy(made->name, name, sizeof name);
    made->bufferLoad = NULL;
    made->fileLoad = NULL;
    made->release = NULL;
    made->items = NULL;
    made->next = NULL;
    *out = made;
    return TRUE;
}

// fileLoad stays null from resAlloc; resLoadFile chooses the way to load by which of the two
// pointers is set.
BOOL resRegisterBufferType(const char *type, RES_BUFFERLOAD load, RES_FREE release)
{
    ResType *made;
    if (!resAlloc(type, &made)) return FALSE;
    made->bufferLoad = load;
    made->release = release;
    made->next = typeList;
    typeList = made;
    return TRUE;
}

// A file type reads the path itself, so its loads take no slot and do not run the after-load hook.
BOOL resRegisterFileType(const char *type, RES_FILELOAD load, RES_FREE release)
{
    ResType *made;
    if (!resAlloc(type, &made)) return FALSE;
    made->fileLoad = load;
    made->release = release;
    made->next = typeList;
    typeList = made;
    return TRUE;
}

void resRegisterBinaryType(const char *ResourceType)
{
    assert(strlen(ResourceType)<=MAXBINTYPENAME);
    assert(BinaryResourceTypeCount<=(MAXBINTYPES-1));
    // A row holds three characters and the zero, and there are four rows; callers must keep to
    // both limits.
    strcpy(binaryTypes[BinaryResourceTypeCount], ResourceType);
    BinaryResourceTypeCount++;
}

static BOOL isBinaryType(const char *type)
{
    for (int i = 0; i < BinaryResourceTypeCount; i++)
        if (strcmp(binaryTypes[i], type) == 0) return TRUE;
    return FALSE;
}

void resSetBaseDirectory(const char *directory)
{
    copyCut(baseDirectory, directory, sizeof baseDirectory);
}

void resSetAfterLoad(RES_AFTERLOAD hook)
{
    afterLoad = hook;
}

void resSetCurrentName(const char *name)
{
    copyLower(currentName, name, sizeof currentName);
}

const char *resGetCurrentName(void)
{
    return currentName;
}

ResType *resFirstType(void)
{
    return typeList;
}

int resFreeFileSlots(void)
{
    int count = 0;
    for (int i = 0; i < RES_FILE_SLOTS; i++)
        if (fileSlots[i].state == SLOT_FREE) count++;
    return count;
}

// Replaces the current directory instead of adding to the one before. With the base "C:\data\",
// "img" gives "C:\data\img\", "D:\x" gives "D:\x\", and an empty path gives the base itself.
void resDirectoryLine(const char *path)
{
    DBPRINTF("directory: %s\n", path);
    if ((path[0] && path[1] == ':') || path[0] == '\\') {
        strcpy(currentDirectory, path);
    } else {
        strcpy(currentDirectory, baseDirectory);
        strcat(currentDirectory, path);
    }
    if (path[0]) strcat(currentDirectory, "\\");
}

// Reads the file at path into the first free slot: into the shared load
// buffer when one is given and no other slot holds it, else (also when
// that fails) into a buffer of its own, outside any current block heap.
// The slot's number, or -1.
static int fillSlot(const char *path)
{
    int slot = 0;
    while (slot < RES_FILE_SLOTS && fileSlots[slot].state != SLOT_FREE) slot++;
    if (slot == RES_FILE_SLOTS) return -1;
    FileSlot *s = &fileSlots[slot];

    BOOL sharedTaken = FALSE;
    // A load nested in another would overwrite the image the outer load function is still reading.
    for (int i = 0; i < RES_FILE_SLOTS; i++)
        if (fileSlots[i].state == SLOT_SHARED) sharedTaken = TRUE;
    if (sharedBuffer && !sharedTaken) {
        uint32_t size = 0;
        // The zero needs room too: a 1000 byte file is refused, with a report, by a 1000 byte
        // buffer and then loaded below into its own block of 1001 bytes.
        if (frameLoadFileToBuffer(path, sharedBuffer, sharedBufferSize, &size)) {
            s->buffer = sharedBuffer;
            s->size = size;
            s->state = SLOT_SHARED;
            return slot;
        }
    }

    char *buffer = NULL;
    uint32_t size = 0;
    blkSuspendCurrent();
    BOOL loaded = frameLoadFile(path, &buffer, &size);
    // Resumed before the result is tested, so a failed load restores the block heap as well.
    blkResumeCurrent();
    if (!loaded) return -1;
    s->buffer = buffer;
    s->size = size;
    s->state = SLOT_OWN;
    return slot;
}

static void releaseSlot(int slot)
{
    FileSlot *s = &fileSlots[slot];
    // The shared buffer is only borrowed and must not be freed here.
    if (s->state == SLOT_OWN) FREE(s->buffer);
    s->buffer = NULL;
    s->size = 0;
    s->state = SLOT_FREE;
}

// The record is made last, so a failed load adds no item.
BOOL resLoadFile(const char *type, const char *name)
{
    ResType *t = findType(type);
    if (!t) {
        DBERROR("resLoadFile: Unknown type: %s", type);
        return FALSE;
    }

    char lowerName[RES_DATA_NAME_SIZE];
    copyLower(lowerName, name, sizeof lowerName);
    // If the assertion report returns, loading goes on, and the new item goes in front, where
    // findItem meets it first.
    for (ResData *item = t->items; item; item = item->next)
        ASSERT(strcmp(item->name, lowerName) != 0,
               "resLoadFile: Duplicate file name: %s for type %s", name, type);

    size_t nameLength = strlen(name), directoryLength = strlen(currentDirectory);
    if (nameLength + directoryLength + 1 >= RES_PATH_SIZE - 1) {
        DBERROR("resLoadFile: Filename too long!!\n%s%s", currentDirectory, name);
        return FALSE;
    }

    // Binary types live in the sibling directory: "dir\" becomes "dir.BIN\".
    char path[RES_PATH_SIZE + 8];
    // The test above leaves at most 253 characters, and ".BIN\" adds at most 5, so path holds the
    // directory even before the second test.
    strcpy(path, currentDirectory);
    if (isBinaryType(type)) {
        size_t length = strlen(path);
        if (length > 0) path[length - 1] = 0;
        strcat(path, ".BIN\\");
    }
    // Needed because of the longer binary directory: 200 characters plus a 53 character name pass
    // the first test, but 204 + 53 = 257 exceeds 255.
    if (strlen(path) + nameLength > RES_PATH_SIZE - 1) {
        DBERROR("resLoadFile: Filename too long!!\n%s%s", currentDirectory, name);
        return FALSE;
    }
    strcat(path, name);

    resSetCurrentName(name);

    void *data = NULL;
    if (t->bufferLoad) {
        int slot = fillSlot(path);
        if (slot < 0) {
            DBERROR("resLoadFile: Unable to retreive resource - %s", path);
            return FALSE;
        }
        BOOL loaded = t->bufferLoad(fileSlots[slot].buffer, fileSlots[slot].size, &data);
        // Released before the result is tested, so a failed load gives its slot back too. From
        // here on data must not point into the image.
        releaseSlot(slot);
        if (!loaded) return FALSE;
        // Runs before the item is recorded, so the hook cannot find it yet, and runs also when
        // data is null.
        if (afterLoad) afterLoad();
    } else if (t->fileLoad) {
        if (!t->fileLoad(path, &data)) return FALSE;
    } else {
        DBERROR("resLoadFile:  No load functions for this type");
        return FALSE;
    }

    // Success without a record: a later resGetData will not find this name.
    if (!data) return TRUE;

    ResData *item = (ResData *)MALLOC(sizeof(ResData));
    if (!item) {
        DBERROR("resLoadFile: Out of memory");
        // No record will own the data, so it is released at once.
        if (t->release) t->release(data);
        return FALSE;
    }
    // Taken from currentName, which a nested load also changes; a load function that loads other
    // files must set its own name again afterwards.
    copyLower(item->name, currentName, sizeof item->name);
    item->data = data;
    item->block = currentBlock;
    item->used = 0;
    item->next = t->items;
    t->items = item;
    return TRUE;
}

BOOL resLoadList(const char *listFile, int block, char *buffer, unsigned bufferSize,
                 BlockHeap *blockHeap)
{
    // Each list starts at the base directory; directory lines of an earlier list do not carry
    // over.
    strcpy(currentDirectory, baseDirectory);
    sharedBuffer = buffer;
    sharedBufferSize = bufferSize;
    currentBlock = block;

    // The list text itself is ordinary tracked memory.
    BlockHeap *saved = memGetBlockHeap();
    memSetBlockHeap(NULL);

    char *text = NULL;
    uint32_t size = 0;
    BOOL ok = frameLoadFile(listFile, &text, &size);
    if (ok) {
        // The item records are allocated under this heap too, so the items must be released while
        // it still exists.
        memSetBlockHeap(blockHeap);
        resScanStart(text, size);
        // A scanner overflow fails the list even when the parser returns 0, and is asked for
        // before the scan ends.
        ok = res_parse() == 0 && !resScanOverflowed();
        resScanEnd();
    }

    // Restored after a failed read too, before the text is freed; text is still null in that case.
    memSetBlockHeap(saved);
    if (text) FREE(text);
    return ok;
}

// The data stays owned by the item and is valid until that item is released.
void *resGetData(const char *type, const char *name)
{
    ResType *t = findType(type);
    if (!t) {
        ASSERT(FALSE, "resGetData: Unknown type: %s", type);
        return NULL;
    }
    ResData *item = findItem(t, name);
    if (!item) {
        ASSERT(FALSE, "resGetData: Unknown ID: %s", name);
        return NULL;
    }
    item->used++;
    return item->data;
}

BOOL resIsLoaded(const char *type, const char *name)
{
    ResType *t = findType(type);
    return t && findItem(t, name) ? TRUE : FALSE;
}

// Hands an item's data to its type's release function and frees the record.
static void releaseItem(ResType *type, ResData *item, const char *noReleaseText)
{
    // The count comes from resGetData alone; resIsLoaded does not make an item count as used.
    if (item->used == 0) DBPRINTF("%s resource: %s not used\n", type->name, item->name);
    if (type->release)
        type->release(item->data);
    else
        ASSERT(FALSE, "%s", noReleaseText);
    FREE(item);
}

static void releaseItems(ResType *type, const char *noReleaseText)
{
    ResData *item = type->items;
    while (item) {
        // Read first, because releaseItem frees the record. The list head is cleared only after
        // the loop, so a release function must not look up items of this type.
        ResData *next = item->next;
        releaseItem(type, item, noReleaseText);
        item = next;
    }
    type->items = NULL;
}

void resReleaseAll(void)
{
    // All items go before any type record is freed, so every type still exists while the release
    // functions run.
    for (ResType *t = typeList; t; t = t->next)
        releaseItems(t, "resReleaseAll: NULL release function");
    ResType *t = typeList;
    while (t) {
        ResType *next = t->next;
        FREE(t);
        t = next;
    }
    typeList = NULL;
}

// The types stay registered, so further files can be loaded without registering again.
void resReleaseAllData(void)
{
    for (ResType *t = typeList; t; t = t->next)
        releaseItems(t, "resReleaseAllData: NULL release function");
}

void resReleaseBlockData(int block)
{
    for (ResType *t = typeList; t; t = t->next) {
        // link is the address of the pointer that leads to the current item, so the first item is
        // unlinked like any other. With blocks 1, 2, 1 and block 1 released, the head moves to the
        // second item, whose next then becomes null.
        ResData **link = &t->items;
        while (*link) {
            ResData *item = *link;
            ASSERT(item != NULL, "resReleaseBlockData: null pointer passed into loop");
            ResData *next = item->next;
            if (item->block == block) {
                *link = next;
                releaseItem(t, item, "resReleaseAllData: NULL release function");
            } else {
                // Moves on only past an item that stays; after a removal the same link already
                // leads to the next one.
                link = &item->next;
            }
            // A release function that freed records it does not own: the
            // rest of the list cannot be followed.
            ASSERT(next != MEM_FREE_POINTER,
                   "resReleaseBlockData: next data (next pointer) already freed");
            if (next == MEM_FREE_POINTER) {
                *link = NULL;
                break;
            }
        }
        ASSERT(t->next != MEM_FREE_POINTER,
               "resReleaseBlockData: next data (next pointer) already freed");
        // The type list is cut here in the same way, so later walks end at this type.
        if (t->next == MEM_FREE_POINTER) {
            t->next = NULL;
            break;
        }
    }
}
