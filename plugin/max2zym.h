// Kestrel.dle: the modeller's scene exporter that writes a ZYM model file
// and, for animated scenes, its animation file.
//
// The library offers one class through its four exports: the descriptor
// ZymExporterClassDesc, which creates ZymExporter objects. DoExport runs three
// stages over one exporter object: CollectScene gathers meshes, materials and
// connectors into level records; WriteAnimation settles the kind of animation
// and writes the animation file; WriteModel writes the model. Both files are
// written to temporaries beside their targets (a symbolic link's target, so
// the link stays) and renamed into place only when both are complete, with
// the old files' permission bits; either both files change or neither, so a
// failed export leaves the old files as they were. Every text the user sees
// comes from the string table (Kestrel.rc).
#ifndef MAX2ZYM_H
#define MAX2ZYM_H

#include <string>

#include "max.h"

// Class id of the exporter.
#define ZYMEXPORTER_CLASS_ID Class_ID(0x71901F6Fu, 0x3F4E21A9u)

// Capacities of the fixed tables; a scene that needs more is refused.
#define ZYM_MAX_LEVELS 200
#define ZYM_MAX_TEXTURES 10000
#define ZYM_MAX_POLYGONS 1000
#define ZYM_MAX_POINTS 3000
#define ZYM_MAX_MATERIALS 50
// Points of one written level: the model reader numbers them in one byte.
#define ZYM_MAX_LEVEL_POINTS 256

// ---------------------------------------------------------------- library

// Entry point: keeps the module handle for string lookups on every call and
// initialises the common controls on the first. Always TRUE.
#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#else
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#endif

// String id's text in the library's one 256-character buffer, which the next
// call overwrites; null before DllMain ran or when the id has no text.
const char *LoadResString(UINT id);

// Shows string text id in a message box captioned with string caption id,
// owned by the active window. Returns the box's answer.
int ShowMessage(UINT id, UINT caption, UINT type);

// The exports, in plain C linkage.
MAX_PLUGIN_EXPORT const char *LibDescription();
MAX_PLUGIN_EXPORT int LibNumberClasses();
// The descriptor for index 0, null for any other index.
MAX_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i);
MAX_PLUGIN_EXPORT ULONG LibVersion();

// ---------------------------------------------------------------- records

// One bitmap file name; name is owned (malloc) and zero-terminated.
struct TextureName {
    char *name;
};

// Where one material's texture lands on the page, and its polygon flags.
struct LevelMaterial {
    int width;      // bitmap width, pixels
    int height;     // bitmap height, pixels
    float uOrigin;  // page x where u = 0 lands, before flipping
    float vOrigin;  // page y where v = 1 lands, before flipping
    float uExtent;  // page pixels covered by u from 0 to 1
    float vExtent;  // page pixels covered by v from 0 to 1
    int uFlip;      // U tiling not positive
    int vFlip;      // V tiling not positive
    int flags;      // polygon flags of every polygon with this material
    float angle;    // map rotation at time 0
    int animFrames; // bitmap start time in whole frames
    float animRate; // texture animation playback rate
};

struct LevelPolygon {
    int count;         // 3 or 4
    int pointIndex[4]; // into points
};

struct LevelPolygonTexture {
    int materialId;      // the face's material id, low 16 bits
    int textureIndex[4]; // texture vertex of each corner
};

// One collected node: its mesh as polygons over de-duplicated points. Helpers
// and nodes without a usable mesh keep an empty record.
class ExportLevel {
public:
    // Counts and textureVerts zero; the arrays are filled as used.
    ExportLevel();

    UVVert *textureVerts; // the host mesh's texture vertices (borrowed), or null
    int polygonCount;
    int materialCount;    // 0 no material, 1 one, n sub-materials
    int pointCount;
    LevelMaterial materials[ZYM_MAX_MATERIALS];
    LevelPolygon polygons[ZYM_MAX_POLYGONS];
    LevelPolygonTexture polygonTextures[ZYM_MAX_POLYGONS];
    Point3 points[ZYM_MAX_POINTS]; // object space, each value once
    Matrix3 objectTM;              // the node's object transform at time 0
};

// ---------------------------------------------------------------- scene walk

struct NodeEntry {
    INode *node;
    Object *object; // the node's evaluated world state object
    NodeEntry *next;
};

// The scene's mesh and helper nodes, in enumeration order. The constructor
// enumerates the scene at once; every stage builds its own.
class NodeCollector : public ITreeEnumProc {
public:
    // Enumerates scene at time; failed is set when an entry could not be
    // allocated (reported through assert1; the list then stops there).
    NodeCollector(IScene *scene, TimeValue time, Interface *ip);
    ~NodeCollector() override;
    // Keeps nodes whose object is geometric and becomes triangles, and helpers.
    int callback(INode *node) override;
    // Entry k (0 <= k < count).
    NodeEntry *Entry(int k);
    // Frees every entry; the list is empty again.
    void Release();

    Interface *ip;
    NodeEntry *head;
    NodeEntry *tail;
    IScene *scene;
    int count;
    TimeValue time;
    bool failed;
};

// ---------------------------------------------------------------- exporter

class ZymExporter : public SceneExport {
public:
    // Empty tables, counts and kind 0, connectors at the origin.
    ZymExporter();
    // Frees the level records and texture names; removes temporaries left.
    ~ZymExporter() override;

    int ExtCount() override;
    const char *Ext(int n) override;
    const char *LongDesc() override;
    const char *ShortDesc() override;
    const char *AuthorName() override;
    const char *CopyrightMessage() override;
    const char *OtherMessage1() override;
    const char *OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(HWND owner) override;
    // Exports the scene of ei to name (and its animation file). Returns -1
    // after a failure CollectScene reported or when the model file could not
    // be created, else 1 (also after a reported refusal or write failure).
    int DoExport(const char *name, ExpInterface *ei, Interface *ip, BOOL suppressPrompts = FALSE,
                 DWORD options = 0) override;

    int levelCount;
    int textureCount;
    int animType;        // 0 none, 1 frame animation, 2 transform animation
    int animDataPresent; // some collected node moves, turns or scales
    int meshLevelCount;  // collected nodes that became mesh levels
    unsigned int connectorCount; // highest connector slot found plus one
    Point3 connectors[4];
    ExportLevel *levels[ZYM_MAX_LEVELS];
    TextureName *textures[ZYM_MAX_TEXTURES];

    // The animation file written by this export: its name from the model's,
    // the file that writing to it replaces (a symbolic link's target) and the
    // temporary beside that file which holds it until the model is complete
    // (empty: none).
    std::string animName;
    std::string animTarget;
    std::string animTemp;
    // The file the model replaces and its temporary while it is written.
    std::string modelTarget;
    std::string modelTemp;

    // Removes the temporaries of this export that were not renamed into place.
    void DiscardTemporaries();
};

class ZymExporterClassDesc : public ClassDesc {
public:
    ~ZymExporterClassDesc() override;
    int IsPublic() override;
    // A new ZymExporter, or null when memory runs out.
    void *Create(BOOL loading = FALSE) override;
    const char *ClassName() override;
    SClass_ID SuperClassID() override;
    Class_ID ClassID() override;
    const char *Category() override;
};

// ---------------------------------------------------------------- stages

// Stage 1: one level record per collected node. 1 to go on, -1 after a
// reported failure (message shown, or assert1 for memory).
int CollectScene(ExpInterface *ei, Interface *ip, ZymExporter *exporter);
// Stage 2: settles animType and writes the animation file's temporary.
// 1 to go on, 0 after a reported failure, -1 when memory ran out.
int WriteAnimation(const char *name, ExpInterface *ei, Interface *ip, ZymExporter *exporter);
// Stage 3: writes the model and renames both files into place. 1 when
// written, 0 after a reported failure, -1 when the file could not be created
// or put in place (both files are then as before) or memory ran out.
int WriteModel(const char *name, ExpInterface *ei, Interface *ip, ZymExporter *exporter);

// The page file name for a bitmap file name in page: its base name before the
// first ".bmp" (else ".BMP") with ".pcx". 1 on success; 0 when the name has
// no such extension; -1 when the model reader could not read the page name
// back (longer than 255 characters; a full stop, a byte 255 or more than 79
// characters in the base name).
int TexturePageName(const char *fileName, std::string &page);

// The animation file and its label for the model path name: the name up to
// the first ".zym" (any letter case) after the last separator, with "ani";
// the label is the base name with ".zym". Without that extension the file is
// name + ".ani" and the label the base name.
void AnimationFileNames(const std::string &name, std::string &file, std::string &label);

// A texel coordinate: x rounded half up, clamped to [0, limit]. x must be finite.
int ClampTexel(float x, int limit);

#endif // MAX2ZYM_H
