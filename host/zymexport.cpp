// zymexport [--scale F | --fit N] SCENE OUT.zym: the modeller stand-in as a
// program. Loads the scene (a scene description file, or a scene file of
// another tool through the importer), warns of detail the cut to whole model
// units would lose, loads the exporter plug-in Kestrel.dle from the program's
// own folder as the modeller does, and has it export the scene.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <map>
#include <vector>

#include <CLI/CLI.hpp>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "InputFile.h"
#include "Interrupt.h"
#include "SafeWrite.h"
#include "ToolCli.h"
#include "hostdeps.h"
#include "hostimport.h"
#include "hostscene.h"
#include "hostunits.h"
#include "platform.h"
#ifdef ZYMEXPORT_PAGES
#include "pages.h"
#endif

namespace {

#ifdef _WIN32
// Path separator of the program's folder and the plug-in's name.
const char separator = '\\';
#else
const char separator = '/';
#endif

// The manual's folder: the installed one (the build's CLEAVER_DOCDIR, so
// that an installed program and its manual page name it), the Windows zip's
// doc\docs, else docs/ of the source tree.
#ifdef CLEAVER_DOCDIR
#define ZYMEXPORT_DOCS CLEAVER_DOCDIR "/docs/"
#elif defined(_WIN32)
#define ZYMEXPORT_DOCS "doc\\docs\\" // of the unpacked zip
#else
#define ZYMEXPORT_DOCS "docs/"
#endif

// The usage and what each option does, as far as this build can: the scene
// files of modelling tools, --up and --import-limit only with the importer
// (hostImportAvailable), --pages only with the page maker.
std::string usageText()
{
    const bool import = hostImportAvailable();
#ifdef ZYMEXPORT_PAGES
    const bool pages = true;
#else
    const bool pages = false;
#endif
    std::string text = std::string("Usage: zymexport [--scale F | --fit N] ") + (import ? "[--up y|z|auto] " : "") +
                       "[--anim none|transform|frames]\n"
                       "                 " +
                       (import ? "[--import-limit MB,SECONDS] " : "") + (pages ? "[--pages] " : "") +
                       "[--depfile FILE] SCENE OUT.zym\n"
                       "Exports the scene SCENE with the scene exporter plug-in Kestrel.dle from this\n"
                       "program's folder, to the model file OUT.zym (and, for an animated scene, its\n"
                       "animation file OUT.ani). SCENE is a scene description file (NAME.json, see\n"
                       "the scene format below)";
    if (import)
        text += " or a scene file of a modelling tool that Assimp reads\n"
                "(OBJ, FBX, glTF, COLLADA, 3DS, ...), which is brought to metres from the\n"
                "unit it declares (FBX and COLLADA declare one, glTF is in metres, other\n"
                "files are taken as they are) and, when it stands Y-up, turned Z-up.\n";
    else
        text += "; this build reads no scene files of modelling tools.\n";
    text += "  --scale F  multiplies every position by F (a number above 0; default 1).\n"
            "             Model units are small integers: points are whole 16-bit numbers,\n"
            "             cut toward zero, so a scene modelled in metres needs a scale\n"
            "             such as 100 to keep its detail.\n"
            "  --fit N    scales the scene so that the largest extent of its mesh points,\n"
            "             along any axis, is N model units (a number above 0); the scale\n"
            "             is told on standard error. Not together with --scale.\n";
    if (import)
        text += "  --up y|z|auto\n"
                "             which way up a scene file of a modelling tool stands: auto (the\n"
                "             default) keeps what the file declares (glTF is Y-up, FBX and\n"
                "             COLLADA say which axis is up) and takes OBJ as Y-up, as the\n"
                "             tools that write it write it; y takes the file as Y-up; z keeps\n"
                "             the numbers as written. A Y-up scene gets a quarter turn about X.\n"
                "  --import-limit MB,SECONDS\n"
                "             limits the child process that reads a scene file of a modelling\n"
                "             tool: the memory it may take, in megabytes, and the time it may\n"
                "             run, in seconds (whole megabytes; 0 for no limit; default\n"
                "             4096,60). A file whose import passes a limit is refused, the\n"
                "             limit named. The child never outlives this program.\n";
    if (pages)
        text += std::string("  --pages    packs the images the scene's materials show (PNG, JPEG, TGA,\n") +
                (import ? "             BMP: the textures of a scene file, the bitmap files of a scene\n"
                          "             description) onto one texture page of at most 256 x 256 texels,\n"
                        : "             BMP: the bitmap files of the scene description) onto one\n"
                          "             texture page of at most 256 x 256 texels,\n") +
                "             scaled down where they would not fit, writes it beside OUT.zym\n"
                "             as OUT.pcx, with the same texels as OUT.bmp, and exports each\n"
                "             material as that bitmap cropped to its image's place. A material\n"
                "             whose tiling repeats its image is warned of. Both files are\n"
                "             written only when the model is.\n";
    text += "Points that differ in the scene but fall on one model point, and polygons\n"
            "that lose their area to the cut, are warned of on standard error, naming\n"
            "the object and a scale that keeps them apart. An export whose every polygon\n"
            "would lose its area is refused and writes nothing, as is a scene whose\n"
            "meshes give no polygon (the model would be empty).\n"
            "A run ended by SIGINT or SIGTERM (or SIGHUP where there is one) leaves no\n"
            "temporary file behind; its exit status is 128 + the signal's number.\n"
            "  --anim none|transform|frames\n"
            "             decides the scene's animation in place of its ANIM_TYPE\n"
            "             properties (files saved without custom properties carry none):\n"
            "             none exports the still scene as it stands at the first frame of\n"
            "             its animation; transform and frames give its animated object\n"
            "             (else its first mesh or helper) ANIM_TYPE = ANIM_TRANSFORM or\n"
            "             ANIM_FRAMES, which the exporter then checks as it checks the\n"
            "             property. What was done is told on standard error.\n"
            "  --depfile FILE\n"
            "             once the export has succeeded, writes FILE as one make rule, as\n"
            "             compilers' -MD do: the files written (OUT.zym first, then\n"
            "             OUT.ani, and with --pages OUT.pcx and OUT.bmp) depend on SCENE,\n"
            "             the files its import read (an OBJ's MTL, glTF buffers), the\n"
            "             images read and the plug-in. make, Ninja and CMake's DEPFILE\n"
            "             read it. A failed export leaves FILE as it was.\n"
            "The plug-in's messages are printed as \"CAPTION: text\" on standard error.\n"
            "Exit status: 0 when the model file was written by this export, 1 when the\n"
            "scene or the plug-in could not be loaded or the export was refused or failed,\n"
            "2 for a usage error.\n"
            "The manual: " ZYMEXPORT_DOCS "zymexport.md; the scene format:\n"
            "  " ZYMEXPORT_DOCS "scene-format.md\n";
    return text;
}

#ifdef _WIN32
// What a file was before the export, to tell whether the export wrote it.
struct FileState {
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION info;
};

FileState fileState(const std::string &path)
{
    FileState s;
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return s;
    s.exists = GetFileInformationByHandle(file, &s.info) != 0;
    CloseHandle(file);
    return s;
}

bool sameTime(const FILETIME &a, const FILETIME &b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// True when the file exists now and is not the one that was there before
// (replaced, or written to since).
bool writtenSince(const FileState &before, const std::string &path)
{
    FileState now = fileState(path);
    if (!now.exists || (now.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!before.exists) return true;
    const BY_HANDLE_FILE_INFORMATION &a = before.info, &b = now.info;
    return a.nFileIndexHigh != b.nFileIndexHigh || a.nFileIndexLow != b.nFileIndexLow ||
           a.dwVolumeSerialNumber != b.dwVolumeSerialNumber ||
           !sameTime(a.ftLastWriteTime, b.ftLastWriteTime) || !sameTime(a.ftCreationTime, b.ftCreationTime) ||
           a.nFileSizeHigh != b.nFileSizeHigh || a.nFileSizeLow != b.nFileSizeLow;
}

// The folder this program was started from.
std::string programFolder()
{
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return ".";
    std::string path(buffer, n);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Why the last LoadLibraryA failed.
std::string loadError()
{
    char text[512];
    DWORD code = GetLastError();
    if (platformErrorText(code, text, sizeof text) == 0) snprintf(text, sizeof text, "error %lu", (unsigned long)code);
    return text;
}

// An exported function of the module, as the type it has.
template <typename F> F exported(HMODULE module, const char *name)
{
    // Through void (*)(void), the type that converts to any other.
    return (F)(void (*)(void))GetProcAddress(module, name);
}
#else
// What a file was before the export, to tell whether the export wrote it.
struct FileState {
    bool exists = false;
    struct stat st;
};

FileState fileState(const std::string &path)
{
    FileState s;
    s.exists = stat(path.c_str(), &s.st) == 0;
    return s;
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file exists now and is not the one that was there before
// (replaced, or written to since).
bool writtenSince(const FileState &before, const std::string &path)
{
    FileState now = fileState(path);
    if (!now.exists || !S_ISREG(now.st.st_mode)) return false;
    if (!before.exists) return true;
    return now.st.st_ino != before.st.st_ino || now.st.st_dev != before.st.st_dev ||
           !sameTime(now.st.st_mtim, before.st.st_mtim) ||
           !sameTime(now.st.st_ctim, before.st.st_ctim) || now.st.st_size != before.st.st_size;
}

// The folder this program was started from.
std::string programFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    buffer[n] = 0;
    std::string path = buffer;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}


std::string loadError()
{
    return platformLoadError();
}

template <typename F> F exported(HMODULE module, const char *name)
{
    return (F)GetProcAddress(module, name);
}
#endif

// The extension of the file name (after the last full stop of its last
// component), without the dot; empty when there is none.
std::string extensionOf(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < start) return "";
    return path.substr(dot + 1);
}

// The animation file the exporter writes beside the model: the name up to
// the full stop of the first ".zym" (any letter case) of its last component,
// then "ani"; the name with ".ani" appended when there is none.
std::string animationFileOf(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    for (size_t i = start; i + 4 <= path.size(); i++)
        if (strncasecmp(path.c_str() + i, ".zym", 4) == 0) return path.substr(0, i + 1) + "ani";
    return path + ".ani";
}

// True when there is a file (or a link, even a broken one) of that name.
bool nameTaken(const std::string &path)
{
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

// The files a signal removes while the plug-in writes: the temporaries it
// may create beside the file that writing to a path replaces (".tmp", or
// ".tmp1" to ".tmp99" when taken). Names already taken belong to someone
// else and stay. Forgotten again when this goes.
class TemporariesRemovedOnSignal {
public:
    explicit TemporariesRemovedOnSignal(const std::vector<std::string> &paths)
    {
        for (const std::string &path : paths) {
            std::string target = platformWriteTarget(path);
            if (target.empty()) continue; // a link that cannot be followed: nothing is written
            target = platformNativePath(target.c_str());
            for (int n = 0; n < 100; n++) {
                std::string temp = target + ".tmp" + (n ? std::to_string(n) : std::string());
                if (!nameTaken(temp)) slots.push_back(interruptRemoveOnSignal(temp.c_str()));
            }
        }
    }
    ~TemporariesRemovedOnSignal()
    {
        for (int slot : slots) interruptForget(slot);
    }
    TemporariesRemovedOnSignal(const TemporariesRemovedOnSignal &) = delete;
    TemporariesRemovedOnSignal &operator=(const TemporariesRemovedOnSignal &) = delete;

private:
    std::vector<int> slots;
};

// The scene exporter the plug-in offers for files with the extension, created
// with its descriptor; null when it offers none.
// offered := every extension the plug-in's exporters take, lower case.
SceneExport *createExporter(LibNumberClassesProc numberClasses, LibClassDescProc classDesc,
                            const std::string &extension, std::vector<std::string> &offered)
{
    int count = numberClasses();
    for (int i = 0; i < count; ++i) {
        ClassDesc *desc = classDesc(i);
        if (!desc || desc->SuperClassID() != SCENE_EXPORT_CLASS_ID) continue;
        SceneExport *exporter = static_cast<SceneExport *>(desc->Create(FALSE));
        if (!exporter) continue;
        for (int e = 0; e < exporter->ExtCount(); ++e) {
            const char *ext = exporter->Ext(e);
            if (ext && strcasecmp(ext, extension.c_str()) == 0) return exporter;
            if (ext && *ext) {
                std::string lower = ext;
                for (char &c : lower) c = (char)tolower((unsigned char)c);
                offered.push_back(lower);
            }
        }
        delete exporter;
    }
    return nullptr;
}

// The plug-in the export loaded, for --depfile.
std::string loadedPlugin;

// Loads the plug-in, exports, unloads. Returns the exit status.
int exportScene(HostScene *scene, const std::string &out)
{
    // Beside the program in a build; in the private folder of an
    // installation (PREFIX/lib/cleaver), where the plug-in is no program.
    std::string pluginPath = programFolder() + separator + "Kestrel.dle";
#ifndef _WIN32
    std::string installed = programFolder() + "/../lib/cleaver/Kestrel.dle";
    if (access(pluginPath.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) pluginPath = installed;
#endif
    HMODULE plugin = LoadLibraryA(pluginPath.c_str());
    if (!plugin) {
        fprintf(stderr, "zymexport: cannot load %s: %s\n", pluginPath.c_str(), loadError().c_str());
        return 1;
    }
    loadedPlugin = pluginPath;
    LibVersionProc version = exported<LibVersionProc>(plugin, "LibVersion");
    LibNumberClassesProc numberClasses = exported<LibNumberClassesProc>(plugin, "LibNumberClasses");
    LibClassDescProc classDesc = exported<LibClassDescProc>(plugin, "LibClassDesc");
    LibDescriptionProc description = exported<LibDescriptionProc>(plugin, "LibDescription");
    if (!version || !numberClasses || !classDesc || !description) {
        fprintf(stderr, "zymexport: %s lacks LibVersion, LibNumberClasses, LibClassDesc or LibDescription\n",
                pluginPath.c_str());
        FreeLibrary(plugin);
        return 1;
    }
    ULONG v = version();
    if ((v & 0xFFFFFF00u) != (VERSION_3DSMAX & 0xFFFFFF00u)) {
        fprintf(stderr, "zymexport: %s is built for version 0x%08X; this host takes 0x%08X\n",
                pluginPath.c_str(), (unsigned)v, (unsigned)VERSION_3DSMAX);
        FreeLibrary(plugin);
        return 1;
    }
    std::string extension = extensionOf(out);
    std::vector<std::string> offered;
    SceneExport *exporter = createExporter(numberClasses, classDesc, extension, offered);
    if (!exporter) {
        std::string wanted;
        for (const std::string &ext : offered) wanted += (wanted.empty() ? "." : " or .") + ext;
        fprintf(stderr, "zymexport: %s: %s offers no scene exporter for \"%s\" files; it exports %s files, "
                        "so name the model file NAME%s\n",
                out.c_str(), pluginPath.c_str(), extension.c_str(), wanted.empty() ? "no" : wanted.c_str(),
                offered.empty() ? "" : ("." + offered[0]).c_str());
        FreeLibrary(plugin);
        return 1;
    }

    std::string ani = animationFileOf(out);
    FileState modelBefore = fileState(out), aniBefore = fileState(ani);
    size_t messagesBefore = hostShownMessages().size();
    int assertsBefore = hostAssertCount();
    int result;
    {
        TemporariesRemovedOnSignal temporaries({out, ani});
        result = exporter->DoExport(out.c_str(), hostSceneExpInterface(scene), hostSceneInterface(scene),
                                    FALSE, 0);
    }
    delete exporter;
    FreeLibrary(plugin);

    bool written = writtenSince(modelBefore, out);
    bool refused = hostShownMessages().size() != messagesBefore || hostAssertCount() != assertsBefore;
    if (result > 0 && written && !refused) {
        if (writtenSince(aniBefore, ani)) printf("zymexport: wrote %s and %s\n", out.c_str(), ani.c_str());
        else printf("zymexport: wrote %s\n", out.c_str());
        return 0;
    }
    fprintf(stderr, "zymexport: export failed (DoExport returned %d%s%s); %s\n", result,
            written ? "" : ", no model file written", refused ? ", the exporter reported a problem" : "",
            written ? "the model file may not be sound" : "nothing exported");
    return 1;
}

// The --anim value.
bool readAnimChoice(const char *text, HostAnimChoice &choice)
{
    if (strcmp(text, "none") == 0) choice = HostAnimChoice::None;
    else if (strcmp(text, "transform") == 0) choice = HostAnimChoice::Transform;
    else if (strcmp(text, "frames") == 0) choice = HostAnimChoice::Frames;
    else return false;
    return true;
}

// What --anim did to the scene, on standard error.
void tellAnimChange(const char *anim, HostAnimChoice choice, const HostAnimChange &change)
{
    if (choice == HostAnimChoice::None) {
        if (change.dropped)
            fprintf(stderr, "zymexport: --anim none: the animation is dropped; the scene is exported as it "
                            "stands at the first frame\n");
    } else if (change.given) {
        fprintf(stderr, "zymexport: --anim %s: ANIM_TYPE = %s given to \"%s\"\n", anim,
                choice == HostAnimChoice::Transform ? "ANIM_TRANSFORM" : "ANIM_FRAMES", change.node.c_str());
    }
}

// The --scale or --fit value: a finite number above 0, written whole.
bool readScale(const char *text, double &scale)
{
    char *end = nullptr;
    errno = 0;
    scale = strtod(text, &end);
    return end != text && *end == 0 && errno == 0 && std::isfinite(scale) && scale > 0;
}

// The --import-limit value: "MB,SECONDS", megabytes (whole) and seconds, each
// 0 or more (0: no limit).
bool readImportLimit(const char *text, HostImportLimits &limits)
{
    char *end = nullptr;
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    unsigned long long mb = strtoull(text, &end, 10);
    if (errno != 0 || *end != ',' || mb > 1000000000ull) return false;
    const char *seconds = end + 1;
    if ((*seconds < '0' || *seconds > '9') && *seconds != '.') return false;
    errno = 0;
    double s = strtod(seconds, &end);
    if (end == seconds || *end != 0 || errno != 0 || !std::isfinite(s) || s < 0 || s > 1e9) return false;
    limits.memoryMB = (unsigned long)mb;
    limits.seconds = s;
    return true;
}

// A scale or fit as the user would type it.
std::string numberText(double value)
{
    char text[64];
    if (value == std::floor(value) && value < 1e15) snprintf(text, sizeof text, "%.0f", value);
    else snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string counted(int n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The advice that ends a warning: the tidy value of the option at which
// nothing is lost, when there is one.
std::string advice(const std::vector<HostExportMesh> &meshes, const char *option, double current)
{
    double better = hostTidyValueWithoutLoss(meshes, current);
    if (better > 0) return std::string("try ") + option + " " + numberText(better);
    return "no scale keeps them apart within the 16-bit range of model points";
}

// False (with the reason told) when the exporter would collect nodes but
// write no polygon: the model would be empty (a file whose faces name
// missing points, say). A scene without such nodes is left to the
// exporter, which refuses it itself.
bool checkContents(HostScene *scene, const char *source)
{
    HostExportContents contents = hostExportContents(hostSceneExpInterface(scene), hostSceneInterface(scene));
    if (contents.nodes == 0 || contents.polygons > 0) return true;
    fprintf(stderr,
            "zymexport: %s: no mesh of the scene gives a polygon of three or more distinct points, so the model "
            "would be empty; nothing exported\n",
            source);
    return false;
}

// Warns of what the cut to whole model units loses, object by object. False
// (with the reason told) when every polygon of the export would lose its
// area, so that the model would show nothing.
bool checkUnits(HostScene *scene, const char *option, double current)
{
    std::vector<HostExportMesh> meshes = hostExportMeshes(hostSceneExpInterface(scene), hostSceneInterface(scene));
    int polygons = 0, flat = 0, flattened = 0;
    for (const HostExportMesh &mesh : meshes) {
        HostUnitsLoss loss = hostUnitsLoss(mesh);
        // Beyond the 16-bit range: the plug-in refuses the point itself.
        if (!loss.inRange) return true;
        polygons += loss.polygons;
        flat += loss.flat;
        flattened += loss.flattened;
        if (!loss.any()) continue;
        std::string what;
        if (loss.points > 0)
            what = counted(loss.points, "point", "points") + " that differ in the scene fall on " +
                   counted(loss.modelPoints, "model point", "model points");
        if (loss.flattened > 0) {
            if (!what.empty()) what += " and ";
            what += counted(loss.flattened, "polygon", "polygons") + " of " + std::to_string(loss.polygons) +
                    (loss.flattened == 1 ? " loses its area" : " lose their area");
        }
        fprintf(stderr, "zymexport: warning: object \"%s\": %s to the cut toward whole model units; %s\n",
                mesh.name.c_str(), what.c_str(), advice({mesh}, option, current).c_str());
    }
    if (polygons == 0 || flat < polygons || flattened == 0) return true;
    fprintf(stderr,
            "zymexport: every polygon of the export would lose its area to the cut toward whole model units, "
            "so the model would show nothing; nothing exported; %s\n",
            advice(meshes, option, current).c_str());
    return false;
}

// Warns of each level and object near or beyond the model's limits, with
// its counts. Beyond one the plug-in refuses the export itself, after this.
void warnOfLimits(HostScene *scene)
{
    ExpInterface *ei = hostSceneExpInterface(scene);
    Interface *ip = hostSceneInterface(scene);
    for (const std::string &w : hostLimitWarnings(hostExportMeshes(ei, ip), hostExportLevelPerMesh(ei, ip)))
        fprintf(stderr, "zymexport: warning: %s\n", w.c_str());
}

} // namespace

// The usage in one line, as far as this build can (see usageText).
std::string usageLine()
{
#ifdef ZYMEXPORT_PAGES
    const char *pages = "[--pages] ";
#else
    const char *pages = "";
#endif
    const bool import = hostImportAvailable();
    return std::string("Usage: zymexport [--scale F | --fit N] ") + (import ? "[--up y|z|auto] " : "") +
           "[--anim none|transform|frames] " + (import ? "[--import-limit MB,SECONDS] " : "") + pages +
           "[--depfile FILE] SCENE OUT.zym";
}

// A usage error: what was wrong, the usage and where the help is.
int usageError(const std::string &what)
{
    return toolUsageError("zymexport", usageLine(), what);
}

// A scene path that names no file to read, told as "zymexport: PATH: reason"
// before any loader sees it: a folder, an empty file, a missing one, and a
// scene description (.json) that is no JSON object, with its first bytes.
bool checkScenePath(const std::string &path)
{
    InputHead head;
    char why[256];
    if (!inputCheck(path.c_str(), "a scene", &head, why, sizeof why)) {
        fprintf(stderr, "zymexport: %s: %s\n", path.c_str(), why);
        return false;
    }
    size_t n = path.size();
    if (n < 5 || strcasecmp(path.c_str() + n - 5, ".json") != 0) return true;
    size_t i = head.length >= 3 && memcmp(head.bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < head.length && (head.bytes[i] == ' ' || head.bytes[i] == '\t' || head.bytes[i] == '\r' ||
                               head.bytes[i] == '\n'))
        i++;
    if (i == head.length || head.bytes[i] == '{') return true;
    char shown[32];
    inputQuote(&head, shown, sizeof shown);
    fprintf(stderr, "zymexport: %s: not a scene description (a JSON object): it starts with %s\n", path.c_str(),
            shown);
    return false;
}

// The first bitmap the exporter meets (mesh nodes in the scene's order, then
// their sub-materials): the one whose name becomes the model's page.
struct FirstBitmap : ITreeEnumProc {
    std::string name;
    bool found = false;
    void take(Mtl *m)
    {
        if (found || !m) return;
        Texmap *map = m->GetActiveTexmap();
        if (map && map->ClassID() == Class_ID(BMTEX_CLASS_ID, 0)) {
            const char *n = static_cast<BitmapTex *>(map)->GetMapName();
            name = n ? n : "";
            found = true;
        }
    }
    int callback(INode *node) override
    {
        Object *object = node->EvalWorldState(0, TRUE).obj;
        if (found || !object || object->SuperClassID() != GEOMOBJECT_CLASS_ID) return TREE_CONTINUE;
        Mtl *m = node->GetMtl();
        if (!m) return TREE_CONTINUE;
        if (m->NumSubMtls() > 0)
            for (int i = 0; i < m->NumSubMtls(); ++i) take(m->GetSubMtl(i));
        else
            take(m);
        return TREE_CONTINUE;
    }
};

// After the exporter refused the texture ("Texture Bitmap missing or format
// unsupported"): which bitmap, and whether its file is missing or of a kind
// the exporter does not take.
void explainTexture(HostScene *scene)
{
    bool refused = false;
    for (const std::string &m : hostShownMessages())
        if (m.find("Texture Bitmap missing or format unsupported") != std::string::npos) refused = true;
    if (!refused) return;
    FirstBitmap first;
    ExpInterface *ei = hostSceneExpInterface(scene);
    if (ei && ei->theScene) ei->theScene->EnumTree(&first);
    if (!first.found) return;
    const char *name = first.name.c_str();
    // The file as the user named it, where the scene has one: the bitmap's
    // name is the modeller's, in its own separators.
    std::string file = hostSceneImageFile(scene, first.name);
    const char *shown = file.empty() ? name : file.c_str();
    const char *bmp = strstr(name, ".bmp");
    if (!bmp) bmp = strstr(name, ".BMP");
    if (!bmp || bmp == name) {
        fprintf(stderr,
                "zymexport: the texture %s is not a .bmp bitmap, the only kind the exporter takes; "
                "--pages makes a page and its bitmap from PNG, JPEG, TGA or BMP images\n",
                shown);
        return;
    }
    BitmapInfo info;
    info.SetName(name);
    BMMRES status = BMMRES_SUCCESS;
    Bitmap *bitmap = TheManager->Load(&info, &status);
    if (bitmap) {
        bitmap->DeleteThis();
        return;
    }
    if (name[0] == '*')
        fprintf(stderr, "zymexport: the texture %s is embedded in the scene file, which the exporter cannot read\n",
                name);
    else if (status == BMMRES_INVALIDFORMAT)
        fprintf(stderr, "zymexport: the texture %s is of a format that cannot be read (not an image)\n", shown);
    else
        fprintf(stderr, "zymexport: the texture %s is missing: its file cannot be found\n", shown);
}

#ifdef ZYMEXPORT_PAGES
bool isDescription(const std::string &path)
{
    return path.size() >= 5 && strcasecmp(path.c_str() + path.size() - 5, ".json") == 0;
}

// The whole file's bytes; false with error set as the plain load words it.
bool readWhole(const std::string &path, std::string &text, std::string &error)
{
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) {
        error = path + ": cannot be read: " + strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) error = path + ": cannot be read";
    return !failed;
}

// Reads the scene (a description as it is, another scene file through the
// importer), makes its page (once) and loads the scene with its materials
// on the page; null with error set.
HostScene *loadWithPages(const std::string &scenePath, const std::string &outPath, double scale, ScenePages &pages,
                         std::string &error)
{
    std::string description;
#ifdef _WIN32
    size_t slash = scenePath.find_last_of("/\\");
#else
    size_t slash = scenePath.find_last_of('/');
#endif
    std::string dir = slash == std::string::npos ? std::string() : scenePath.substr(0, slash == 0 ? 1 : slash);
    // An import's description has the positions scaled already; a scene
    // description's are scaled as the plain load scales them.
    double parseScale = 1.0;
    if (isDescription(scenePath)) {
        if (!readWhole(scenePath, description, error)) return nullptr;
        // Checked first as it stands, so that a refusal reads as without
        // --pages and a member the rewrite would drop is refused.
        HostScene *plain = hostSceneParse(description.data(), description.size(), dir.c_str(), scenePath.c_str(),
                                          error, scale);
        if (!plain) return nullptr;
        hostSceneRelease(plain);
        parseScale = scale;
    } else {
        hostImportSetEmbeddedImages(true);
        if (!hostImportDescribe(scenePath.c_str(), scale, description, error)) return nullptr;
    }
    if (!pages.prepared && !pagesPrepare(description, dir, outPath, pages, error)) return nullptr;
    std::vector<std::string> warnings;
    if (!pagesApply(description, pages, warnings, error)) return nullptr;
    static bool warned = false; // a --fit loads the scene twice
    if (!warned)
        for (const std::string &w : warnings) fprintf(stderr, "zymexport: warning: %s\n", w.c_str());
    warned = true;
    return hostSceneParse(description.data(), description.size(), dir.c_str(), scenePath.c_str(), error,
                          parseScale);
}

// Puts the page and its BMP in place beside the written model and tells
// where each image went; false when either cannot be put there.
bool tellPages(ScenePages &pages)
{
    std::string error;
    if (!pagesCommit(pages, error)) {
        fprintf(stderr, "zymexport: --pages: %s\n", error.c_str());
        return false;
    }
    fprintf(stderr, "zymexport: --pages: %s and %s, %d x %d texels:\n", pages.pcxPath.c_str(),
            pages.bmpPath.c_str(), pages.width, pages.height);
    for (size_t i = 0; i < pages.files.size(); ++i) {
        const PagePlace &p = pages.places[i];
        bool scaled = p.width != pages.sourceWidth[i] || p.height != pages.sourceHeight[i];
        fprintf(stderr, "zymexport:   %s (%d x %d) at (%d, %d), %d x %d texels%s\n", pages.files[i].c_str(),
                pages.sourceWidth[i], pages.sourceHeight[i], p.x, p.y, p.width, p.height,
                scaled ? ", scaled down to fit" : "");
    }
    return true;
}
#endif

// --depfile FILE: the export as one make rule, written (through a temporary
// beside FILE) only when the export succeeded. Its targets are the files
// written, the model first; its prerequisites the scene, what its import
// opened (an OBJ's MTL, glTF buffers), the bitmaps whose headers the
// exporter read, the images --pages read, and the plug-in.
class Depfile {
public:
    // path: empty when not asked for. Made before the export, to tell
    // whether it wrote the animation file.
    Depfile(const std::string &path, const std::string &model)
        : path(path), model(model), ani(animationFileOf(model)), aniBefore(fileState(ani))
    {
    }
#ifdef ZYMEXPORT_PAGES
    // The page and its BMP are written too, from the images it read; the
    // exporter reads the BMP's temporary, which is no source.
    void takePages(const ScenePages &pages)
    {
        written.push_back(pages.pcxPath);
        written.push_back(pages.bmpPath);
        for (const std::string &image : pages.paths)
            if (!image.empty()) images.push_back(image);
        temporary = pages.bmp.temporary;
    }
#endif
    // Writes the rule after a successful export; false, told, when it
    // cannot be written.
    bool write(const std::string &scene) const
    {
        if (path.empty()) return true;
        std::vector<std::string> targets{model};
        if (writtenSince(aniBefore, ani)) targets.push_back(ani);
        targets.insert(targets.end(), written.begin(), written.end());
        std::vector<std::string> read{scene};
        auto add = [&read](const std::string &file) {
            for (const std::string &seen : read)
                if (seen == file) return;
            read.push_back(file);
        };
        for (const std::string &file : hostFilesRead())
            if (temporary.empty() || file.size() < temporary.size() ||
                file.compare(file.size() - temporary.size(), std::string::npos, temporary) != 0)
                add(file);
        for (const std::string &image : images) add(image);
        if (!loadedPlugin.empty()) add(loadedPlugin);
        std::string text, error;
        if (!hostDepfileRule(targets, read, text, error)) {
            fprintf(stderr, "zymexport: --depfile %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        if (!SafeWriteText(path, text, error)) {
            fprintf(stderr, "zymexport: --depfile: %s\n", error.c_str());
            return false;
        }
        return true;
    }

private:
    std::string path, model, ani;
    FileState aniBefore;
    std::vector<std::string> written, images;
    std::string temporary;

    // The bytes in a temporary beside the file, which then takes its name.
    static bool SafeWriteText(const std::string &file, const std::string &text, std::string &error)
    {
        std::string target = platformWriteTarget(file);
        if (target.empty()) {
            error = file + ": cannot be written: " + strerror(errno);
            return false;
        }
        std::string temp;
        int slot = -1;
        FILE *out = platformCreateTemporaryRemovedOnSignal(target, temp, "wb", &slot);
        if (!out) {
            error = file + ": cannot be written: " + strerror(errno);
            return false;
        }
        bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
        ok = fclose(out) == 0 && ok;
        if (!ok) {
            error = file + ": cannot be written: " + strerror(errno);
            platformDiscardTemporary(temp, slot);
            return false;
        }
        std::string why;
        if (!platformCommitTemporary(temp, target, slot, why)) {
            error = file + ": cannot be written: " + why;
            return false;
        }
        return true;
    }
};

// The --depfile value, given once and naming a file; false with why set.
bool readDepfileOption(const std::vector<std::string> &values, std::string &path, std::string &why)
{
    if (values.empty()) return true;
    if (values.size() > 1) {
        why = "--depfile given twice";
        return false;
    }
    path = values[0];
    if (path.empty()) {
        why = "--depfile needs a file name (is \"\")";
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    // A signal from here on removes the export's temporaries (registered
    // around the export) and ends the run with 128 + its number.
    interruptInstall(0);

    // The options with values are gathered as given, one value each time,
    // and checked below in the order they came, so that each error names
    // the option as it was written.
    CLI::App app{"", "zymexport"};
    // No /x option forms (CLI11's default on Windows): a path that starts
    // with / is a path there too.
    app.allow_windows_style_options(false);
    app.set_help_flag();
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    std::vector<std::string> scaleText, fitText, upText, animText, limitText;
    for (auto &o : {std::make_pair("--scale", &scaleText), std::make_pair("--fit", &fitText),
                    std::make_pair("--up", &upText), std::make_pair("--anim", &animText),
                    std::make_pair("--import-limit", &limitText)})
        app.add_option(o.first, *o.second)->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->type_name("VALUE");
    bool pages = false;
    app.add_flag("--pages", pages);
    std::vector<std::string> depfileValues;
    app.add_option("--depfile", depfileValues)->expected(1)->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->type_name("FILE");
    std::string scenePath, outPath;
    app.add_option("SCENE", scenePath);
    app.add_option("OUT.zym", outPath);
    // What a value of one of those options would be refused for, as told
    // for an empty one when the value is missing.
    auto refusal = [](const std::string &name) -> std::string {
        if (name == "--anim") return name + " needs none, transform or frames (is \"\")";
        if (name == "--up") return name + " needs y, z or auto (is \"\")";
        if (name == "--import-limit")
            return name + " needs MB,SECONDS: megabytes (a whole number) and seconds, 0 or more (is \"\")";
        if (name == "--depfile") return name + " needs a file name (is \"\")";
        return name + " needs a number above 0 (is \"\")";
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch &e) {
        std::string what = e.what();
        for (const char *name : {"--scale", "--fit", "--up", "--anim", "--import-limit", "--depfile"})
            if (what.rfind(std::string(name) + ":", 0) == 0) return usageError(refusal(name));
        return usageError(what);
    } catch (const CLI::ParseError &e) {
        return usageError(e.what());
    }
    if (help) {
        fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (version) {
        printf("zymexport %s\n", TOOLSET_VERSION);
        return 0;
    }

    double scale = 1.0, fit = 0.0;
    const char *option = nullptr; // --scale or --fit, when given
    bool limited = false;         // --import-limit given
    const char *up = nullptr;     // --up's value, when given
    const char *anim = nullptr;   // --anim's value, when given
    HostAnimChoice animChoice = HostAnimChoice::None;
    std::map<const CLI::Option *, size_t> taken; // values of each option used so far
    for (const CLI::Option *o : app.parse_order()) {
        std::string name = o->get_name();
        const std::vector<std::string> *values = name == "--scale" ? &scaleText : name == "--fit" ? &fitText
                                                : name == "--up"   ? &upText
                                                : name == "--anim" ? &animText
                                                : name == "--import-limit" ? &limitText
                                                                           : nullptr;
        if (!values) continue;
        const char *value = (*values)[taken[o]++].c_str();
        if (name == "--anim") {
            if (anim) return usageError(name + " given twice");
            anim = value;
            if (!readAnimChoice(anim, animChoice))
                return usageError(name + " needs none, transform or frames (is \"" + anim + "\")");
        } else if (name == "--up") {
            if (up) return usageError(name + " given twice");
            up = value;
            if (strcmp(up, "auto") == 0) hostImportSetUpAxis(HostUpAxis::Auto);
            else if (strcmp(up, "y") == 0) hostImportSetUpAxis(HostUpAxis::Y);
            else if (strcmp(up, "z") == 0) hostImportSetUpAxis(HostUpAxis::Z);
            else return usageError(name + " needs y, z or auto (is \"" + up + "\")");
        } else if (name == "--import-limit") {
            HostImportLimits limits;
            if (limited) return usageError(name + " given twice");
            if (!readImportLimit(value, limits))
                return usageError(name + " needs MB,SECONDS: megabytes (a whole number) and seconds, 0 or more "
                                         "(is \"" + value + "\")");
            hostImportSetLimits(limits);
            limited = true;
        } else {
            if (option) {
                if (name == option) return usageError(name + " given twice");
                return usageError(std::string(option) + " and " + name + " cannot be given together");
            }
            option = name == "--fit" ? "--fit" : "--scale";
            if (!readScale(value, name == "--fit" ? fit : scale))
                return usageError(name + " needs a number above 0 (is \"" + value + "\")");
        }
    }
    std::string depfilePath, depfileWhy;
    if (!readDepfileOption(depfileValues, depfilePath, depfileWhy)) return usageError(depfileWhy);
    if (scenePath.empty() || outPath.empty())
        return usageError(scenePath.empty() ? "no SCENE given" : "no OUT.zym given");
#ifdef ZYMEXPORT_PAGES
    ScenePages scenePages;
    // Removes the page's temporaries on every way out but a written model.
    struct Discard {
        ScenePages &p;
        ~Discard() { pagesDiscard(p); }
    } discard{scenePages};
    auto load = [&](double at, std::string &why) {
        return pages ? loadWithPages(scenePath, outPath, at, scenePages, why) : hostSceneLoad(scenePath.c_str(), why, at);
    };
#else
    if (pages) return usageError("--pages: this build has no page maker");
    auto load = [&](double at, std::string &why) { return hostSceneLoad(scenePath.c_str(), why, at); };
#endif
    if (!checkScenePath(scenePath)) return 1;
    std::string error;
    HostScene *scene = load(scale, error);
    if (!scene) {
        fprintf(stderr, "zymexport: %s\n", error.c_str());
        return 1;
    }
    HostAnimChange animChange;
    if (anim) animChange = hostSceneChooseAnimation(scene, animChoice);
    if (fit > 0) {
        // Positions scale with the scene, so one load at scale 1 measures it.
        double extent = hostLargestExtent(hostExportMeshes(hostSceneExpInterface(scene), hostSceneInterface(scene)));
        hostSceneRelease(scene);
        if (!(extent > 0)) {
            fprintf(stderr, "zymexport: --fit: %s has no mesh points that span an extent to fit\n", scenePath.c_str());
            return 1;
        }
        scale = fit / extent;
        fprintf(stderr, "zymexport: --fit %s: the largest extent %g scaled by %g\n", numberText(fit).c_str(),
                extent, scale);
        scene = load(scale, error);
        if (!scene) {
            fprintf(stderr, "zymexport: %s\n", error.c_str());
            return 1;
        }
        if (anim) animChange = hostSceneChooseAnimation(scene, animChoice);
    }
    if (anim) tellAnimChange(anim, animChoice, animChange);
    if (!checkContents(scene, scenePath.c_str()) ||
        !checkUnits(scene, fit > 0 ? "--fit" : "--scale", fit > 0 ? fit : scale)) {
        hostSceneRelease(scene);
        return 1;
    }
    warnOfLimits(scene);
    Depfile depfile(depfilePath, outPath);
#ifdef ZYMEXPORT_PAGES
    if (pages) depfile.takePages(scenePages);
#endif
    int status = exportScene(scene, outPath);
    if (status != 0) explainTexture(scene);
    hostSceneRelease(scene);
#ifdef ZYMEXPORT_PAGES
    if (status == 0 && pages && !tellPages(scenePages)) status = 1;
#endif
    if (status == 0 && !depfile.write(scenePath)) status = 1;
    return status;
}
