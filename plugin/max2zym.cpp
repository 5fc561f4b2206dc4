// Kestrel.dle: the scene exporter (see max2zym.h).
#include "max2zym.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "SafeWrite.h"
#include "resource.h"

#ifdef _WIN32
#include <commctrl.h>
#define strcasecmp _stricmp
#define strncasecmp _strnicmp
#define PRINTF_FORMAT(f, a)
#else
#include <pthread.h>
#include <signal.h>
#define PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

#define TEXT_BUFFER_SIZE 256

// Polygon flags the exporter writes.
#define POLY_TEXTURED 0x200
#define POLY_TRANSLUCENT 0x800
#define POLY_TWO_SIDED 0x2000
#define POLY_TEXANIM 0x4000

// Connector slots, by helper name.
static const char *const connectorTags[4] = {"connector", "vtol", "left propulsion", "right propulsion"};

// ---------------------------------------------------------------- library state

static HINSTANCE moduleHandle = nullptr;
static int controlsInitialised = 0;
static char textBuffer[TEXT_BUFFER_SIZE];
static ZymExporterClassDesc descriptor;

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
#else
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
#endif
{
    (void)reason;
    (void)reserved;
    moduleHandle = instance;
    if (!controlsInitialised) {
        controlsInitialised = 1;
        InitCommonControls();
    }
    return TRUE;
}

#ifndef _WIN32
// The system calls DllMain on Windows; here the loader runs these.
__attribute__((constructor)) static void KestrelAttach()
{
    DllMain(platformModuleOf((const void *)&descriptor), DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) static void KestrelDetach()
{
    DllMain(moduleHandle, DLL_PROCESS_DETACH, nullptr);
}
#endif

const char *LoadResString(UINT id)
{
    if (!moduleHandle) return nullptr;
    if (LoadStringA(moduleHandle, id, textBuffer, TEXT_BUFFER_SIZE) > 0) return textBuffer;
    return nullptr;
}

// The text of id as an owned string ("" when it has none).
static std::string ResText(UINT id)
{
    const char *text = LoadResString(id);
    return text ? text : "";
}

int ShowMessage(UINT id, UINT caption, UINT type)
{
    std::string text = ResText(id);
    std::string title = ResText(caption);
    return MessageBoxA(GetActiveWindow(), text.c_str(), title.c_str(), type);
}

// Shows text id followed by detail (a node or file name), caption "ZYMEXP".
static void ShowMessageAbout(UINT id, const char *detail)
{
    std::string text = ResText(id) + (detail ? detail : "");
    std::string title = ResText(IDS_ZYMEXP);
    MessageBoxA(GetActiveWindow(), text.c_str(), title.c_str(), MB_OK);
}

static void Say(UINT id)
{
    ShowMessage(id, IDS_ZYMEXP, MB_OK);
}

// Reports memory that could not be had, as the modeller's assertion does.
static void ReportNoMemory(const char *what, int line)
{
    OutputDebugStringA(what);
    assert1(line, "max2zym");
}

MAX_PLUGIN_EXPORT const char *LibDescription()
{
    return LoadResString(IDS_LIB_DESCRIPTION);
}

MAX_PLUGIN_EXPORT int LibNumberClasses()
{
    return 1;
}

MAX_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i)
{
    return i == 0 ? &descriptor : nullptr;
}

MAX_PLUGIN_EXPORT ULONG LibVersion()
{
    return VERSION_3DSMAX;
}

// ---------------------------------------------------------------- descriptor

ZymExporterClassDesc::~ZymExporterClassDesc() {}
int ZymExporterClassDesc::IsPublic() { return 1; }
void *ZymExporterClassDesc::Create(BOOL loading)
{
    (void)loading;
    return new (std::nothrow) ZymExporter;
}
const char *ZymExporterClassDesc::ClassName() { return LoadResString(IDS_CLASS_NAME); }
SClass_ID ZymExporterClassDesc::SuperClassID() { return SCENE_EXPORT_CLASS_ID; }
Class_ID ZymExporterClassDesc::ClassID() { return ZYMEXPORTER_CLASS_ID; }
const char *ZymExporterClassDesc::Category() { return LoadResString(IDS_CATEGORY); }

// ---------------------------------------------------------------- exporter

ZymExporter::ZymExporter()
    : levelCount(0), textureCount(0), animType(0), animDataPresent(0), meshLevelCount(0),
      connectorCount(0)
{
    for (Point3 &c : connectors) c = Point3(0.0f, 0.0f, 0.0f);
}

ZymExporter::~ZymExporter()
{
    DiscardTemporaries();
    for (int i = 0; i < levelCount; i++) delete levels[i];
    for (int i = 0; i < textureCount; i++) {
        free(textures[i]->name);
        free(textures[i]);
    }
}

void ZymExporter::DiscardTemporaries()
{
    if (!animTemp.empty()) remove(animTemp.c_str());
    if (!modelTemp.empty()) remove(modelTemp.c_str());
    animTemp.clear();
    modelTemp.clear();
}

int ZymExporter::ExtCount() { return 1; }
const char *ZymExporter::Ext(int n) { return n == 0 ? "ZYM" : ""; }
const char *ZymExporter::LongDesc() { return LoadResString(IDS_LONG_DESC); }
const char *ZymExporter::ShortDesc() { return LoadResString(IDS_CLASS_NAME); }
const char *ZymExporter::AuthorName() { return LoadResString(IDS_AUTHOR); }
const char *ZymExporter::CopyrightMessage() { return LoadResString(IDS_COPYRIGHT); }
const char *ZymExporter::OtherMessage1() { return ""; }
const char *ZymExporter::OtherMessage2() { return ""; }
unsigned int ZymExporter::Version() { return 100; }
void ZymExporter::ShowAbout(HWND owner) { (void)owner; }

int ZymExporter::DoExport(const char *name, ExpInterface *ei, Interface *ip, BOOL suppressPrompts,
                          DWORD options)
{
    (void)suppressPrompts;
    (void)options;
    int r = CollectScene(ei, ip, this);
    if (r > 0) r = WriteAnimation(name, ei, ip, this);
    if (r > 0) r = WriteModel(name, ei, ip, this);
    // A stage that stopped leaves the files as they were.
    if (r <= 0) DiscardTemporaries();
    return r != 0 ? r : 1;
}

ExportLevel::ExportLevel() : textureVerts(nullptr), polygonCount(0), materialCount(0), pointCount(0)
{
    objectTM.SetIdentFlags(0);
}

// ---------------------------------------------------------------- node collector

NodeCollector::NodeCollector(IScene *scene, TimeValue time, Interface *ip)
    : ip(ip), head(nullptr), tail(nullptr), scene(scene), count(0), time(time), failed(false)
{
    if (scene) scene->EnumTree(this);
}

NodeCollector::~NodeCollector()
{
    Release();
}

int NodeCollector::callback(INode *node)
{
    ObjectState os = node->EvalWorldState(time, TRUE);
    Object *object = os.obj;
    if (!object) return TREE_CONTINUE;
    SClass_ID super = object->SuperClassID();
    bool keep = (super == GEOMOBJECT_CLASS_ID && object->CanConvertToType(triObjectClassID)) ||
                super == HELPER_CLASS_ID;
    if (!keep) return TREE_CONTINUE;
    NodeEntry *entry = new (std::nothrow) NodeEntry;
    if (!entry) {
        ReportNoMemory("Cannot allocate memory for a scene node entry", __LINE__);
        failed = true;
        return TREE_ABORT;
    }
    entry->node = node;
    entry->object = object;
    entry->next = nullptr;
    if (tail) tail->next = entry; else head = entry;
    tail = entry;
    count++;
    return TREE_CONTINUE;
}

NodeEntry *NodeCollector::Entry(int k)
{
    NodeEntry *e = head;
    while (e && k-- > 0) e = e->next;
    return e;
}

void NodeCollector::Release()
{
    while (head) {
        NodeEntry *next = head->next;
        delete head;
        head = next;
    }
    tail = nullptr;
    count = 0;
}

// A collected entry whose level the model file gets.
static bool IsMeshLevel(ZymExporter *exporter, NodeEntry *entry, int k)
{
    if (k >= exporter->levelCount) return false;
    const ExportLevel *level = exporter->levels[k];
    return entry->object->SuperClassID() == GEOMOBJECT_CLASS_ID && level->pointCount > 2 &&
           level->polygonCount > 0;
}

// ---------------------------------------------------------------- numbers

// x truncated toward zero into out when it is finite and fits an int.
static bool ToInt(float x, int &out)
{
    if (!std::isfinite(x) || !(x > -2147483649.0 && x < 2147483648.0)) return false;
    out = (int)x;
    return true;
}

// x, or the whole number it lies within 1/1000 of, or within a relative
// 1e-6 of (a few single-precision steps: 20000's is about 0.002).
// Single-precision arithmetic leaves a value a hair off the whole number it
// stands for (49.999996 for 50, 19999.998 for 20000), which the cut toward
// zero would make one less. zymexport's prediction of the written points
// (host/src/hostunits.cpp) holds the same rule.
static float NearWhole(float x)
{
    if (!std::isfinite(x)) return x;
    double whole = std::round((double)x);
    double tolerance = std::max(0.001, 1e-6 * std::fabs(whole));
    return std::fabs((double)x - whole) <= tolerance ? (float)whole : x;
}

// x (taken as the whole number it stands for, NearWhole) truncated toward
// zero when the result is a 16-bit coordinate.
static bool ToCoordinate(float x, int &out)
{
    x = NearWhole(x);
    if (!std::isfinite(x) || !(x > -32769.0f && x < 32768.0f)) return false;
    out = (int)x;
    return true;
}

int ClampTexel(float x, int limit)
{
    float y = x + 0.5f;
    // trunc(y) > limit exactly when y >= limit + 1.
    if (y >= (float)limit + 1.0f) return limit;
    if (y < 0.0f) return 0;
    return (int)y;
}

static bool AllFinite(const Matrix3 &m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

// ---------------------------------------------------------------- mesh collection

// Index of p among the level's points, added when new; -1 when the table is full.
static int AddPoint(ExportLevel *level, const Point3 &p)
{
    for (int i = 0; i < level->pointCount; i++)
        if (level->points[i] == p) return i;
    if (level->pointCount >= ZYM_MAX_POINTS) return -1;
    level->points[level->pointCount] = p;
    return level->pointCount++;
}

// Lowest face other than i that uses both vertices a and b; -1 when none.
static int FindFaceWithEdge(const Mesh &mesh, DWORD a, DWORD b, int i)
{
    for (int j = 0; j < mesh.numFaces; j++) {
        if (j == i) continue;
        const DWORD *v = mesh.faces[j].v;
        bool hasA = v[0] == a || v[1] == a || v[2] == a;
        bool hasB = v[0] == b || v[1] == b || v[2] == b;
        if (hasA && hasB) return j;
    }
    return -1;
}

// The lowest two faces holding a vertex, or a pair of vertices.
struct LowestTwoFaces {
    int first = -1, second = -1;
    void Add(int face)
    {
        if (face == first || face == second) return;
        if (first < 0 || face < first) {
            second = first;
            first = face;
        } else if (second < 0 || face < second) {
            second = face;
        }
    }
    int Other(int face) const { return first != face ? first : second; }
};

// How many polygons ConvertFaces makes of the mesh when no table limits it,
// for the refusal that names the count. The partner across an edge is found
// as FindFaceWithEdge finds it, through an index: the mesh may be large.
static int CountPolygons(const Mesh &mesh)
{
    int n = mesh.numFaces;
    if (n <= 0) return 0;
    std::unordered_map<uint64_t, LowestTwoFaces> byPair, byVertex;
    auto key = [](DWORD a, DWORD b) { return a < b ? ((uint64_t)a << 32) | b : ((uint64_t)b << 32) | a; };
    for (int j = 0; j < n; j++) {
        const DWORD *v = mesh.faces[j].v;
        for (int a = 0; a < 3; a++) {
            byVertex[v[a]].Add(j);
            for (int b = a + 1; b < 3; b++)
                if (v[a] != v[b]) byPair[key(v[a], v[b])].Add(j);
        }
    }
    std::vector<char> dealt((size_t)n, 0);
    int count = 0;
    for (int i = 0; i < n; i++) {
        const Face &f = mesh.faces[i];
        if (f.Hidden() || dealt[i]) continue;
        for (int e = 0; e < 3; e++) {
            if (f.getEdgeVis(e)) continue;
            DWORD a = f.v[e], b = f.v[(e + 1) % 3];
            const auto &table = a == b ? byVertex : byPair;
            auto found = table.find(a == b ? (uint64_t)a : key(a, b));
            int j = found == table.end() ? -1 : found->second.Other(i);
            if (j < 0 || j <= i) continue;
            const Face &g = mesh.faces[j];
            if ((f.getMatID() & 0xFFFF) != (g.getMatID() & 0xFFFF)) continue;
            bool own = false;
            for (int c = 0; c < 3; c++)
                if (g.v[c] != f.v[0] && g.v[c] != f.v[1] && g.v[c] != f.v[2]) own = true;
            if (!own) continue;
            dealt[j] = 1;
            break;
        }
        count++;
        dealt[i] = 1;
    }
    return count;
}

// Result of storing a polygon: stored, or refused (message shown).
enum { STORED = 1, REFUSED = 0 };

// Stores polygon corners (vertex indices) with their texture vertices as the
// level's next polygon; refuses when the polygon or point table is full.
static int StorePolygon(ExportLevel *level, const Mesh &mesh, int count, const DWORD *corners,
                        const DWORD *tcorners, int materialId, const char *nodeName)
{
    if (level->polygonCount >= ZYM_MAX_POLYGONS) {
        // The object's name and how many polygons it has, on a line of their own.
        std::string name = nodeName ? nodeName : "";
        std::string detail = name + "\n" + name + ": " + std::to_string(CountPolygons(mesh)) + " polygons";
        ShowMessageAbout(IDS_TOO_MANY_POLYGONS, detail.c_str());
        return REFUSED;
    }
    LevelPolygon &poly = level->polygons[level->polygonCount];
    LevelPolygonTexture &tex = level->polygonTextures[level->polygonCount];
    poly.count = count;
    for (int c = 0; c < count; c++) {
        int index = AddPoint(level, mesh.verts[corners[c]]);
        if (index < 0) {
            ShowMessageAbout(IDS_TOO_MANY_POINTS, nodeName);
            return REFUSED;
        }
        poly.pointIndex[c] = index;
        tex.textureIndex[c] = tcorners ? (int)tcorners[c] : 0;
    }
    tex.materialId = materialId & 0xFFFF;
    level->polygonCount++;
    return STORED;
}

// Merges face i with the later face across its invisible edge e into a
// four-point polygon. Returns the partner's index, -1 when there is no merge,
// or -2 when the polygon was refused.
static int TryMergeAcrossEdge(ExportLevel *level, int e, int i, const Mesh &mesh, const char *nodeName)
{
    const Face &f = mesh.faces[i];
    if (f.getEdgeVis(e)) return -1;
    DWORD a = f.v[e], b = f.v[(e + 1) % 3];
    int j = FindFaceWithEdge(mesh, a, b, i);
    if (j < 0 || j <= i) return -1;
    const Face &g = mesh.faces[j];
    if ((f.getMatID() & 0xFFFF) != (g.getMatID() & 0xFFFF)) return -1;
    int k = -1;
    for (int c = 0; c < 3 && k < 0; c++)
        if (g.v[c] != f.v[0] && g.v[c] != f.v[1] && g.v[c] != f.v[2]) k = c;
    // A partner with no vertex of its own makes no four-point polygon.
    if (k < 0) return -1;

    // The partner's vertex goes in after corner e.
    DWORD corners[4], tcorners[4];
    bool textured = mesh.numTVerts > 0;
    int n = 0;
    for (int c = 0; c < 3; c++) {
        corners[n] = f.v[c];
        tcorners[n++] = textured ? mesh.tvFace[i].t[c] : 0;
        if (c == e) {
            corners[n] = g.v[k];
            tcorners[n++] = textured ? mesh.tvFace[j].t[k] : 0;
        }
    }
    if (StorePolygon(level, mesh, 4, corners, tcorners, f.getMatID(), nodeName) != STORED) return -2;
    return j;
}

// Turns the mesh's faces into the level's polygons. 1 on success, 0 when
// refused (message shown), -1 when memory ran out.
static int ConvertFaces(ExportLevel *level, const Mesh &mesh, const char *nodeName)
{
    int n = mesh.numFaces;
    if (n <= 0) return 1;
    char *dealt = (char *)calloc((size_t)n, 1);
    if (!dealt) {
        ReportNoMemory("Cannot allocate memory for BOOLS for polygons dealt with", __LINE__);
        return -1;
    }
    if (mesh.numTVerts > 0) level->textureVerts = mesh.tVerts;
    int result = 1;
    for (int i = 0; i < n && result == 1; i++) {
        const Face &f = mesh.faces[i];
        if (f.Hidden() || dealt[i]) continue;
        bool merged = false;
        for (int e = 0; e < 3 && !merged; e++) {
            int j = TryMergeAcrossEdge(level, e, i, mesh, nodeName);
            if (j == -2) {
                result = 0;
                break;
            }
            if (j >= 0) {
                dealt[j] = 1;
                merged = true;
            }
        }
        if (result != 1) break;
        if (!merged) {
            const DWORD *tcorners = mesh.numTVerts > 0 ? mesh.tvFace[i].t : nullptr;
            if (StorePolygon(level, mesh, 3, f.v, tcorners, f.getMatID(), nodeName) != STORED) {
                result = 0;
                break;
            }
        }
        dealt[i] = 1;
    }
    free(dealt);
    return result;
}

// ---------------------------------------------------------------- materials

// The entry of the textures table with info's name (ASCII case ignored),
// added when new. Null when refused (message shown) or memory ran out.
static TextureName *FindTexture(ZymExporter *exporter, const BitmapInfo &info)
{
    for (int i = 0; i < exporter->textureCount; i++)
        if (strcasecmp(exporter->textures[i]->name, info.Name()) == 0) return exporter->textures[i];
    if (exporter->textureCount >= ZYM_MAX_TEXTURES) {
        Say(IDS_TOO_MANY_TEXTURES);
        return nullptr;
    }
    TextureName *entry = (TextureName *)malloc(sizeof(TextureName));
    size_t length = strlen(info.Name());
    char *copy = entry ? (char *)malloc(length + 1) : nullptr;
    if (!copy) {
        free(entry);
        ReportNoMemory("Cannot allocate memory for copying texture image", __LINE__);
        return nullptr;
    }
    memcpy(copy, info.Name(), length + 1);
    entry->name = copy;
    exporter->textures[exporter->textureCount++] = entry;
    return entry;
}

// Fills rec from standard material m. 1 on success, 0 when refused.
static int CollectMaterial(LevelMaterial &rec, StdMat *m, ZymExporter *exporter)
{
    rec.flags = POLY_TEXTURED;
    if (m->GetOpacity(0) != 1.0f || m->MapEnabled(ID_OP)) rec.flags += POLY_TRANSLUCENT;
    if (m->GetTwoSided()) rec.flags += POLY_TWO_SIDED;
    Texmap *map = m->GetActiveTexmap();
    // A diffuse map switched off, or switched on with no map to show.
    if (!m->MapEnabled(ID_DI) || !map) {
        Say(IDS_TEXTURE_OMITTED);
        return 0;
    }
    if (map->ClassID() != Class_ID(BMTEX_CLASS_ID, 0)) {
        Say(IDS_TEXTURE_MISSING);
        return 0;
    }
    BitmapTex *bitmapMap = static_cast<BitmapTex *>(map);

    BitmapInfo info;
    info.SetName(bitmapMap->GetMapName());
    Bitmap *bitmap = TheManager->Load(&info);
    if (!bitmap) {
        Say(IDS_TEXTURE_MISSING);
        return 0;
    }
    rec.width = bitmap->Width();
    rec.height = bitmap->Height();
    bitmap->DeleteThis();
    if (!FindTexture(exporter, info)) return 0;

    StdUVGen *uv = bitmapMap->GetUVGen();
    IParamBlock *block = bitmapMap->GetParamBlock();
    float clip[4];
    Interval valid;
    bool haveClip = block != nullptr;
    for (int p = 0; p < 4 && haveClip; p++) haveClip = block->GetValue(p, 0, clip[p], valid) != 0;
    if (!uv || !haveClip) {
        Say(IDS_TEXTURE_MISSING);
        return 0;
    }
    rec.angle = uv->GetAng(0);
    float uOffs = uv->GetUOffs(0);
    float vOffs = uv->GetVOffs(0);
    float uScl = uv->GetUScl(0);
    float vScl = uv->GetVScl(0);

    rec.animRate = bitmapMap->GetPlaybackRate();
    rec.animFrames = bitmapMap->GetStartTime() / GetTicksPerFrame();
    if (rec.animFrames != 0) rec.flags += POLY_TEXANIM;

    // Tiling scales about the middle of the cropped area, the offset moves by
    // whole tiles, a negative tiling mirrors (applied per texel).
    float W = (float)rec.width, H = (float)rec.height;
    float cw = W * clip[2];
    float ch = H * clip[3];
    rec.uExtent = std::fabs(uScl * cw);
    rec.vExtent = std::fabs(vScl * ch);
    if (uScl > 0.0f) {
        rec.uOrigin = W * clip[0] + (cw - uScl * cw) / 2.0f - uOffs * rec.uExtent;
        rec.uFlip = 0;
    } else {
        rec.uOrigin = W * clip[0] + (cw + uScl * cw) / 2.0f + uOffs * rec.uExtent;
        rec.uFlip = 1;
    }
    if (vScl > 0.0f) {
        rec.vOrigin = H * clip[1] + (ch - vScl * ch) / 2.0f - vOffs * rec.vExtent;
        rec.vFlip = 0;
    } else {
        rec.vOrigin = H * clip[1] + (ch + vScl * ch) / 2.0f + vOffs * rec.vExtent;
        rec.vFlip = 1;
    }
    return 1;
}

// The node's material records. 1 on success, 0 when refused (message shown)
// or memory ran out.
static int CollectMaterials(ExportLevel *level, INode *node, ZymExporter *exporter)
{
    Mtl *mtl = node->GetMtl();
    if (!mtl) {
        level->materialCount = 0;
        level->materials[0].flags = 0;
        return 1;
    }
    int n = mtl->NumSubMtls();
    if (n > ZYM_MAX_MATERIALS) {
        ShowMessageAbout(IDS_TOO_MANY_MATERIALS, node->GetName());
        return 0;
    }
    level->materialCount = n > 0 ? n : 1;
    for (int i = 0; i < level->materialCount; i++) {
        Mtl *m = n > 0 ? mtl->GetSubMtl(i) : mtl;
        LevelMaterial &rec = level->materials[i];
        // An empty slot: its polygons are written as without material.
        if (!m) {
            rec.flags = 0;
            continue;
        }
        if (m->ClassID() != Class_ID(DMTL_CLASS_ID, 0)) {
            Say(IDS_TEXTURE_MISSING);
            return 0;
        }
        if (!CollectMaterial(rec, static_cast<StdMat *>(m), exporter)) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- connectors

static void CaptureConnector(ZymExporter *exporter, INode *node)
{
    Matrix3 m = node->GetObjectTM(0);
    AffineParts parts;
    decomp_affine(m, &parts);
    const char *name = node->GetName();
    for (unsigned slot = 0; slot < 4; slot++) {
        if (strcasecmp(name, connectorTags[slot]) == 0) {
            exporter->connectors[slot] = parts.t;
            if (exporter->connectorCount < slot + 1) exporter->connectorCount = slot + 1;
            return;
        }
    }
}

// ---------------------------------------------------------------- stage 1

int CollectScene(ExpInterface *ei, Interface *ip, ZymExporter *exporter)
{
    TimeValue t = ip->GetTime();
    NodeCollector collector(ei->theScene, t, ip);
    if (collector.failed) return -1;
    if (collector.count == 0) {
        Say(IDS_NO_DATA);
        return 1;
    }
    if (collector.count > ZYM_MAX_LEVELS) {
        Say(IDS_TOO_MANY_OBJECTS);
        return -1;
    }
    exporter->meshLevelCount = 0;
    exporter->connectorCount = 0;
    for (int k = 0; k < collector.count; k++) {
        NodeEntry *entry = collector.Entry(k);
        INode *node = entry->node;
        Object *object = entry->object;
        Object *converted = object->ConvertToType(t, triObjectClassID);
        TriObject *tri = static_cast<TriObject *>(converted);
        ExportLevel *level = new (std::nothrow) ExportLevel;
        if (!level) {
            ReportNoMemory("Cannot allocate memory for a level", __LINE__);
            return -1;
        }
        exporter->levels[exporter->levelCount++] = level;
        SClass_ID super = object->SuperClassID();
        if (super == GEOMOBJECT_CLASS_ID && tri && tri->mesh.numVerts > 2 && tri->mesh.numFaces > 0) {
            exporter->meshLevelCount++;
            level->objectTM = node->GetObjectTM(0);
            if (!CollectMaterials(level, node, exporter)) return -1;
            if (ConvertFaces(level, tri->mesh, node->GetName()) != 1) return -1;
            if (level->materialCount > 0 && !level->textureVerts) {
                std::string text = ResText(IDS_NO_TEXTURE_VERTS);
                MessageBoxA(GetActiveWindow(), text.c_str(), node->GetName(), MB_OK);
                return -1;
            }
        } else if (super == HELPER_CLASS_ID) {
            CaptureConnector(exporter, node);
        }
    }
    return 1;
}

// ---------------------------------------------------------------- files

// Opens a new temporary file for writing (text mode) beside the file that
// writing to path replaces (the end of a symbolic link's chain, so that the
// link stays), naming that file in target and the temporary in temp; null
// when the link cannot be followed or no temporary can be created.
static FILE *CreateTemporary(const std::string &path, std::string &target, std::string &temp)
{
    temp.clear();
    target = platformWriteTarget(path);
    if (target.empty()) return nullptr;
    return platformCreateTemporary(target, temp, "w");
}

// Formatted output; false when it failed.
static bool Put(FILE *f, const char *format, ...) PRINTF_FORMAT(2, 3);
static bool Put(FILE *f, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(f, format, args);
    va_end(args);
    return n >= 0;
}

// Why writing stopped: a write failed (0), or a value was refused with
// message id about detail.
struct WriteStop {
    UINT refusal = 0;
    std::string detail;
};

static bool Refuse(WriteStop &stop, UINT id, const char *detail)
{
    stop.refusal = id;
    stop.detail = detail ? detail : "";
    return false;
}

// ---------------------------------------------------------------- stage 2

static std::string Tabs(int n)
{
    return std::string(n > 0 ? (size_t)n : 0, '\t');
}

void AnimationFileNames(const std::string &name, std::string &file, std::string &label)
{
    size_t separator = name.find_last_of("\\/");
    size_t base = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = std::string::npos;
    for (size_t i = base; i + 4 <= name.size(); i++) {
        if (strncasecmp(name.c_str() + i, ".zym", 4) == 0) {
            dot = i;
            break;
        }
    }
    if (dot == std::string::npos) {
        file = name + ".ani";
        label = name.substr(base);
        return;
    }
    std::string stem = name.substr(0, dot + 1);
    file = stem + "ani";
    label = (stem + "zym").substr(base);
}

// Whether the node moves, turns or scales relative to its parent over the
// animation range: 1 or 0, or -1 when a parent transform cannot be inverted
// (message shown).
static int HasTransformAnimation(INode *node, Interface *ip)
{
    Interval range = ip->GetAnimRange();
    long long start = range.Start(), end = range.End(), tpf = GetTicksPerFrame();
    bool moved = false, turned = false, scaled = false;
    Point3 t0, k0;
    float a0 = 0.0f;
    for (long long t = start; t <= end; t += tpf) {
        Matrix3 parentInverse = Inverse(node->GetParentTM((TimeValue)t));
        if (!AllFinite(parentInverse)) {
            ShowMessageAbout(IDS_SINGULAR_TRANSFORM, node->GetName());
            return -1;
        }
        Matrix3 local = node->GetNodeTM((TimeValue)t) * parentInverse;
        AffineParts parts;
        decomp_affine(local, &parts);
        float angle;
        Point3 axis;
        AngAxisFromQ(parts.q, &angle, axis);
        if (t == start) {
            t0 = parts.t;
            a0 = angle;
            k0 = parts.k;
            continue;
        }
        for (int c = 0; c < 3; c++) {
            if (std::fabs(parts.t[c] - t0[c]) > 0.001f) moved = true;
            if (std::fabs(parts.k[c] - k0[c]) > 0.001f) scaled = true;
        }
        if (std::fabs(angle - a0) > 0.001f) turned = true;
        if (moved && turned && scaled) break;
    }
    return moved || turned || scaled ? 1 : 0;
}

// The node's frame lines of a transform animation: its motion from where it
// stands at time 0. False when a write failed or a value was refused.
static bool WriteTransformFrames(FILE *file, INode *node, Interface *ip, int depth, WriteStop &stop)
{
    Interval range = ip->GetAnimRange();
    long long start = range.Start(), end = range.End(), tpf = GetTicksPerFrame();
    std::string indent = Tabs(depth);
    Matrix3 inv0 = Inverse(node->GetObjectTM(0));
    if (!AllFinite(inv0)) return Refuse(stop, IDS_SINGULAR_TRANSFORM, node->GetName());
    char format[8];
    snprintf(format, sizeof format, "%%%ii", 7);
    for (long long t = start; t <= end; t += tpf) {
        Matrix3 m = inv0 * node->GetObjectTM((TimeValue)t);
        AffineParts parts;
        decomp_affine(m, &parts);
        float ang[3];
        QuatToEuler(parts.q, ang);
        float scaleUnit = parts.f < 0.0f ? -1000.0f : 1000.0f;
        float values[9] = {parts.t.x * 1000.0f,  parts.t.y * 1000.0f,  parts.t.z * 1000.0f,
                           ang[0] * 57.29578f * 1000.0f, ang[1] * 57.29578f * 1000.0f,
                           ang[2] * 57.29578f * 1000.0f, parts.k.x * scaleUnit,
                           parts.k.y * scaleUnit, parts.k.z * scaleUnit};
        char text[9][16];
        for (int i = 0; i < 9; i++) {
            int v;
            if (!ToInt(NearWhole(values[i]), v)) return Refuse(stop, IDS_NOT_FINITE, node->GetName());
            snprintf(text[i], sizeof text[i], format, v);
        }
        if (!Put(file, "%s\t%3d\t%s %s %s %s %s %s %s %s %s\n", indent.c_str(), (int)((t - start) / tpf),
                 text[0], text[1], text[2], text[3], text[4], text[5], text[6], text[7], text[8]))
            return false;
    }
    return true;
}

// The animation file's text after the two comment lines.
static bool WriteAnimationBody(FILE *f, ZymExporter *exporter, NodeCollector &collector, Interface *ip,
                               const std::string &label, int objects, WriteStop &stop)
{
    if (exporter->animType == 2) {
        Interval range = ip->GetAnimRange();
        int frames = (int)(((long long)range.End() - range.Start()) / GetTicksPerFrame() + 1);
        const char *keyword = LoadResString(IDS_ANIM3DTRANS);
        if (!keyword || !Put(f, "%s \"%s\" %i %i %i\n{", keyword, label.c_str(), frames, GetFrameRate(), objects))
            return false;
    } else {
        const char *keyword = LoadResString(IDS_ANIM3DFRAMES);
        if (!keyword || !Put(f, "%s \"%s\" %i %i\n{\n", keyword, label.c_str(), objects, GetFrameRate()))
            return false;
    }
    std::string indent = Tabs(1);
    int n = 0;
    for (int k = 0; k < collector.count; k++) {
        NodeEntry *entry = collector.Entry(k);
        if (!IsMeshLevel(exporter, entry, k)) continue;
        if (exporter->animType == 2) {
            const char *keyword = LoadResString(IDS_ANIMOBJECT);
            if (!keyword || !Put(f, "\n%s%s %i \"%s\"\n%s{\n", indent.c_str(), keyword, n, entry->node->GetName(),
                                 indent.c_str()))
                return false;
            if (!WriteTransformFrames(f, entry->node, ip, 1, stop)) return false;
            if (!Put(f, "%s}\n", indent.c_str())) return false;
        } else {
            if (!Put(f, "\t%3d\t0 0 0 0 0 0 %4i %4i %4i\n", n, 1000, 1000, 1000)) return false;
        }
        n++;
    }
    return Put(f, "}\n");
}

int WriteAnimation(const char *name, ExpInterface *ei, Interface *ip, ZymExporter *exporter)
{
    NodeCollector collector(ei->theScene, ip->GetTime(), ip);
    if (collector.failed) return -1;
    if (collector.count == 0) {
        Say(IDS_NO_DATA);
        return 1;
    }
    exporter->animType = 0;
    for (int k = 0; k < collector.count; k++) {
        CStr value;
        if (collector.Entry(k)->node->GetUserPropString(CStr("ANIM_TYPE"), value)) {
            if (strcasecmp(value, "ANIM_TRANSFORM") == 0) exporter->animType = 2;
            else if (strcasecmp(value, "ANIM_FRAMES") == 0) exporter->animType = 1;
        }
    }
    int objects = 0;
    exporter->animDataPresent = 0;
    for (int k = 0; k < collector.count; k++) {
        NodeEntry *entry = collector.Entry(k);
        int moving = HasTransformAnimation(entry->node, ip);
        if (moving < 0) return 0;
        if (moving) exporter->animDataPresent = 1;
        if (IsMeshLevel(exporter, entry, k)) objects++;
    }
    if (exporter->animDataPresent && exporter->animType != 2) {
        Say(IDS_ANIM_NO_FLAG);
        return 0;
    }
    if (!exporter->animDataPresent && exporter->animType == 2) {
        Say(IDS_ANIM_NO_DATA);
        return 0;
    }
    if (exporter->animType == 0) return 1;
    // Without a mesh level the model file would have no level to read.
    if (objects == 0) {
        Say(IDS_NO_DATA);
        return 0;
    }

    std::string label;
    AnimationFileNames(name, exporter->animName, label);
    FILE *f = CreateTemporary(exporter->animName, exporter->animTarget, exporter->animTemp);
    if (!f) {
        Say(IDS_WRITE_ERROR);
        return 0;
    }
    WriteStop stop;
    bool ok = Put(f, "/* header format: anim3d [filename] [frames]") &&
              Put(f, "[framerate] [num objects]            */\n") &&
              Put(f, "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot]") &&
              Put(f, "[xscale] [yscale] [zscale] */\n") &&
              WriteAnimationBody(f, exporter, collector, ip, label, objects, stop);
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        if (stop.refusal) ShowMessageAbout(stop.refusal, stop.detail.c_str());
        else Say(IDS_WRITE_ERROR);
        remove(exporter->animTemp.c_str());
        exporter->animTemp.clear();
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- stage 3

int TexturePageName(const char *fileName, std::string &page)
{
    char buffer[256];
    size_t length = strlen(fileName);
    if (length >= sizeof buffer) return -1;
    memcpy(buffer, fileName, length + 1);
    char *p = strstr(buffer, ".bmp");
    if (!p) {
        p = strstr(buffer, ".BMP");
        if (!p || p == buffer) return 0;
    }
    *p = '\0';
    char *backslash = strrchr(buffer, '\\');
    const char *base = backslash ? backslash + 1 : buffer;
    // The reader ends a page name at a full stop or a byte 255 and takes at
    // most 79 characters before ".pcx".
    if (strchr(base, '.') || strchr(base, '\xff') || strlen(base) > 79) return -1;
    page = std::string(base) + ".pcx";
    return 1;
}

// The page position of texture vertex t under material mat, u and v.
static bool Texel(const ExportLevel *level, const LevelMaterial &mat, int t, int &u, int &v)
{
    float tu = level->textureVerts[t].x;
    float tv = level->textureVerts[t].y;
    float uStart = mat.uOrigin, vStart = mat.vOrigin;
    if (mat.uFlip) uStart += mat.uExtent;
    if (mat.vFlip) vStart += mat.vExtent;
    float pu = mat.uFlip ? uStart - mat.uExtent * tu : uStart + mat.uExtent * tu;
    float pv = mat.vFlip ? vStart - mat.vExtent * (1.0f - tv) : vStart + mat.vExtent * (1.0f - tv);
    if (mat.angle != 0.0f) pu = pv = 0.0f; // rotated maps are not placed
    if (!std::isfinite(pu) || !std::isfinite(pv)) return false;
    u = ClampTexel(pu, mat.width);
    v = ClampTexel(pv, mat.height);
    return true;
}

// One polygon line without its line end: flags, count, corners in reverse,
// texture animation numbers and texels as the material asks.
static bool WritePolygon(FILE *f, const ExportLevel *level, int i, int base, const char *nodeName,
                         WriteStop &stop)
{
    const LevelPolygon &poly = level->polygons[i];
    const LevelPolygonTexture &tex = level->polygonTextures[i];
    // A material id beyond the sub-materials wraps, as in the modeller.
    int m = level->materialCount > 1 ? tex.materialId % level->materialCount : 0;
    const LevelMaterial &mat = level->materials[m];
    bool ok;
    if (poly.count == 3)
        ok = Put(f, "\t%x %d %d %d %d", (unsigned)mat.flags, 3, base + poly.pointIndex[2],
                 base + poly.pointIndex[1], base + poly.pointIndex[0]);
    else
        ok = Put(f, "\t%x %d %d %d %d %d", (unsigned)mat.flags, 4, base + poly.pointIndex[3],
                 base + poly.pointIndex[2], base + poly.pointIndex[1], base + poly.pointIndex[0]);
    if (!ok) return false;
    if (mat.flags & POLY_TEXANIM) {
        int rate, uExtent, vExtent;
        if (!ToInt(mat.animRate, rate) || !ToInt(mat.uExtent, uExtent) || !ToInt(mat.vExtent, vExtent))
            return Refuse(stop, IDS_NOT_FINITE, nodeName);
        if (!Put(f, " %d %d %d %d", mat.animFrames, rate, uExtent, vExtent)) return false;
    }
    if (mat.flags & POLY_TEXTURED) {
        for (int c = poly.count - 1; c >= 0; c--) {
            int u, v;
            if (!Texel(level, mat, tex.textureIndex[c], u, v)) return Refuse(stop, IDS_NOT_FINITE, nodeName);
            if (!Put(f, " %d %d", u, v)) return false;
        }
    }
    return true;
}

static bool WritePolygons(FILE *f, const ExportLevel *level, int base, const char *nodeName, WriteStop &stop)
{
    for (int i = 0; i < level->polygonCount; i++)
        if (!WritePolygon(f, level, i, base, nodeName, stop) || !Put(f, "\n")) return false;
    return true;
}

// The level's points in the model's axes: the world position's x, z, y.
static bool WritePoints(FILE *f, const ExportLevel *level, const char *nodeName, WriteStop &stop)
{
    for (int i = 0; i < level->pointCount; i++) {
        Point3 w = level->points[i] * level->objectTM;
        int x, y, z;
        if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z))
            return Refuse(stop, IDS_NOT_FINITE, nodeName);
        if (!ToCoordinate(w.x, x) || !ToCoordinate(w.z, y) || !ToCoordinate(w.y, z))
            return Refuse(stop, IDS_POINT_OUT_OF_RANGE, nodeName);
        if (!Put(f, "\t%d %d %d\n", x, y, z)) return false;
    }
    return true;
}

static bool WriteConnectors(FILE *f, ZymExporter *exporter, WriteStop &stop)
{
    if (!Put(f, "CONNECTORS %d\n", (int)exporter->connectorCount)) return false;
    for (unsigned slot = 0; slot < exporter->connectorCount; slot++) {
        const Point3 &c = exporter->connectors[slot];
        int x, y, z;
        if (!ToCoordinate(c.x, x) || !ToCoordinate(c.y, y) || !ToCoordinate(c.z, z))
            return Refuse(stop, IDS_CONNECTOR_OUT_OF_RANGE, nullptr);
        if (!Put(f, "\t%d %d %d\n", x, y, z)) return false;
    }
    return true;
}

// The levels: one merged level for a still model, one per mesh otherwise.
static bool WriteLevels(FILE *f, ZymExporter *exporter, NodeCollector &collector, WriteStop &stop)
{
    int meshLevels = 0, totalPoints = 0, totalPolygons = 0, mostPoints = 0;
    const char *most = ""; // the first object with the most points
    for (int k = 0; k < collector.count; k++) {
        NodeEntry *entry = collector.Entry(k);
        if (!IsMeshLevel(exporter, entry, k)) continue;
        const ExportLevel *level = exporter->levels[k];
        meshLevels++;
        totalPoints += level->pointCount;
        totalPolygons += level->polygonCount;
        if (level->pointCount > mostPoints) {
            mostPoints = level->pointCount;
            most = entry->node->GetName();
        }
    }
    int levelPoints = exporter->animType == 0 ? totalPoints : mostPoints;
    if (levelPoints > ZYM_MAX_LEVEL_POINTS) {
        // On the next line the object to thin out and its points (of the
        // merged level's, when others share the level).
        std::string detail = "\n" + std::string(most ? most : "") + ": " + std::to_string(mostPoints);
        if (mostPoints < levelPoints) detail += " of the level's " + std::to_string(levelPoints);
        detail += " points";
        return Refuse(stop, IDS_LEVEL_TOO_MANY_POINTS, detail.c_str());
    }

    if (exporter->animType == 0) {
        if (!Put(f, "LEVELS 1\n") || !Put(f, "LEVEL 1\n") || !Put(f, "POINTS %d\n", totalPoints)) return false;
        for (int k = 0; k < collector.count; k++) {
            NodeEntry *entry = collector.Entry(k);
            if (IsMeshLevel(exporter, entry, k) &&
                !WritePoints(f, exporter->levels[k], entry->node->GetName(), stop))
                return false;
        }
        if (!Put(f, "POLYGONS %d\n", totalPolygons)) return false;
        int base = 0;
        for (int k = 0; k < collector.count; k++) {
            NodeEntry *entry = collector.Entry(k);
            if (!IsMeshLevel(exporter, entry, k)) continue;
            if (!WritePolygons(f, exporter->levels[k], base, entry->node->GetName(), stop)) return false;
            base += exporter->levels[k]->pointCount;
        }
        if (exporter->connectorCount >= 1 && exporter->connectorCount <= 4 &&
            !WriteConnectors(f, exporter, stop))
            return false;
        return true;
    }

    // As many LEVEL sections as follow; meshes with every face hidden get none.
    if (!Put(f, "LEVELS %i\n", meshLevels)) return false;
    int n = 1;
    for (int k = 0; k < collector.count; k++) {
        NodeEntry *entry = collector.Entry(k);
        if (!IsMeshLevel(exporter, entry, k)) continue;
        const ExportLevel *level = exporter->levels[k];
        const char *nodeName = entry->node->GetName();
        if (!Put(f, "LEVEL %i\n", n++) || !Put(f, "POINTS %d\n", level->pointCount) ||
            !WritePoints(f, level, nodeName, stop) || !Put(f, "POLYGONS %d\n", level->polygonCount) ||
            !WritePolygons(f, level, 0, nodeName, stop))
            return false;
    }
    return true;
}

// Holds off the signals that end a run from outside (Ctrl-C, a kill, a
// closed terminal) while it lives, so that none lands between the renames of
// the commit; one that arrives meanwhile is delivered when the old mask is
// back.
class SignalsHeld {
public:
#ifdef _WIN32
    SignalsHeld() {}
#else
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        restore = pthread_sigmask(SIG_BLOCK, &held, &old) == 0;
    }
    ~SignalsHeld()
    {
        if (restore) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

private:
    sigset_t old;
    bool restore = false;
#endif
};

static std::filesystem::file_type KindOf(const std::string &path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type();
}

// Puts the finished temporaries in place, so that either both files change
// or neither: the animation file (when one was written), then the model. An
// old animation file waits under a fresh name beside it until the model has
// its name and goes back when the model's rename fails; without an old one
// the new one is removed then. False when the files are as before.
// The system's reason for the latest failed file call, for a message.
static std::string SystemReason()
{
    char text[256];
    if (platformErrorText(GetLastError(), text, sizeof text) == 0) return "unknown reason";
    return text;
}

// "Can't create output file", with the file and the reason on the line after.
static void SayCantCreate(const std::string &path, const std::string &why)
{
    ShowMessageAbout(IDS_CANT_CREATE, ("\n" + path + ": " + why).c_str());
}

// failed := the file that could not be put in place, why := the reason.
static bool CommitFiles(ZymExporter *exporter, std::string &failed, std::string &why)
{
    SignalsHeld held;
    std::string aside;
    bool animPlaced = false;
    if (!exporter->animTemp.empty()) {
        failed = exporter->animTarget;
        std::filesystem::file_type old = KindOf(exporter->animTarget);
        // A folder under the name cannot be replaced; some systems would
        // move it aside all the same.
        if (old == std::filesystem::file_type::directory) {
            why = "a folder has that name";
            return false;
        }
        if (old != std::filesystem::file_type::not_found) {
            // The fresh name is reserved as an empty file, which the old
            // animation file then replaces.
            FILE *reserved = platformCreateTemporary(exporter->animTarget, aside, "w");
            if (!reserved) {
                why = strerror(errno);
                return false;
            }
            fclose(reserved);
            if (!platformReplaceFile(exporter->animTarget, aside)) {
                why = SystemReason();
                remove(aside.c_str());
                return false;
            }
        }
        if (!platformReplaceFile(exporter->animTemp, exporter->animTarget)) {
            why = SystemReason();
            if (!aside.empty()) platformReplaceFile(aside, exporter->animTarget);
            return false;
        }
        exporter->animTemp.clear();
        animPlaced = true;
    }
    failed = exporter->modelTarget;
    if (!platformReplaceFile(exporter->modelTemp, exporter->modelTarget)) {
        why = SystemReason();
        if (animPlaced) {
            // The new animation file is in place: the old one back, or none.
            if (!aside.empty()) platformReplaceFile(aside, exporter->animTarget);
            else remove(exporter->animTarget.c_str());
        }
        return false;
    }
    exporter->modelTemp.clear();
    if (!aside.empty()) remove(aside.c_str());
    return true;
}

int WriteModel(const char *name, ExpInterface *ei, Interface *ip, ZymExporter *exporter)
{
    NodeCollector collector(ei->theScene, ip->GetTime(), ip);
    if (collector.failed) return -1;
    // Nothing was collected ("No data to export" has been shown): no model.
    if (collector.count == 0) return 0;

    FILE *f = CreateTemporary(name, exporter->modelTarget, exporter->modelTemp);
    if (!f) {
        SayCantCreate(name, strerror(errno));
        return -1;
    }
    WriteStop stop;
    bool ok = Put(f, "ZYM 2\n") && Put(f, "TYPE 200\n");
    if (ok && exporter->textureCount > 0) {
        std::string page;
        int named = TexturePageName(exporter->textures[0]->name, page);
        if (named == 0) ok = Refuse(stop, IDS_TEXTURE_MISSING, nullptr);
        else if (named < 0) ok = Refuse(stop, IDS_BAD_PAGE_NAME, exporter->textures[0]->name);
        else ok = Put(f, "TEXTURE 0 %s 256 256\n", page.c_str());
    } else if (ok) {
        ok = Put(f, "NOTEXTURE 0 NOTEXTURE 0 0\n");
    }
    ok = ok && WriteLevels(f, exporter, collector, stop);
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        if (stop.refusal) ShowMessageAbout(stop.refusal, stop.detail.c_str());
        else Say(IDS_WRITE_ERROR);
        remove(exporter->modelTemp.c_str());
        exporter->modelTemp.clear();
        return 0;
    }

    // Both files are complete: each takes the old file's permission bits
    // (and owner and group where allowed), then both go into place.
    std::string failed, why;
    if (!platformMatchFileMode(exporter->modelTarget, exporter->modelTemp)) {
        SayCantCreate(exporter->modelTarget, strerror(errno));
        return -1;
    }
    if (!exporter->animTemp.empty() && !platformMatchFileMode(exporter->animTarget, exporter->animTemp)) {
        SayCantCreate(exporter->animTarget, strerror(errno));
        return -1;
    }
    if (!CommitFiles(exporter, failed, why)) {
        SayCantCreate(failed, why);
        return -1;
    }
    return 1;
}
