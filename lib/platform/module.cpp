// Loadable modules and string tables for POSIX systems (dlopen). On Windows
// the system's own calls are used and this file compiles to nothing.
#include "module.h"

#ifndef _WIN32

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/auxv.h>

namespace {

thread_local std::string loadError;

void keepLoadError()
{
    const char *text = dlerror();
    loadError = text ? text : "unknown failure";
}

} // namespace

HMODULE LoadLibraryA(const char *path)
{
    loadError.clear();
    if (!path || !*path) {
        loadError = "no module name";
        return nullptr;
    }
    dlerror();
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) keepLoadError();
    return handle;
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    loadError.clear();
    if (!module || !name) {
        loadError = "no module or no name";
        return nullptr;
    }
    dlerror();
    void *address = dlsym(module, name);
    if (!address) {
        keepLoadError();
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof address, "function and object pointers differ");
    memcpy(&proc, &address, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module) return FALSE;
    return dlclose(module) == 0 ? TRUE : FALSE;
}

const char *platformLoadError(void)
{
    return loadError.c_str();
}

HMODULE platformModuleOf(const void *address)
{
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fname) return nullptr;
    void *handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        // The main program is not found by its name: it is the module whose
        // program headers the process was started with.
        Dl_info mainInfo;
        const void *mainHeaders = (const void *)getauxval(AT_PHDR);
        if (!mainHeaders || !dladdr(mainHeaders, &mainInfo) ||
            mainInfo.dli_fbase != info.dli_fbase)
            return nullptr;
        handle = dlopen(nullptr, RTLD_NOW);
        if (!handle) return nullptr;
    }
    // dlopen took a reference; the module's own keeps it loaded.
    dlclose(handle);
    return handle;
}

int LoadStringA(HINSTANCE module, UINT id, char *buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!module) return 0;
    dlerror();
    const PlatformString *table = (const PlatformString *)dlsym(module, "platformStringTable");
    if (!table) return 0;
    const char *found = nullptr;
    for (const PlatformString *s = table; s->text; ++s) {
        if (s->id != id) continue;
        if (s->language == 1033) {
            found = s->text;
            break;
        }
        if (!found) found = s->text;
    }
    if (!found) return 0;
    size_t length = strlen(found);
    if (length > (size_t)size - 1) length = (size_t)size - 1;
    memcpy(buffer, found, length);
    buffer[length] = 0;
    return (int)length;
}

HWND GetActiveWindow(void)
{
    return nullptr;
}

void InitCommonControls(void)
{
}

#endif // _WIN32
