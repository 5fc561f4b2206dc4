// Loadable modules, their string tables and the few window calls a plug-in
// makes. On Windows these are the system's own; elsewhere a module handle is
// the handle dlopen gives, and a module's string table is a C array it exports.
#ifndef PLATFORM_MODULE_H
#define PLATFORM_MODULE_H

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

#include "platform.h"

typedef void *HMODULE;
typedef void *HINSTANCE;
typedef void *LPVOID;
typedef void (*FARPROC)(void); // cast to the real type before calling

// Reasons DllMain is called with.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// One string of a module's string table. A module with strings exports the
// C symbol platformStringTable: an array of these ending with an entry whose
// text is null. Built from the module's resource script.
struct PlatformString {
    UINT id;
    uint16_t language; // 1033 for US English
    const char *text;
};

// Loads a shared module by path (dlopen, symbols resolved at once, kept local).
// Returns its handle, or null when it cannot be loaded (the reason is printed
// by nobody; platformLoadError gives it).
HMODULE LoadLibraryA(const char *path);
// The address of an exported symbol of the module, or null when absent.
FARPROC GetProcAddress(HMODULE module, const char *name);
// Gives back one reference to the module; the last one unloads it, running
// its destructors. FALSE when the handle is not a loaded module.
BOOL FreeLibrary(HMODULE module);
// The reason the last LoadLibraryA or GetProcAddress of this thread failed,
// as text; empty when nothing failed. Valid until the next such call.
const char *platformLoadError(void);

// The handle of the loaded module that holds the address (a function or
// object of it), or null when no loaded module does. Takes no reference of
// its own: the handle stays valid while the module is loaded. A module's
// load-time constructor uses it to call its DllMain.
HMODULE platformModuleOf(const void *address);

// Copies string id of module's table into buffer, as the Win32 call does:
// the entry for language 1033, else the first entry with that id in any
// language; at most size - 1 characters, then a terminating zero. Returns the
// number of characters copied; 0 when the id, the table or the module is
// absent, or when size is 0 or less (buffer is then "" when size > 0).
int LoadStringA(HINSTANCE module, UINT id, char *buffer, int size);

// The window that has the focus: none here, always null.
HWND GetActiveWindow(void);
// Registers the common window controls: nothing to do here.
void InitCommonControls(void);

#endif // _WIN32
#endif // PLATFORM_MODULE_H
