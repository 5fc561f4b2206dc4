// Resource manager: named data of registered types, loaded one file at a
// time or from resource list files (.rdx), found by type and name, and
// released all at once or by the block number they were loaded under.
#ifndef FRAMEWORK_FRAMERESOURCE_H
#define FRAMEWORK_FRAMERESOURCE_H

#include <cstdint>

#include "platform.h"

struct BlockHeap;

#define RES_TYPE_NAME_SIZE 20   // 19 characters and the zero
#define RES_DATA_NAME_SIZE 40   // 39 characters and the zero
#define RES_PATH_SIZE 256       // a full path holds at most 255 characters
#define MAXBINTYPES 4
#define MAXBINTYPENAME 3
#define RES_FILE_SLOTS 6

// Parses a file image: buffer holds size bytes and a zero after them and is
// valid only during the call, so whatever is kept must be copied. Returns
// TRUE with *data set (null: nothing to record), or FALSE after reporting.
typedef BOOL (*RES_BUFFERLOAD)(char *buffer, uint32_t size, void **data);
// Loads the file at the full path itself; results as for a buffer load.
typedef BOOL (*RES_FILELOAD)(const char *path, void **data);
// Releases exactly the data a load function produced, once.
typedef void (*RES_FREE)(void *data);
// Called after every successful buffer load.
typedef void (*RES_AFTERLOAD)(void);

struct ResData {
    char name[RES_DATA_NAME_SIZE]; // lower case file name it was loaded under
    void *data;                    // what the load function produced
    int block;                     // block number current at the load
    int used;                      // how often resGetData returned it
    ResData *next;
};

struct ResType {
    char name[RES_TYPE_NAME_SIZE]; // compared case-sensitively
    RES_BUFFERLOAD bufferLoad;     // exactly one of the two load functions
    RES_FILELOAD fileLoad;
    RES_FREE release;              // or none
    ResData *items;                // newest first
    ResType *next;                 // the type list, newest first
};

// Starts with no types, block number 0, all file slots free and no binary
// types. Asserts when types are still registered. TRUE.
BOOL resInitialise(void);
// Releases whatever is still registered, with a warning when anything is.
void resShutDown(void);

// Register a type with its load function and its release function (may be
// none). A duplicate name is asserted and then registered again, shadowing
// the older one. FALSE, reported, when out of memory.
BOOL resRegisterBufferType(const char *type, RES_BUFFERLOAD load, RES_FREE release);
BOOL resRegisterFileType(const char *type, RES_FILELOAD load, RES_FREE release);
// The step both registrations share: a new type record named type (cut to
// 19 characters) with no items, not yet in the list. FALSE when out of memory.
BOOL resAlloc(const char *type, ResType **out);
// Files of this type (at most 3 characters; at most 4 such types, both
// checked by standard assertions) are read from the directory's sibling
// whose name has ".BIN" appended.
void resRegisterBinaryType(const char *type);

// The directory lists start from (cut to 254 characters); paths are built
// with backslashes, so it normally ends in one.
void resSetBaseDirectory(const char *directory);
void resSetAfterLoad(RES_AFTERLOAD hook);
// The name of the file being loaded, lower case, at most 254 characters.
// A load function may change it; the record takes the name it has after
// the load.
void resSetCurrentName(const char *name);
const char *resGetCurrentName(void);

// Loads every resource the list file names, under the block number. Files
// are read into buffer (bufferSize bytes; none: a buffer of their own each)
// and whatever the load functions allocate lands in blockHeap (none: tracked
// memory). TRUE only when the whole list was read and every line succeeded;
// a failed line or a parse error ends the list, reported, and the lines
// before it keep their effects. Parse errors are reported as
// "RES file parse error:\n%s at line %d\nToken: %d, Text: '%s'\n".
BOOL resLoadList(const char *listFile, int block, char *buffer, unsigned bufferSize,
                 BlockHeap *blockHeap);
// Loads the named file from the current directory as a resource of the type
// and records it, lower case, under the current block number. FALSE,
// reported, for an unknown type, a path too long, a file that cannot be
// read, a failed load or no memory for the record.
BOOL resLoadFile(const char *type, const char *name);

// The data recorded under the name (any case, cut to 39 characters), or
// null, asserted, for an unknown type or name. Counts the use.
void *resGetData(const char *type, const char *name);
// The same lookup without reports and without counting.
BOOL resIsLoaded(const char *type, const char *name);

// Release items through their type's release function, reporting items
// never asked for: every item and then every type; every item, keeping the
// types; the items of one block, keeping the others in order.
void resReleaseAll(void);
void resReleaseAllData(void);
void resReleaseBlockData(int block);

// The registered types, newest first (follow ResType.next).
ResType *resFirstType(void);
// Number of file slots currently free (all of them between loads).
int resFreeFileSlots(void);

#endif
