// The modeller's interface as a plug-in sees it: the scene (nodes, objects,
// meshes, materials, maps), time, the plug-in library contract (class
// descriptors, scene exporters) and a few utilities. The one header a plug-in
// includes; it brings the geometry (maxgeom.h) and bitmaps (maxbmm.h) along.
//
// Everything a plug-in is handed (nodes, objects, meshes, materials, maps,
// the scene, the interfaces) belongs to the modeller and stays valid for the
// whole export; the plug-in never deletes any of it. Time is in ticks.
#ifndef MAX_H
#define MAX_H

#include <string>
#include <strings.h>
#include <vector>

#include "platform.h"
#include "maxgeom.h"
#include "maxbmm.h"

#ifndef _WIN32
typedef uint32_t ULONG; // the system's own on Windows (32 bits there too)
#endif
typedef int TimeValue; // ticks
typedef ULONG SClass_ID;
typedef unsigned short MtlID;

// ---------------------------------------------------------------- versions

// The version word a plug-in's LibVersion returns: release 3000, interface 7,
// SDK revision 0. The host accepts a library whose word matches in release
// and interface (the revision may differ).
#define MAX_RELEASE 3000
#define MAX_API_NUM 7
#define MAX_SDK_REV 0
#define VERSION_3DSMAX (((ULONG)MAX_RELEASE << 16) | ((ULONG)MAX_API_NUM << 8) | (ULONG)MAX_SDK_REV)

// ---------------------------------------------------------------- classes

// A class's identity: two 32-bit halves.
class Class_ID {
public:
    constexpr Class_ID() : a(0xFFFFFFFFu), b(0xFFFFFFFFu) {}
    constexpr Class_ID(ULONG a, ULONG b) : a(a), b(b) {}
    ULONG PartA() const { return a; }
    ULONG PartB() const { return b; }
    bool operator==(const Class_ID &o) const { return a == o.a && b == o.b; }
    bool operator!=(const Class_ID &o) const { return !(*this == o); }

private:
    ULONG a, b;
};

// Super classes: what kind of thing a class makes.
#define GEOMOBJECT_CLASS_ID 0x10
#define CAMERA_CLASS_ID 0x20
#define LIGHT_CLASS_ID 0x30
#define SHAPE_CLASS_ID 0x40
#define HELPER_CLASS_ID 0x50
#define SCENE_EXPORT_CLASS_ID 0xA20
#define MATERIAL_CLASS_ID 0xC00
#define TEXMAP_CLASS_ID 0xC10

// Classes of the modeller's own objects, materials and maps (first halves;
// the second half is 0).
#define TRIOBJ_CLASS_ID 0x0009   // triangle mesh object
#define DUMMY_CLASS_ID 0x876234  // helper (dummy) object
#define DMTL_CLASS_ID 0x00000002 // standard material
#define MULTI_CLASS_ID 0x00000200 // multi/sub-object material
#define BMTEX_CLASS_ID 0x00000240 // bitmap texture map
#define OTHER_KIND_CLASS_ID 0x0B1E55ED // the stand-in's material or map of another kind

inline constexpr Class_ID triObjectClassID(TRIOBJ_CLASS_ID, 0);

// ---------------------------------------------------------------- utilities

// Owned text (a copy is made on construction and assignment).
class CStr {
public:
    CStr() {}
    CStr(const char *s) : text(s ? s : "") {}
    CStr(const std::string &s) : text(s) {}
    const char *data() const { return text.c_str(); }
    operator const char *() const { return text.c_str(); }
    int Length() const { return (int)text.length(); }
    bool isNull() const { return text.empty(); }
    CStr &operator=(const char *s) { text = s ? s : ""; return *this; }
    bool operator==(const CStr &o) const { return text == o.text; }
    bool operator!=(const CStr &o) const { return text != o.text; }
    // 0 when equal without regard to ASCII letter case.
    int icompare(const CStr &o) const { return strcasecmp(text.c_str(), o.text.c_str()); }

private:
    std::string text;
};
typedef CStr TSTR;

// The modeller's assertion report: prints "assert1: FILE line LINE" on
// standard error and goes on (the caller carries on with its own recovery).
// Each report is counted (see hostAssertCount in hostscene.h).
void assert1(int line, const char *file);

// Ticks per frame and frames per second of the current scene (160 and 30
// until a scene is loaded).
int GetTicksPerFrame();
int GetFrameRate();

// ---------------------------------------------------------------- time

// A closed range of ticks [start, end].
class Interval {
public:
    Interval() : start(0), end(0) {}
    Interval(TimeValue start, TimeValue end) : start(start), end(end) {}
    TimeValue Start() const { return start; }
    TimeValue End() const { return end; }
    void Set(TimeValue s, TimeValue e) { start = s; end = e; }

private:
    TimeValue start, end;
};

// ---------------------------------------------------------------- meshes

// Face flag bits.
#define EDGE_A 0x1u // edge 0, v[0] to v[1], visible
#define EDGE_B 0x2u // edge 1, v[1] to v[2], visible
#define EDGE_C 0x4u // edge 2, v[2] to v[0], visible
#define EDGE_ALL 0x7u
#define FACE_HIDDEN 0x8u
#define FACE_MATID_SHIFT 16 // material id in bits 16 to 31

// A triangle: three vertex indices, a smoothing-group word and a flags word
// (edge visibility bits 0 to 2, hidden bit 3, material id in bits 16 to 31).
class Face {
public:
    DWORD v[3];
    DWORD smGroup;
    DWORD flags;

    Face() : v{0, 0, 0}, smGroup(0), flags(0) {}
    // Non-zero when edge e (0, 1, 2) is visible.
    DWORD getEdgeVis(int e) const { return flags & (1u << e); }
    void setEdgeVis(int e, BOOL visible)
    {
        if (visible) flags |= 1u << e; else flags &= ~(1u << e);
    }
    BOOL Hidden() const { return (flags & FACE_HIDDEN) ? TRUE : FALSE; }
    void SetHide(BOOL hide) { if (hide) flags |= FACE_HIDDEN; else flags &= ~FACE_HIDDEN; }
    MtlID getMatID() const { return (MtlID)(flags >> FACE_MATID_SHIFT); }
    void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | ((DWORD)id << FACE_MATID_SHIFT); }
    void setVerts(DWORD a, DWORD b, DWORD c) { v[0] = a; v[1] = b; v[2] = c; }
};

// Texture vertex indices of a face's three corners.
class TVFace {
public:
    DWORD t[3];
    TVFace() : t{0, 0, 0} {}
    void setTVerts(DWORD a, DWORD b, DWORD c) { t[0] = a; t[1] = b; t[2] = c; }
};

// A texture vertex (u, v, w).
typedef Point3 UVVert;

// A triangle mesh. The counts and arrays are read directly; the set
// functions size the arrays (new entries zero) and keep the pointers and
// counts in step. tvFace has numFaces entries whenever numTVerts > 0, else it
// is null. The arrays belong to the mesh.
class Mesh {
public:
    int numVerts = 0;
    int numFaces = 0;
    int numTVerts = 0;
    Point3 *verts = nullptr;
    Face *faces = nullptr;
    UVVert *tVerts = nullptr;
    TVFace *tvFace = nullptr;

    Mesh() {}
    Mesh(const Mesh &) = delete;
    Mesh &operator=(const Mesh &) = delete;

    void setNumVerts(int n);
    void setNumFaces(int n); // the texture faces follow while numTVerts > 0
    void setNumTVerts(int n);
    int getNumVerts() const { return numVerts; }
    int getNumFaces() const { return numFaces; }
    int getNumTVerts() const { return numTVerts; }
    Point3 &getVert(int i) { return verts[i]; }
    UVVert &getTVert(int i) { return tVerts[i]; }

private:
    void bind();
    std::vector<Point3> vertStore;
    std::vector<Face> faceStore;
    std::vector<UVVert> tVertStore;
    std::vector<TVFace> tvFaceStore;
};

// ---------------------------------------------------------------- objects

// The base of everything with a class: objects, materials, maps.
class Animatable {
public:
    virtual ~Animatable() {}
    virtual Class_ID ClassID() = 0;
    virtual SClass_ID SuperClassID() = 0;
};

// An object a node shows: a mesh, a helper, a camera, a light, or a
// geometric object that cannot become triangles.
class Object : public Animatable {
public:
    // True when ConvertToType can make an object of that class.
    virtual BOOL CanConvertToType(Class_ID cls) = 0;
    // The object as the class asked for at time t, or null when it cannot be
    // converted. A triangle mesh object asked for triObjectClassID gives
    // itself; the result belongs to the modeller: never delete it.
    virtual Object *ConvertToType(TimeValue t, Class_ID cls) = 0;
};

// The modeller's triangle mesh object.
class TriObject : public Object {
public:
    Mesh mesh;
    Mesh &GetMesh() { return mesh; }
    Class_ID ClassID() override { return triObjectClassID; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    BOOL CanConvertToType(Class_ID cls) override { return cls == triObjectClassID; }
    Object *ConvertToType(TimeValue, Class_ID cls) override
    {
        return cls == triObjectClassID ? this : nullptr;
    }
};

// The result of evaluating a node: the object it shows at that time.
class ObjectState {
public:
    Object *obj;
    ObjectState() : obj(nullptr) {}
    explicit ObjectState(Object *o) : obj(o) {}
};

// ---------------------------------------------------------------- maps

class StdUVGen;
class Mtl;

// A texture map.
class Texmap : public Animatable {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    virtual const char *GetName() = 0;
};

// The map's coordinate generator: tiling, offset and rotation at a time.
class StdUVGen {
public:
    virtual ~StdUVGen() {}
    virtual float GetUOffs(TimeValue t) = 0;
    virtual float GetVOffs(TimeValue t) = 0;
    virtual float GetUScl(TimeValue t) = 0; // U tiling; negative mirrors
    virtual float GetVScl(TimeValue t) = 0; // V tiling; negative mirrors
    virtual float GetAng(TimeValue t) = 0;  // rotation, radians
};

// A block of animatable parameters, read by number.
class IParamBlock {
public:
    virtual ~IParamBlock() {}
    // Parameter i at t into v; FALSE (v unchanged) when there is no float
    // parameter i. valid is left as it is.
    virtual BOOL GetValue(int i, TimeValue t, float &v, Interval &valid) = 0;
};

// Parameters of a bitmap map's block: the cropping rectangle, each a
// fraction of the bitmap.
#define BMTEX_CLIPU 0
#define BMTEX_CLIPV 1
#define BMTEX_CLIPW 2
#define BMTEX_CLIPH 3

// A map that shows a bitmap file (class Class_ID(BMTEX_CLASS_ID, 0)).
class BitmapTex : public Texmap {
public:
    Class_ID ClassID() override { return Class_ID(BMTEX_CLASS_ID, 0); }
    // The bitmap's name as the modeller reports it (C:\maps\Wall.bmp).
    virtual const char *GetMapName() = 0;
    // When the bitmap's first frame plays, ticks.
    virtual TimeValue GetStartTime() = 0;
    virtual float GetPlaybackRate() = 0;
    virtual StdUVGen *GetUVGen() = 0;
    // The parameter block: BMTEX_CLIPU .. BMTEX_CLIPH.
    virtual IParamBlock *GetParamBlock() = 0;
    // The same cropping values directly.
    virtual float GetClipU(TimeValue t) = 0;
    virtual float GetClipV(TimeValue t) = 0;
    virtual float GetClipW(TimeValue t) = 0;
    virtual float GetClipH(TimeValue t) = 0;
};

// ---------------------------------------------------------------- materials

// Map slots of a standard material.
#define ID_DI 1 // diffuse
#define ID_OP 6 // opacity

// A material: standard (Class_ID(DMTL_CLASS_ID, 0), also a StdMat), multi
// (Class_ID(MULTI_CLASS_ID, 0)) or of another kind.
class Mtl : public Animatable {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    virtual const char *GetName() = 0;
    // Sub-materials: a multi material's slots, 0 for the others.
    virtual int NumSubMtls() = 0;
    // Slot i's material; null for an empty slot or an i outside the slots.
    virtual Mtl *GetSubMtl(int i) = 0;
    // The map the material shows in the viewports, or null.
    virtual Texmap *GetActiveTexmap() = 0;
};

// The standard material.
class StdMat : public Mtl {
public:
    Class_ID ClassID() override { return Class_ID(DMTL_CLASS_ID, 0); }
    // Whether map slot id (ID_DI, ID_OP, ...) is switched on.
    virtual BOOL MapEnabled(int id) = 0;
    virtual BOOL GetTwoSided() = 0;
    virtual float GetOpacity(TimeValue t) = 0; // 0 to 1
    // The map in slot id, or null; the diffuse slot holds the active map.
    virtual Texmap *GetSubTexmap(int id) = 0;
};

// ---------------------------------------------------------------- nodes

// A node of the scene: a named object placed by a transform.
class INode {
public:
    virtual ~INode() {}
    virtual const char *GetName() = 0;
    // The object the node shows at t. Hidden nodes are evaluated whatever
    // evalHidden says.
    virtual ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = FALSE) = 0;
    // World transform of the node's pivot at t.
    virtual Matrix3 GetNodeTM(TimeValue t, Interval *valid = nullptr) = 0;
    // World transform of the object at t: the object offset, then GetNodeTM.
    virtual Matrix3 GetObjectTM(TimeValue t, Interval *valid = nullptr) = 0;
    // The parent node's GetNodeTM at t; the identity for a top-level node.
    virtual Matrix3 GetParentTM(TimeValue t) = 0;
    // The parent, or null for a top-level node.
    virtual INode *GetParentNode() = 0;
    // The node's material, or null.
    virtual Mtl *GetMtl() = 0;
    // The value of key in the user-defined properties text (lines "key =
    // value"; keys without regard to ASCII letter case, spaces around key and
    // value dropped, the first such line counts). TRUE and value set when the
    // key is there; FALSE and value unchanged when not.
    virtual BOOL GetUserPropString(const CStr &key, CStr &value) = 0;
    // The whole user-defined properties text.
    virtual void GetUserPropBuffer(CStr &buffer) = 0;
};

// ---------------------------------------------------------------- scene

// Answers of an enumeration callback.
#define TREE_CONTINUE 0      // go on
#define TREE_IGNORECHILDREN 1 // go on, but skip this node's descendants
#define TREE_ABORT 2         // stop

// The callback an enumeration calls once per node.
class ITreeEnumProc {
public:
    virtual ~ITreeEnumProc() {}
    virtual int callback(INode *node) = 0;
};

// The scene's nodes.
class IScene {
public:
    virtual ~IScene() {}
    // Calls proc's callback once for each node, in the scene's fixed order
    // (the same on every call; a parent before its children). Returns 1 when a
    // callback stopped it with TREE_ABORT, else 0.
    virtual int EnumTree(ITreeEnumProc *proc) = 0;
};

// The modeller itself.
class Interface {
public:
    virtual ~Interface() {}
    // The current time.
    virtual TimeValue GetTime() = 0;
    // The animation range; Start() <= End().
    virtual Interval GetAnimRange() = 0;
    // The main window: none here, null.
    virtual HWND GetMAXHWnd() { return nullptr; }
};

// What an exporter is given besides the modeller: the scene.
class ExpInterface {
public:
    IScene *theScene;
    ExpInterface() : theScene(nullptr) {}
    explicit ExpInterface(IScene *scene) : theScene(scene) {}
    virtual ~ExpInterface() {}
};

// ---------------------------------------------------------------- plug-ins

// Describes one class a plug-in library offers.
class ClassDesc {
public:
    virtual ~ClassDesc() {}
    // Non-zero when users may create the class.
    virtual int IsPublic() = 0;
    // A new object of the class (the host deletes it), or null.
    virtual void *Create(BOOL loading = FALSE) = 0;
    virtual const char *ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const char *Category() = 0;
    // Creation in the viewports: nothing by default.
    virtual int BeginCreate(Interface *) { return 0; }
    virtual int EndCreate(Interface *) { return 0; }
};

// A scene exporter (super class SCENE_EXPORT_CLASS_ID). The host creates one
// per export with its descriptor's Create, calls DoExport once and deletes it.
class SceneExport {
public:
    SceneExport() {}
    virtual ~SceneExport() {}
    virtual int ExtCount() = 0;             // file extensions offered
    virtual const char *Ext(int n) = 0;     // extension n, without the dot
    virtual const char *LongDesc() = 0;
    virtual const char *ShortDesc() = 0;
    virtual const char *AuthorName() = 0;
    virtual const char *CopyrightMessage() = 0;
    virtual const char *OtherMessage1() = 0;
    virtual const char *OtherMessage2() = 0;
    virtual unsigned int Version() = 0;     // 100 = 1.00
    virtual void ShowAbout(HWND owner) = 0;
    // Exports the scene of ei to the file name; non-zero for success.
    virtual int DoExport(const char *name, ExpInterface *ei, Interface *i,
                         BOOL suppressPrompts = FALSE, DWORD options = 0) = 0;
    // Whether the exporter takes options: no by default.
    virtual BOOL SupportsOptions(int ext, DWORD options) { (void)ext; (void)options; return FALSE; }
};

// A plug-in library's exports, in plain C linkage.
#ifdef _WIN32
#define MAX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define MAX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
typedef const char *(*LibDescriptionProc)(void);
typedef int (*LibNumberClassesProc)(void);
typedef ClassDesc *(*LibClassDescProc)(int i);
typedef ULONG (*LibVersionProc)(void);

#endif // MAX_H
