// A small shared module with a string table, as a plug-in has one, for the
// tests of module loading and LoadStringA. Its load-time constructor finds
// its own handle the way a plug-in calls its DllMain.
#include "platform.h"

extern "C" {

__attribute__((visibility("default"))) extern const PlatformString platformStringTable[] = {
    {1, 1033, "ZYMEXP"},
    {7, 1031, "Sieben"},          // only another language
    {8, 1031, "Acht"},            // another language first,
    {8, 1033, "Eight"},           // then 1033
    {9, 1033, ""},                // empty text
    {40237, 1033, "ZYM File Export DLL"},
    {0, 0, nullptr},
};

__attribute__((visibility("default"))) HMODULE moduleHandleAtLoad = nullptr;
__attribute__((visibility("default"))) int moduleAnswer(void) { return 42; }

} // extern "C"

__attribute__((constructor)) static void atLoad(void)
{
    moduleHandleAtLoad = platformModuleOf((const void *)&atLoad);
}
