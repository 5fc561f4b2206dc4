// Scenes read from scene description files (docs/scene-format.md), and the
// modeller's interfaces over them.
#include "hostscene.h"
#include "hostimport.h"
#include "hostdeps.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <strings.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// ---------------------------------------------------------------- tracks

// One key of a transform track: scale, turn (degrees about X, then Y, then
// Z) and move, or the four rows of a matrix.
struct Key {
    // Ticks are the time unit of the whole scene. A file key without a tick keeps this 0.
    TimeValue tick = 0;
    // The default is the identity in key form: no move, no turn, scale 1 in slots 6 to 8. A key
    // that gives just a rotation therefore still scales by 1. In matrix form the same twelve slots
    // hold four rows of three, so the move sits in slots 9 to 11, not 0 to 2. Code that touches
    // the move has to know the form.
    float values[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}; // position, rotation, scale | matrix
};

// A curve of keys in one form. readTrack leaves at least one key in it, with strictly rising
// ticks, and keyAt relies on both. An absent track acts as the identity in trackAt.
struct Track {
    bool present = false;
    // Holds for the whole track: readTrack refuses mixed forms, because keyAt blends slot by slot
    // and slot 6 means a scale in one form and a matrix element in the other.
    bool matrixForm = false;
    std::vector<Key> keys;
};

// To single precision; beyond its range the value becomes infinite (a plain
// conversion of such a value is undefined).
float narrow(double d)
{
    // NaN fails both comparisons and passes through the cast as NaN.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return (float)d;
}

// sin and cos of an angle in degrees, exact at the quarter turns.
void sinCosDegrees(double degrees, double &s, double &c)
{
    // Working in quarter turns makes 90 come out as exactly 1, so the test below finds right
    // angles without a tolerance.
    double quarters = degrees / 90.0;
    // The isfinite test matters because infinity equals its own floor. Without it an infinite
    // angle would reach fmod, give NaN and be cast to an integer. As it is, such an angle falls
    // through to sin and cos and yields NaN.
    if (std::isfinite(quarters) && quarters == std::floor(quarters)) {
        // fmod comes before the cast so that a huge angle still fits a long long, and the added 4
        // lifts negative remainders. 450 degrees is 5 quarters, remainder 1, so sine 1 and cosine
        // 0. -90 degrees is -1, which becomes 3, so sine -1 and cosine 0.
        long long q = ((long long)std::fmod(quarters, 4.0) + 4) % 4;
        static const double sins[4] = {0.0, 1.0, 0.0, -1.0};
        static const double coss[4] = {1.0, 0.0, -1.0, 0.0};
        s = sins[q];
        c = coss[q];
        return;
    }
    // Other angles go through radians. A quarter turn taken this way would leave a cosine of about
    // 6e-17 instead of 0.
    double r = degrees * (M_PI / 180.0);
    s = std::sin(r);
    c = std::cos(r);
}

// The matrix of a key's values (in key form).
Matrix3 keyMatrix(bool matrixForm, const float v[12])
{
    // Starts from the identity; both branches below overwrite the twelve elements.
    Matrix3 m(TRUE);
    if (matrixForm) {
        // Row i takes slots 3i to 3i + 2, so row 3, the move, comes from slots 9 to 11.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = v[i * 3 + j];
        return m;
    }
    // scale * Rx * Ry * Rz, in double, then the translation.
    double sx, cx, sy, cy, sz, cz;
    sinCosDegrees(v[3], sx, cx);
    sinCosDegrees(v[4], sy, cy);
    sinCosDegrees(v[5], sz, cz);
    // These matrices are for row vectors: a point is multiplied from the left, and row i is where
    // axis i ends up. Transposing one of them would reverse its turn.
    double rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    double ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    double rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    // xy holds Rx * Ry and r the full turn. With row vectors the leftmost factor acts first, so X
    // turns before Y and Y before Z. The order of the two products must stay as it is.
    double xy[3][3], r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            xy[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) xy[i][j] += rx[i][k] * ry[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) r[i][j] += xy[i][k] * rz[k][j];
        }
    // Scale multiplies whole rows, which makes it act along the object's own axes before the turn.
    // Scale 2 in X with 90 degrees about Z gives a first row of (0, 2, 0): the X axis lands on Y
    // at twice its length.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = narrow((double)v[6 + i] * r[i][j]);
    // The move is neither scaled nor turned by the same key, so it is copied as it stands.
    m.m[3][0] = v[0];
    m.m[3][1] = v[1];
    m.m[3][2] = v[2];
    return m;
}

// The values of a track with keys at t: linear between keys, the end keys
// beyond them.
Key keyAt(const Track &track, TimeValue t)
{
    // The track must have at least one key, since front and back are read straight away. Both
    // callers check for an empty track first.
    const std::vector<Key> &keys = track.keys;
    if (t <= keys.front().tick) return keys.front();
    if (t >= keys.back().tick) return keys.back();
    // Finds the first key at or after t. The scan needs no end test, because t is known to lie
    // before the last tick, and it can start at 1, because t lies after the first.
    size_t i = 1;
    while (keys[i].tick < t) ++i;
    const Key &b = keys[i];
    // Landing on a key returns its values untouched. Blending with a fraction of 1 would turn them
    // into NaN when the key before holds an infinity.
    if (b.tick == t) return b;
    const Key &a = keys[i - 1];
    // The divisor can't be zero, since readTrack demands rising ticks. With keys at 0 and 160, t =
    // 40 gives f = 0.25.
    double f = (double)(t - a.tick) / (double)(b.tick - a.tick);
    Key at;
    at.tick = t;
    // Each slot is blended on its own. A position going from 0 to 10 is 2.5 at f = 0.25. Angles
    // are blended as plain numbers, so 0 to 350 degrees passes through 175 and doesn't take the
    // short way round. Matrix elements are blended the same way, so a matrix halfway between two
    // turns is not itself a pure turn.
    for (int k = 0; k < 12; ++k)
        at.values[k] = narrow((double)a.values[k] + ((double)b.values[k] - (double)a.values[k]) * f);
    return at;
}

// The track's transform at t.
Matrix3 trackAt(const Track &track, TimeValue t)
{
    // Makes a missing track harmless to callers and guards keyAt against an empty key list.
    if (!track.present || track.keys.empty()) return Matrix3(TRUE);
    return keyMatrix(track.matrixForm, keyAt(track, t).values);
}

// ---------------------------------------------------------------- objects

// An object that converts to nothing: helper, camera, light, or a geometric
// object that cannot become triangles.
class PlainObject : public Object {
public:
    // readNode picks the pair of identifiers; nothing else tells a helper, a camera, a light and
    // an unmeshable object apart.
    PlainObject(SClass_ID super, Class_ID cls) : super(super), cls(cls) {}
    Class_ID ClassID() override { return cls; }
    SClass_ID SuperClassID() override { return super; }
    // Refusing whatever is asked is what keeps an unmeshable object out of
    // hostSceneChooseAnimation's collection, even though its superclass is that of geometry.
    BOOL CanConvertToType(Class_ID) override { return FALSE; }
    Object *ConvertToType(TimeValue, Class_ID) override { return nullptr; }

private:
    SClass_ID super;
    Class_ID cls;
};

// ---------------------------------------------------------------- maps

class SceneUVGen : public StdUVGen {
public:
    // These defaults leave texture coordinates unchanged. The values don't vary with time, so the
    // getters ignore the time they are given.
    float uOffs = 0, vOffs = 0, uScl = 1, vScl = 1, ang = 0;
    float GetUOffs(TimeValue) override { return uOffs; }
    float GetVOffs(TimeValue) override { return vOffs; }
    float GetUScl(TimeValue) override { return uScl; }
    float GetVScl(TimeValue) override { return vScl; }
    float GetAng(TimeValue) override { return ang; }
};

// Gives the crop rectangle by number: 0 and 1 are the U and V corner, 2 and 3 the width and
// height. The default covers the whole image.
class SceneParamBlock : public IParamBlock {
public:
    float clip[4] = {0, 0, 1, 1};
    BOOL GetValue(int i, TimeValue, float &v, Interval &) override
    {
        // An index outside the four values reports failure and leaves v alone.
        if (i < 0 || i > 3) return FALSE;
        v = clip[i];
        return TRUE;
    }
};

// A bitmap map filled in by readMap. The crop is stored once, in the parameter block, and the clip
// getters read the same array, so both ways of asking agree.
class SceneBitmapTex : public BitmapTex {
public:
    // Also the key under which the image file is listed in the scene. Bitmaps with the same name
    // therefore share one file.
    std::string mapName;
    TimeValue startTime = 0;
    float playbackRate = 1;
    SceneUVGen uvGen;
    SceneParamBlock block;

    const char *GetName() override { return mapName.c_str(); }
    const char *GetMapName() override { return mapName.c_str(); }
    TimeValue GetStartTime() override { return startTime; }
    float GetPlaybackRate() override { return playbackRate; }
    // Points into this object, so it is valid as long as the map is. The same goes for the
    // parameter block.
    StdUVGen *GetUVGen() override { return &uvGen; }
    IParamBlock *GetParamBlock() override { return &block; }
    float GetClipU(TimeValue) override { return block.clip[0]; }
    float GetClipV(TimeValue) override { return block.clip[1]; }
    float GetClipW(TimeValue) override { return block.clip[2]; }
    float GetClipH(TimeValue) override { return block.clip[3]; }
};

// Made for maps of kind "other". It has an identity and a name, but no bitmap name, placement or
// crop to read.
class OtherTexmap : public Texmap {
public:
    Class_ID ClassID() override { return Class_ID(OTHER_KIND_CLASS_ID, 0); }
    const char *GetName() override { return "Other map"; }
};

// ---------------------------------------------------------------- materials

class SceneStdMat : public StdMat {
public:
    std::string name;
    float opacity = 1;
    bool twoSided = false, diffuseOn = true, opacityOn = false;
    // Not owned: the map lives in the scene's list of maps. Null when the material has none.
    Texmap *map = nullptr;

    const char *GetName() override { return name.c_str(); }
    int NumSubMtls() override { return 0; }
    Mtl *GetSubMtl(int) override { return nullptr; }
    // Gives the map whether or not the diffuse and opacity switches are on. A caller that cares
    // about the switches has to ask MapEnabled as well.
    Texmap *GetActiveTexmap() override { return map; }
    BOOL MapEnabled(int id) override
    {
        // Slots other than diffuse and opacity report as off.
        return (id == ID_DI && diffuseOn) || (id == ID_OP && opacityOn) ? TRUE : FALSE;
    }
    BOOL GetTwoSided() override { return twoSided ? TRUE : FALSE; }
    float GetOpacity(TimeValue) override { return opacity; }
    // The one map is offered in the diffuse slot alone. The opacity slot gives null even when its
    // switch is on.
    Texmap *GetSubTexmap(int id) override { return id == ID_DI ? map : nullptr; }
};

// A material that is a list of other materials. makeMaterial creates it empty and linkMaterial
// fills the slots once the whole table exists.
class SceneMultiMtl : public Mtl {
public:
    std::string name;
    // Not owned. An entry may be null, which stands for an empty slot and keeps the numbers of the
    // slots after it.
    std::vector<Mtl *> slots;

    Class_ID ClassID() override { return Class_ID(MULTI_CLASS_ID, 0); }
    const char *GetName() override { return name.c_str(); }
    int NumSubMtls() override { return (int)slots.size(); }
    Mtl *GetSubMtl(int i) override
    {
        // Null is the answer both for an empty slot and for a number outside the list.
        return i >= 0 && i < (int)slots.size() ? slots[(size_t)i] : nullptr;
    }
    Texmap *GetActiveTexmap() override { return nullptr; }
};

// Made for materials of kind "other": it has a name and a class, with no sub-materials and no
// maps.
class OtherMtl : public Mtl {
public:
    std::string name;
    Class_ID ClassID() override { return Class_ID(OTHER_KIND_CLASS_ID, 0); }
    const char *GetName() override { return name.c_str(); }
    int NumSubMtls() override { return 0; }
    Mtl *GetSubMtl(int) override { return nullptr; }
    Texmap *GetActiveTexmap() override { return nullptr; }
};

// ---------------------------------------------------------------- nodes

std::string trimmed(const std::string &s)
{
    // Carriage returns count as blank, so lines split at the newline from text with Windows line
    // ends come out the same as others. A string of blanks gives an empty string.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// One node of the scene. It owns its object, while the parent and the material are plain pointers
// into tables owned by the scene, so a node must not be used once its scene is deleted.
class SceneNode : public INode {
public:
    std::string name;
    // Set by readNode, which accepts only earlier nodes as parents. That rules out cycles, so the
    // recursion up the chain in GetNodeTM always ends.
    SceneNode *parent = nullptr;
    std::unique_ptr<Object> object;
    Mtl *mtl = nullptr;
    std::string userProps;
    Track transform, offset;

    const char *GetName() override { return name.c_str(); }
    // Hands out a pointer the node still owns. The object is the same at all times; animation lies
    // in the two tracks alone.
    ObjectState EvalWorldState(TimeValue, BOOL) override { return ObjectState(object.get()); }
    Matrix3 GetNodeTM(TimeValue t, Interval *) override
    {
        // The track is relative to the parent. The result is worked out afresh up the whole chain
        // at each call, with nothing cached, so a changed track takes effect at once.
        Matrix3 local = trackAt(transform, t);
        if (!parent) return local;
        Matrix3 up = parent->GetNodeTM(t, nullptr);
        // Own transform on the left, parent's on the right, because points are row vectors: the
        // node's own move is carried along by the parent.
        return transform.present ? local * up : up;
    }
    Matrix3 GetObjectTM(TimeValue t, Interval *) override
    {
        Matrix3 node = GetNodeTM(t, nullptr);
        // The offset moves the object relative to its node and is applied first. Children inherit
        // through GetNodeTM, so a parent's offset doesn't reach them.
        return offset.present ? trackAt(offset, t) * node : node;
    }
    Matrix3 GetParentTM(TimeValue t) override
    {
        // A node without a parent sits directly in the world, so its parent matrix is the
        // identity.
        return parent ? parent->GetNodeTM(t, nullptr) : Matrix3(TRUE);
    }
    INode *GetParentNode() override { return parent; }
    Mtl *GetMtl() override { return mtl; }
    BOOL GetUserPropString(const CStr &key, CStr &value) override
    {
        // Looks for "key = value" lines. The first match wins, letter case in the key is ignored,
        // and value stays untouched when there is no match.
        std::istringstream lines(userProps);
        std::string line;
        while (std::getline(lines, line)) {
            // Splits at the first equals sign, so a value may contain more of them: "a = b=c"
            // gives "b=c". Lines without one are skipped.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            if (strcasecmp(trimmed(line.substr(0, eq)).c_str(), key.data()) != 0) continue;
            value = trimmed(line.substr(eq + 1)).c_str();
            return TRUE;
        }
        return FALSE;
    }
    void GetUserPropBuffer(CStr &buffer) override { buffer = userProps.c_str(); }
};

} // namespace

// ---------------------------------------------------------------- scene

struct HostScene : public IScene, public Interface {
    // What a description without a "time" member gets: a range of one frame at tick 0.
    TimeValue current = 0, start = 0, end = 0;
    int ticksPerFrame = 160, frameRate = 30;
    // The scene owns its materials, maps and nodes, and they point at each other with raw
    // pointers. The objects are held through unique_ptr so that their addresses stay put while
    // these vectors grow.
    std::vector<std::unique_ptr<Mtl>> materials;
    std::vector<std::unique_ptr<Texmap>> maps;
    std::vector<std::unique_ptr<SceneNode>> nodes;
    // Runs parallel to nodes: readNode appends to both together. It repeats SceneNode::parent as
    // an index, which EnumTree needs to look up a parent's skip mark.
    std::vector<int> parents; // index of each node's parent, -1 for none
    // Filled by readMap for bitmaps that name a file. The same pair may appear twice, but one name
    // never appears with two different files.
    std::vector<std::pair<std::string, std::string>> images; // bitmap name, file
    ExpInterface exp;

    HostScene() : exp(this) {}

    int EnumTree(ITreeEnumProc *proc) override
    {
        if (!proc) return 0;
        // A nonzero mark means that the children of that node are passed over. One pass is enough
        // because a parent always has a lower index than its children.
        std::vector<char> skip(nodes.size(), 0);
        for (size_t i = 0; i < nodes.size(); ++i) {
            // A skipped node marks itself in turn, so the skip reaches the whole subtree. If node
            // 0 answers to ignore its children, its child 1 is skipped, and so is 2, the child of
            // 1.
            if (parents[i] >= 0 && skip[(size_t)parents[i]]) {
                skip[i] = 1;
                continue;
            }
            // Nodes are visited in file order, not branch by branch. A parent comes before its
            // children, but other nodes may lie between them.
            int answer = proc->callback(nodes[i].get());
            if (answer == TREE_ABORT) return 1;
            // The node itself has already been visited here; just its descendants are left out.
            if (answer == TREE_IGNORECHILDREN) skip[i] = 2;
        }
        return 0;
    }
    TimeValue GetTime() override { return current; }
    Interval GetAnimRange() override { return Interval(start, end); }
};

namespace {

// The scene whose timing and images are set up in the host. It isn't owned, and hostSceneRelease
// clears it before deleting that scene.
HostScene *currentScene = nullptr;

// ---------------------------------------------------------------- reading

// What a reading step needs to report a refusal.
struct Reader {
    std::string source;
    std::string baseDir;
    // Refers to the caller's string, so a Reader must not outlive the call that made it.
    std::string &error;
    double scale = 1.0; // multiplies positions: vertices and the moves of keys

    void scaled(float *p, int n) const
    {
        // A scale of 1 leaves the values exactly as read. Rotations, scales and the first three
        // rows of a matrix are never passed here, since they don't depend on the unit of length.
        if (scale == 1.0) return;
        for (int i = 0; i < n; ++i) p[i] = narrow((double)p[i] * scale);
    }

    // Returns false in every case, so that a reading step can report and leave with one "return
    // r.fail(...)". The message names the source, then the place, which is left out for the top
    // level.
    bool fail(const std::string &path, const std::string &message)
    {
        error = source + ": " + (path.empty() ? "" : path + ": ") + message;
        return false;
    }
};

std::string at(const std::string &path, size_t i)
{
    // Together with dot this builds the place names in error messages, such as
    // "nodes[2].mesh.verts[7]".
    return path + "[" + std::to_string(i) + "]";
}

std::string dot(const std::string &path, const char *member)
{
    // The top level has an empty path, and its members are named without a leading dot.
    return path.empty() ? std::string(member) : path + "." + member;
}

const char *typeName(const json &v)
{
    return v.type_name();
}

bool expectObject(Reader &r, const json &v, const std::string &path,
                  std::initializer_list<const char *> allowed)
{
    // Must come before other steps look up members in v, since it is the check that v is an object
    // at all.
    if (!v.is_object())
        return r.fail(path, std::string("must be an object (is ") + typeName(v) + ")");
    // Unknown members are refused, so a misspelt name is reported instead of leaving a default in
    // place unnoticed. A new member of the format has to be added to the list its reader passes
    // here.
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool known = false;
        for (const char *name : allowed)
            if (it.key() == name) known = true;
        if (!known) return r.fail(dot(path, it.key().c_str()), "unknown member");
    }
    return true;
}

// The member, or null when absent.
const json *member(const json &object, const char *name)
{
    auto it = object.find(name);
    // The pointer leads into the document, which hostSceneParse keeps until reading is done.
    return it == object.end() ? nullptr : &*it;
}

bool readFloat(Reader &r, const json &v, const std::string &path, float &out)
{
    if (v.is_number()) {
        // 1e300 is a valid number in the text and is accepted here as infinity.
        out = narrow(v.get<double>()); // beyond single precision: infinite
        return true;
    }
    // JSON has no way to write infinities and NaN as numbers, so they are spelt as strings. The
    // spelling has to match exactly, lower case included.
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        if (s == "inf") out = std::numeric_limits<float>::infinity();
        else if (s == "-inf") out = -std::numeric_limits<float>::infinity();
        else if (s == "nan") out = std::numeric_limits<float>::quiet_NaN();
        else return r.fail(path, "must be a number, \"inf\", \"-inf\" or \"nan\" (is \"" + s + "\")");
        return true;
    }
    return r.fail(path, std::string("must be a number (is ") + typeName(v) + ")");
}

bool readInt(Reader &r, const json &v, const std::string &path, long long low, long long high,
             long long &out)
{
    // Non-negative numbers are checked while still unsigned. Cast first, 18446744073709551615
    // would become -1 and pass for a valid tick.
    if (v.is_number_unsigned()) {
        unsigned long long u = v.get<unsigned long long>();
        if (u > (unsigned long long)high)
            return r.fail(path, std::to_string(u) + " is out of range (" + std::to_string(low) +
                                    " to " + std::to_string(high) + ")");
        out = (long long)u;
    } else if (v.is_number_integer()) {
        out = v.get<long long>();
    } else {
        // A number written with a fraction or an exponent is refused here even when its value is
        // whole: 5.0 is stored as floating point.
        return r.fail(path, std::string("must be a whole number (is ") + typeName(v) + ")");
    }
    if (out < low || out > high)
        return r.fail(path, std::to_string(out) + " is out of range (" + std::to_string(low) +
                                " to " + std::to_string(high) + ")");
    return true;
}

bool readTick(Reader &r, const json &v, const std::string &path, TimeValue &out)
{
    // The limits passed below are those of TimeValue itself, so the cast after them loses nothing.
    long long x;
    if (!readInt(r, v, path, std::numeric_limits<TimeValue>::min(),
                 std::numeric_limits<TimeValue>::max(), x))
        return false;
    out = (TimeValue)x;
    return true;
}

bool readBool(Reader &r, const json &v, const std::string &path, bool &out)
{
    if (v.is_boolean()) {
        out = v.get<bool>();
        return true;
    }
    // 0 and 1 are accepted as integers; 1.0 is not, nor is a string such as "true".
    if (v.is_number_integer() && (v.get<long long>() == 0 || v.get<long long>() == 1)) {
        out = v.get<long long>() == 1;
        return true;
    }
    return r.fail(path, std::string("must be true, false, 1 or 0 (is ") + v.dump() + ")");
}

bool readString(Reader &r, const json &v, const std::string &path, std::string &out)
{
    if (!v.is_string()) return r.fail(path, std::string("must be a string (is ") + typeName(v) + ")");
    out = v.get<std::string>();
    return true;
}

// An array of exactly n floats (or, with nOptional, n - 1 of them).
bool readFloats(Reader &r, const json &v, const std::string &path, size_t n, float *out,
                bool lastOptional = false)
{
    // With lastOptional a shorter array is accepted and the last element of out is not written.
    // The caller has to set it beforehand, as readMesh does with the third texture coordinate.
    if (!v.is_array() || !(v.size() == n || (lastOptional && v.size() == n - 1))) {
        std::string want = std::to_string(n) + " numbers";
        if (lastOptional) want = std::to_string(n - 1) + " or " + want;
        return r.fail(path, "must be an array of " + want);
    }
    // A bad element stops the loop with the earlier ones already written to out. That does no
    // harm, because a failure makes hostSceneParse drop the whole scene.
    for (size_t i = 0; i < v.size(); ++i)
        if (!readFloat(r, v[i], at(path, i), out[i])) return false;
    return true;
}

// An index into a table of count entries, or null (-1) when nullable.
bool readIndex(Reader &r, const json &v, const std::string &path, size_t count, const char *what,
               const char *plural, bool nullable, long long &out)
{
    // -1 stands for "none" in the result, which no real index can be. Without nullable, a null
    // falls through to the type error.
    if (nullable && v.is_null()) {
        out = -1;
        return true;
    }
    if (!v.is_number_integer())
        return r.fail(path, std::string("must be a ") + what + " index" + (nullable ? " or null" : "") +
                                " (is " + typeName(v) + ")");
    // The sign is tested first because a negative number read as unsigned would wrap to a huge
    // one.
    bool negative = !v.is_number_unsigned() && v.get<long long>() < 0;
    unsigned long long i = negative ? 0 : v.get<unsigned long long>();
    // Valid indices run from 0 to count - 1, so with an empty table every index is refused.
    if (negative || i >= count)
        return r.fail(path, std::string(what) + " index " + v.dump() + " is out of range (" +
                                std::to_string(count) + " " + (count == 1 ? what : plural) + ")");
    out = (long long)i;
    return true;
}

bool readTime(Reader &r, const json &v, HostScene &scene)
{
    const std::string path = "time";
    if (!expectObject(r, v, path, {"current", "start", "end", "ticksPerFrame", "frameRate"}))
        return false;
    if (const json *m = member(v, "current"))
        if (!readTick(r, *m, dot(path, "current"), scene.current)) return false;
    if (const json *m = member(v, "start"))
        if (!readTick(r, *m, dot(path, "start"), scene.start)) return false;
    if (const json *m = member(v, "end"))
        if (!readTick(r, *m, dot(path, "end"), scene.end)) return false;
    // The full int range is allowed in readInt so that zero and negative values reach the plainer
    // message below. ticksPerFrame must be positive because the frame count divides by it.
    long long x;
    if (const json *m = member(v, "ticksPerFrame")) {
        if (!readInt(r, *m, dot(path, "ticksPerFrame"), std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max(), x))
            return false;
        if (x <= 0)
            return r.fail(dot(path, "ticksPerFrame"), "must be more than 0 (is " + std::to_string(x) + ")");
        scene.ticksPerFrame = (int)x;
    }
    if (const json *m = member(v, "frameRate")) {
        if (!readInt(r, *m, dot(path, "frameRate"), std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max(), x))
            return false;
        if (x <= 0)
            return r.fail(dot(path, "frameRate"), "must be more than 0 (is " + std::to_string(x) + ")");
        scene.frameRate = (int)x;
    }
    // Compared after both ends are read, since either may be left at its default. A "start" of 100
    // with no "end" is refused, because the end is still 0.
    if (scene.end < scene.start)
        return r.fail(dot(path, "end"), std::to_string(scene.end) + " is before the start " +
                                            std::to_string(scene.start));
    // The exporter samples every frame of the range, so a range of billions
    // of frames would run for hours and write as many lines per object.
    long long frames = ((long long)scene.end - scene.start) / scene.ticksPerFrame + 1;
    // Both ends of the range count as frames: 0 to 4800 at 160 ticks gives 30 + 1 = 31. The count
    // is made in long long, since the span of two int ticks may not fit an int.
    if (frames > kHostMaxFrames)
        return r.fail(path, "the animation range " + std::to_string(scene.start) + " to " +
                                std::to_string(scene.end) + " at " + std::to_string(scene.ticksPerFrame) +
                                (scene.ticksPerFrame == 1 ? " tick" : " ticks") + " per frame is " +
                                std::to_string(frames) + " frames, more than " +
                                std::to_string(kHostMaxFrames));
    return true;
}

bool readMap(Reader &r, const json &v, const std::string &path, HostScene &scene, Texmap *&out)
{
    // Cleared first, so a null map in the file leaves the material without one.
    out = nullptr;
    if (v.is_null()) return true;
    if (!v.is_object()) return r.fail(path, std::string("must be an object or null (is ") + typeName(v) + ")");
    // The kind is read before the members are checked, because it decides which members are
    // allowed.
    const json *kind = member(v, "kind");
    if (!kind) return r.fail(dot(path, "kind"), "is required");
    std::string k;
    if (!readString(r, *kind, dot(path, "kind"), k)) return false;
    if (k == "other") {
        if (!expectObject(r, v, path, {"kind"})) return false;
        scene.maps.push_back(std::make_unique<OtherTexmap>());
        out = scene.maps.back().get();
        return true;
    }
    if (k != "bitmap") return r.fail(dot(path, "kind"), "must be \"bitmap\" or \"other\" (is \"" + k + "\")");
    if (!expectObject(r, v, path, {"kind", "name", "file", "startTime", "playbackRate", "crop",
                                   "tiling", "offset", "angle"}))
        return false;
    // Held here until it is complete. If a later member is refused, the map is freed with this
    // pointer and never reaches the scene.
    auto tex = std::make_unique<SceneBitmapTex>();
    const json *name = member(v, "name");
    if (!name) return r.fail(dot(path, "name"), "is required");
    if (!readString(r, *name, dot(path, "name"), tex->mapName)) return false;
    // Optional: a bitmap without a file keeps its name but adds nothing to the images.
    if (const json *m = member(v, "file")) {
        std::string file;
        if (!readString(r, *m, dot(path, "file"), file)) return false;
        std::string resolved = hostResolvePath(r.baseDir, file);
        // Images are looked up by bitmap name, so a second file under the same name could never be
        // found. Repeating the same file is allowed. Paths are compared as resolved text, so two
        // spellings of one file count as different.
        for (const auto &image : scene.images)
            if (image.first == tex->mapName && image.second != resolved)
                return r.fail(dot(path, "file"), "the bitmap " + tex->mapName +
                                                     " already reads another file (" + image.second + ")");
        scene.images.emplace_back(tex->mapName, resolved);
    }
    if (const json *m = member(v, "startTime"))
        if (!readTick(r, *m, dot(path, "startTime"), tex->startTime)) return false;
    if (const json *m = member(v, "playbackRate"))
        if (!readFloat(r, *m, dot(path, "playbackRate"), tex->playbackRate)) return false;
    if (const json *m = member(v, "crop"))
        if (!readFloats(r, *m, dot(path, "crop"), 4, tex->block.clip)) return false;
    // Shared by tiling and offset. readFloats fills both elements whenever it succeeds, so nothing
    // is read unset.
    float pair[2];
    if (const json *m = member(v, "tiling")) {
        if (!readFloats(r, *m, dot(path, "tiling"), 2, pair)) return false;
        tex->uvGen.uScl = pair[0];
        tex->uvGen.vScl = pair[1];
    }
    if (const json *m = member(v, "offset")) {
        if (!readFloats(r, *m, dot(path, "offset"), 2, pair)) return false;
        tex->uvGen.uOffs = pair[0];
        tex->uvGen.vOffs = pair[1];
    }
    if (const json *m = member(v, "angle"))
        if (!readFloat(r, *m, dot(path, "angle"), tex->uvGen.ang)) return false;
    // Taken before the move: the object stays where it is on the heap when its ownership passes to
    // the scene.
    out = tex.get();
    scene.maps.push_back(std::move(tex));
    return true;
}

// First pass: every material made, so that multi materials can refer to any.
bool makeMaterial(Reader &r, const json &v, const std::string &path, HostScene &scene)
{
    if (!v.is_object()) return r.fail(path, std::string("must be an object (is ") + typeName(v) + ")");
    const json *kind = member(v, "kind");
    if (!kind) return r.fail(dot(path, "kind"), "is required");
    std::string k, name;
    if (!readString(r, *kind, dot(path, "kind"), k)) return false;
    if (const json *m = member(v, "name"))
        if (!readString(r, *m, dot(path, "name"), name)) return false;
    // Each branch that succeeds adds exactly one material, whatever its kind. Indices in
    // scene.materials therefore match those in the file, which linkMaterial and readNode count on.
    if (k == "standard") {
        if (!expectObject(r, v, path, {"kind", "name", "opacity", "twoSided", "diffuseMapOn",
                                       "opacityMapOn", "map"}))
            return false;
        auto mat = std::make_unique<SceneStdMat>();
        mat->name = name;
        if (const json *m = member(v, "opacity"))
            if (!readFloat(r, *m, dot(path, "opacity"), mat->opacity)) return false;
        if (const json *m = member(v, "twoSided"))
            if (!readBool(r, *m, dot(path, "twoSided"), mat->twoSided)) return false;
        if (const json *m = member(v, "diffuseMapOn"))
            if (!readBool(r, *m, dot(path, "diffuseMapOn"), mat->diffuseOn)) return false;
        if (const json *m = member(v, "opacityMapOn"))
            if (!readBool(r, *m, dot(path, "opacityMapOn"), mat->opacityOn)) return false;
        if (const json *m = member(v, "map"))
            if (!readMap(r, *m, dot(path, "map"), scene, mat->map)) return false;
        scene.materials.push_back(std::move(mat));
    } else if (k == "multi") {
        if (!expectObject(r, v, path, {"kind", "name", "subMaterials"})) return false;
        const json *subs = member(v, "subMaterials");
        // The presence and type of the list are settled here, since linkMaterial reads it without
        // checking again. Its entries are left for that pass.
        if (!subs) return r.fail(dot(path, "subMaterials"), "is required");
        if (!subs->is_array()) return r.fail(dot(path, "subMaterials"), "must be an array");
        auto mat = std::make_unique<SceneMultiMtl>();
        mat->name = name;
        scene.materials.push_back(std::move(mat));
    } else if (k == "other") {
        if (!expectObject(r, v, path, {"kind", "name"})) return false;
        auto mat = std::make_unique<OtherMtl>();
        mat->name = name;
        scene.materials.push_back(std::move(mat));
    } else {
        return r.fail(dot(path, "kind"), "must be \"standard\", \"multi\" or \"other\" (is \"" + k + "\")");
    }
    return true;
}

// Second pass: the slots of multi materials.
bool linkMaterial(Reader &r, const json &v, const std::string &path, HostScene &scene, size_t index)
{
    // Finds the multi materials by the type that was made, so the kind needn't be read from the
    // file again.
    SceneMultiMtl *multi = dynamic_cast<SceneMultiMtl *>(scene.materials[index].get());
    if (!multi) return true;
    // The member is certain to exist: makeMaterial refused any multi material without it.
    const json &subs = v["subMaterials"];
    for (size_t i = 0; i < subs.size(); ++i) {
        long long sub;
        // The table already has its full size, so a slot may name a material listed after this
        // one.
        if (!readIndex(r, subs[i], at(dot(path, "subMaterials"), i), scene.materials.size(), "material",
                       "materials", true, sub))
            return false;
        // A null entry is kept as an empty slot. Dropping it would shift the later slots and
        // change which material their numbers select.
        multi->slots.push_back(sub < 0 ? nullptr : scene.materials[(size_t)sub].get());
    }
    return true;
}

bool readKey(Reader &r, const json &v, const std::string &path, Key &key, bool &matrixForm)
{
    // Members left out keep the defaults of Key, so key must be freshly made when it comes in.
    if (!expectObject(r, v, path, {"tick", "position", "rotation", "scale", "matrix"})) return false;
    if (const json *m = member(v, "tick"))
        if (!readTick(r, *m, dot(path, "tick"), key.tick)) return false;
    const json *matrix = member(v, "matrix");
    // Set before the values are read, and decides how the twelve slots are to be understood from
    // here on.
    matrixForm = matrix != nullptr;
    if (matrix) {
        // The two forms share the same slots, so accepting both would let one overwrite the other.
        if (member(v, "position") || member(v, "rotation") || member(v, "scale"))
            return r.fail(path, "a key has either a matrix or position, rotation and scale");
        if (!matrix->is_array() || matrix->size() != 4)
            return r.fail(dot(path, "matrix"), "must be an array of four rows");
        for (size_t i = 0; i < 4; ++i)
            if (!readFloats(r, (*matrix)[i], at(dot(path, "matrix"), i), 3, key.values + 3 * i))
                return false;
        // Only the fourth row is a position. The first three hold turn and scale and stay as they
        // are.
        r.scaled(key.values + 9, 3);
        return true;
    }
    if (const json *m = member(v, "position")) {
        if (!readFloats(r, *m, dot(path, "position"), 3, key.values)) return false;
        r.scaled(key.values, 3);
    }
    if (const json *m = member(v, "rotation"))
        if (!readFloats(r, *m, dot(path, "rotation"), 3, key.values + 3)) return false;
    if (const json *m = member(v, "scale"))
        if (!readFloats(r, *m, dot(path, "scale"), 3, key.values + 6)) return false;
    return true;
}

bool readTrack(Reader &r, const json &v, const std::string &path, Track &track)
{
    // Set even when reading fails below; the node is then thrown away.
    track.present = true;
    // A single key stands for a constant transform. Its tick has no effect, since keyAt returns
    // the sole key for any time.
    if (v.is_object()) {
        Key key;
        if (!readKey(r, v, path, key, track.matrixForm)) return false;
        track.keys.push_back(key);
        return true;
    }
    if (!v.is_array() || v.empty())
        return r.fail(path, "must be a key or a non-empty array of keys");
    for (size_t i = 0; i < v.size(); ++i) {
        Key key;
        // Read into a local first, so it can be compared with the form of the track so far. The
        // first key sets that form.
        bool matrixForm = false;
        if (!readKey(r, v[i], at(path, i), key, matrixForm)) return false;
        if (i > 0 && matrixForm != track.matrixForm)
            return r.fail(at(path, i), "all keys of a track must be of the same form");
        // Equal ticks are refused as well as falling ones. Two keys on one tick would make keyAt
        // divide by zero or hide one of them.
        if (i > 0 && key.tick <= track.keys.back().tick)
            return r.fail(dot(at(path, i), "tick"), std::to_string(key.tick) +
                                                        " is not after the key before (" +
                                                        std::to_string(track.keys.back().tick) + ")");
        track.matrixForm = matrixForm;
        track.keys.push_back(key);
    }
    return true;
}

bool readVertexIndices(Reader &r, const json &v, const std::string &path, size_t count,
                       const char *what, const char *plural, DWORD out[3])
{
    if (!v.is_array() || v.size() != 3) return r.fail(path, "must be an array of three indices");
    for (size_t c = 0; c < 3; ++c) {
        long long i;
        // Null is not allowed here, so the index is never -1 and the cast to DWORD keeps its
        // value.
        if (!readIndex(r, v[c], at(path, c), count, what, plural, false, i)) return false;
        out[c] = (DWORD)i;
    }
    return true;
}

// Fills the mesh in the order vertices, faces, texture vertices, texture faces. Indices are
// checked against the lengths in the file, so no face can refer to a missing vertex.
bool readMesh(Reader &r, const json &v, const std::string &path, TriObject &tri)
{
    if (!expectObject(r, v, path, {"verts", "faces", "tverts", "tvfaces"})) return false;
    Mesh &mesh = tri.mesh;
    // Stands in for a missing list. The pointers below may refer to it, so it has to live to the
    // end of the function.
    const json none = json::array();
    const json *verts = member(v, "verts");
    const json *faces = member(v, "faces");
    const json *tverts = member(v, "tverts");
    const json *tvfaces = member(v, "tvfaces");
    // tvfaces gets no such default, because whether it was given at all matters further down.
    if (!verts) verts = &none;
    if (!faces) faces = &none;
    if (!tverts) tverts = &none;
    if (!verts->is_array()) return r.fail(dot(path, "verts"), "must be an array");
    if (!faces->is_array()) return r.fail(dot(path, "faces"), "must be an array");
    if (!tverts->is_array()) return r.fail(dot(path, "tverts"), "must be an array");
    // 16777216 entries pass and one more is refused. Checking before the sizes are set keeps the
    // casts to int in range and avoids a huge allocation.
    const size_t limit = 1u << 24;
    if (verts->size() > limit || faces->size() > limit || tverts->size() > limit)
        return r.fail(path, "more than 16777216 vertices, faces or texture vertices");

    // The array has to be sized before its elements are written. Positions are scaled one vertex
    // at a time as they are read.
    mesh.setNumVerts((int)verts->size());
    for (size_t i = 0; i < verts->size(); ++i) {
        float p[3];
        if (!readFloats(r, (*verts)[i], at(dot(path, "verts"), i), 3, p)) return false;
        r.scaled(p, 3);
        mesh.verts[i] = Point3(p[0], p[1], p[2]);
    }
    mesh.setNumFaces((int)faces->size());
    for (size_t i = 0; i < faces->size(); ++i) {
        const json &f = (*faces)[i];
        std::string fp = at(dot(path, "faces"), i);
        Face &face = mesh.faces[i];
        // Starts with all three edges visible. The short form, a bare array of indices, keeps
        // that, while the long form may switch edges off one by one.
        face.flags = EDGE_ALL;
        if (f.is_array()) {
            if (!readVertexIndices(r, f, fp, verts->size(), "vertex", "vertices", face.v)) return false;
            // The short form has nothing more to read: visibility, material number and smoothing
            // group keep the values the face already has.
            continue;
        }
        if (!expectObject(r, f, fp, {"v", "edges", "hidden", "matId", "smGroup"})) return false;
        const json *fv = member(f, "v");
        if (!fv) return r.fail(dot(fp, "v"), "is required");
        if (!readVertexIndices(r, *fv, dot(fp, "v"), verts->size(), "vertex", "vertices", face.v)) return false;
        if (const json *e = member(f, "edges")) {
            if (!e->is_array() || e->size() != 3)
                return r.fail(dot(fp, "edges"), "must be an array of three switches");
            for (size_t c = 0; c < 3; ++c) {
                bool visible;
                if (!readBool(r, (*e)[c], at(dot(fp, "edges"), c), visible)) return false;
                // Edge c is set on top of the default above, so the flags must be given before
                // this loop runs.
                face.setEdgeVis((int)c, visible ? TRUE : FALSE);
            }
        }
        if (const json *h = member(f, "hidden")) {
            bool hidden;
            if (!readBool(r, *h, dot(fp, "hidden"), hidden)) return false;
            face.SetHide(hidden ? TRUE : FALSE);
        }
        long long x;
        if (const json *m = member(f, "matId")) {
            if (!readInt(r, *m, dot(fp, "matId"), 0, 65535, x)) return false;
            face.setMatID((MtlID)x);
        }
        if (const json *m = member(f, "smGroup")) {
            // The upper limit is the largest 32-bit value, so a group mask with the top bit set is
            // accepted. It needs the long long suffix to stay positive.
            if (!readInt(r, *m, dot(fp, "smGroup"), 0, 0xFFFFFFFFll, x)) return false;
            face.smGroup = (DWORD)x;
        }
    }
    // An empty list counts the same as none. Texture faces are then refused unless they are empty
    // too, since they would have nothing to point at.
    if (tverts->empty()) {
        if (tvfaces && !(tvfaces->is_array() && tvfaces->empty()))
            return r.fail(dot(path, "tvfaces"), "given without texture vertices");
        return true;
    }
    mesh.setNumTVerts((int)tverts->size());
    for (size_t i = 0; i < tverts->size(); ++i) {
        // Zeroed for each vertex, because two numbers are enough in the file and the third is then
        // left as set here.
        float uvw[3] = {0, 0, 0};
        if (!readFloats(r, (*tverts)[i], at(dot(path, "tverts"), i), 3, uvw, true)) return false;
        mesh.tVerts[i] = UVVert(uvw[0], uvw[1], uvw[2]);
    }
    if (!tvfaces) return r.fail(dot(path, "tvfaces"), "is required with texture vertices");
    // Texture face i belongs to face i, so both lists need the same length. The texture indices
    // themselves may differ from the vertex indices and are checked against the texture vertices.
    if (!tvfaces->is_array() || tvfaces->size() != faces->size())
        return r.fail(dot(path, "tvfaces"), "must be an array of one texture face per face (" +
                                                std::to_string(faces->size()) + ")");
    for (size_t i = 0; i < tvfaces->size(); ++i)
        if (!readVertexIndices(r, (*tvfaces)[i], at(dot(path, "tvfaces"), i), tverts->size(),
                               "texture vertex", "texture vertices", mesh.tvFace[i].t))
            return false;
    return true;
}

bool readNode(Reader &r, const json &v, const std::string &path, HostScene &scene, size_t index)
{
    if (!expectObject(r, v, path, {"name", "kind", "parent", "material", "userProps", "transform",
                                   "offset", "mesh"}))
        return false;
    // The node joins the scene in the last lines, when everything about it has been accepted.
    auto node = std::make_unique<SceneNode>();
    if (const json *m = member(v, "name"))
        if (!readString(r, *m, dot(path, "name"), node->name)) return false;
    const json *kind = member(v, "kind");
    if (!kind) return r.fail(dot(path, "kind"), "is required");
    std::string k;
    if (!readString(r, *kind, dot(path, "kind"), k)) return false;
    const json *mesh = member(v, "mesh");
    // The mesh member and the kind have to agree: required for a mesh node, refused for the
    // others.
    if (k == "mesh") {
        if (!mesh) return r.fail(dot(path, "mesh"), "is required for a mesh node");
        auto tri = std::make_unique<TriObject>();
        if (!readMesh(r, *mesh, dot(path, "mesh"), *tri)) return false;
        node->object = std::move(tri);
    } else {
        if (mesh) return r.fail(dot(path, "mesh"), "is only for a mesh node");
        // The second number of the class ID tells the unmeshable object, camera and light apart;
        // the helper has a class of its own.
        if (k == "helper") node->object = std::make_unique<PlainObject>(HELPER_CLASS_ID, Class_ID(DUMMY_CLASS_ID, 0));
        else if (k == "unmeshable")
            node->object = std::make_unique<PlainObject>(GEOMOBJECT_CLASS_ID, Class_ID(OTHER_KIND_CLASS_ID, 1));
        else if (k == "camera")
            node->object = std::make_unique<PlainObject>(CAMERA_CLASS_ID, Class_ID(OTHER_KIND_CLASS_ID, 2));
        else if (k == "light")
            node->object = std::make_unique<PlainObject>(LIGHT_CLASS_ID, Class_ID(OTHER_KIND_CLASS_ID, 3));
        else
            return r.fail(dot(path, "kind"), "must be \"mesh\", \"helper\", \"unmeshable\", \"camera\" or "
                                             "\"light\" (is \"" + k + "\")");
    }
    // Without a parent, or with null, the node is a root: the pointer stays null and the index -1.
    int parent = -1;
    if (const json *m = member(v, "parent")) {
        if (!m->is_null()) {
            long long p;
            if (!m->is_number_integer())
                return r.fail(dot(path, "parent"), std::string("must be a node index or null (is ") +
                                                       typeName(*m) + ")");
            bool negative = !m->is_number_unsigned() && m->get<long long>() < 0;
            // index is also the number of nodes made so far, so node 2 may name 0 or 1. This keeps
            // the lookup below in range, excludes a node being its own parent, and gives EnumTree
            // its order.
            if (negative || m->get<unsigned long long>() >= index)
                return r.fail(dot(path, "parent"), m->dump() + " is not an earlier node (" +
                                                       std::to_string(index) + " before this one)");
            p = m->get<long long>();
            parent = (int)p;
            node->parent = scene.nodes[(size_t)p].get();
        }
    }
    if (const json *m = member(v, "material")) {
        long long mi;
        if (!readIndex(r, *m, dot(path, "material"), scene.materials.size(), "material", "materials", true, mi))
            return false;
        // Valid for good, because the material table is complete before the first node is read.
        node->mtl = mi < 0 ? nullptr : scene.materials[(size_t)mi].get();
    }
    if (const json *m = member(v, "userProps"))
        if (!readString(r, *m, dot(path, "userProps"), node->userProps)) return false;
    if (const json *m = member(v, "transform"))
        if (!readTrack(r, *m, dot(path, "transform"), node->transform)) return false;
    if (const json *m = member(v, "offset"))
        if (!readTrack(r, *m, dot(path, "offset"), node->offset)) return false;
    // Pushed as a pair. EnumTree reads parents[i] for each node, so the two lists must never
    // differ in length.
    scene.nodes.push_back(std::move(node));
    scene.parents.push_back(parent);
    return true;
}

bool readScene(Reader &r, const json &doc, HostScene &scene)
{
    // Checks the top level, whose path is empty. All three members are optional, so an empty
    // object is a valid scene without nodes.
    if (!expectObject(r, doc, "", {"time", "materials", "nodes"})) return false;
    if (const json *m = member(doc, "time"))
        if (!readTime(r, *m, scene)) return false;
    if (const json *m = member(doc, "materials")) {
        if (!m->is_array()) return r.fail("materials", "must be an array");
        // Two loops, not one: linking needs the finished table. Materials as a whole come before
        // nodes, because nodes refer to them by index.
        for (size_t i = 0; i < m->size(); ++i)
            if (!makeMaterial(r, (*m)[i], at("materials", i), scene)) return false;
        for (size_t i = 0; i < m->size(); ++i)
            if (!linkMaterial(r, (*m)[i], at("materials", i), scene, i)) return false;
    }
    if (const json *m = member(doc, "nodes")) {
        if (!m->is_array()) return r.fail("nodes", "must be an array");
        for (size_t i = 0; i < m->size(); ++i)
            if (!readNode(r, (*m)[i], at("nodes", i), scene, i)) return false;
    }
    return true;
}

} // namespace

// Returns a scene the caller has to give back to hostSceneRelease, or null with the reason in
// error. On success the new scene also becomes the current one. On failure the current scene stays
// as it was.
HostScene *hostSceneParse(const char *text, size_t length, const char *baseDir, const char *source,
                          std::string &error, double scale)
{
    error.clear();
    std::string name = source && *source ? source : "scene";
    json doc;
    try {
        // A null text is read as an empty one, which is not valid JSON and ends in the error
        // below.
        doc = json::parse(text ? text : "", (text ? text : "") + (text ? length : 0));
    } catch (const json::exception &e) {
        // The library's own text says where: "parse error at line 3, column 5: ...".
        error = name + ": not a JSON text: " + e.what();
        return nullptr;
    }
    // Owned here while being filled, so a refusal half way frees what was built.
    auto scene = std::make_unique<HostScene>();
    Reader reader{name, baseDir ? baseDir : "", error, scale};
    if (!readScene(reader, doc, *scene)) return nullptr;
    HostScene *made = scene.release();
    hostSceneMakeCurrent(made);
    return made;
}

// True when the file name ends in ".json" (any letter case).
static bool isDescriptionFile(const char *path)
{
    // Looks at the last five characters. A name shorter than that can't match and would make the
    // pointer run off the front.
    size_t n = strlen(path);
    return n >= 5 && strcasecmp(path + n - 5, ".json") == 0;
}

HostScene *hostSceneLoad(const char *path, std::string &error, double scale)
{
    if (!path) {
        error = "no scene file named";
        return nullptr;
    }
    std::string dir = path;
#ifdef _WIN32
    // A path typed on Windows may separate its folders with either.
    size_t slash = dir.find_last_of("/\\");
#else
    size_t slash = dir.find_last_of('/');
#endif
    // The folder against which bitmap files are resolved. "a/b.json" gives "a", "/b.json" gives
    // "/" so that the root isn't lost, and a bare "b.json" gives an empty folder.
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash == 0 ? 1 : slash);
    if (!isDescriptionFile(path)) {
        std::string description;
        // Other formats are first turned into a description text, then read by the same parser, so
        // the same checks apply to both.
        if (!hostImportDescribe(path, scale, description, error)) return nullptr;
        // The description already has the positions scaled.
        return hostSceneParse(description.data(), description.size(), dir.c_str(), path, error);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(path) + ": cannot be read: " + strerror(errno);
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Tells a read that broke off from one that ended normally. An empty file gets past this and
    // is refused by the parser.
    if (in.bad()) {
        error = std::string(path) + ": cannot be read";
        return nullptr;
    }
    std::string all = text.str();
    // Noted once the file has been read in full, before it is known whether the text makes a valid
    // scene.
    hostNoteFileRead(path);
    return hostSceneParse(all.data(), all.size(), dir.c_str(), path, error, scale);
}

void hostSceneRelease(HostScene *scene)
{
    if (!scene) return;
    // Timing and images belong to the current scene, so they are reset just when that one goes.
    // Releasing another scene leaves them alone. The timing goes back to the values a new
    // HostScene starts with.
    if (scene == currentScene) {
        currentScene = nullptr;
        hostSetTiming(160, 30);
        bmmClearImages();
    }
    delete scene;
}

void hostSceneMakeCurrent(HostScene *scene)
{
    // Null changes nothing; it doesn't clear the current scene.
    if (!scene) return;
    currentScene = scene;
    hostSetTiming(scene->ticksPerFrame, scene->frameRate);
    // The images of the scene before are removed first, so that a bitmap name used by both doesn't
    // lead to the old file.
    bmmClearImages();
    for (const auto &image : scene->images) bmmRegisterImage(image.first.c_str(), image.second.c_str());
}

std::string hostSceneImageFile(HostScene *scene, const std::string &mapName)
{
    // Gives the file by exact bitmap name, or an empty string for a null scene, an unknown name or
    // a bitmap that names no file.
    if (scene)
        for (const auto &image : scene->images)
            if (image.first == mapName) return image.second;
    return "";
}

Interface *hostSceneInterface(HostScene *scene)
{
    // The conversion to the base class may shift the address, but a null pointer stays null.
    return scene;
}

ExpInterface *hostSceneExpInterface(HostScene *scene)
{
    // Points at a member of the scene and ends with it. Null is tested here because the address of
    // a member of a null scene would not be null.
    return scene ? &scene->exp : nullptr;
}

// The user properties text without its ANIM_TYPE lines; removed tells
// whether there were any.
static std::string withoutAnimType(const std::string &props, bool &removed)
{
    // removed is only ever set to true, so the caller has to start it at false.
    std::istringstream lines(props);
    std::string line, kept;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        // Matches as GetUserPropString does, ignoring letter case and blanks around the key. "a =
        // 1" followed by "anim_type = x" leaves "a = 1" with its newline.
        if (eq != std::string::npos && strcasecmp(trimmed(line.substr(0, eq)).c_str(), "ANIM_TYPE") == 0) {
            removed = true;
            continue;
        }
        // Ends each kept line with a newline, also a last line that had none. The caller keeps its
        // own text when nothing was removed, so such properties stay unchanged to the byte.
        kept += line + "\n";
    }
    return kept;
}

// Whether the track's keys hold different values.
static bool changes(const Track &track)
{
    if (!track.present) return false;
    // Compares exactly, against the first key. Keys at different ticks with equal values don't
    // count as animation, and a track with no keys never does.
    for (const Key &key : track.keys)
        for (int k = 0; k < 12; ++k)
            if (!(key.values[k] == track.keys.front().values[k])) return true;
    return false;
}

// Rewrites the scene in place so that it carries the chosen kind of animation. The result tells
// whether something was dropped and which node was given the new property. A null scene gives the
// empty result.
HostAnimChange hostSceneChooseAnimation(HostScene *scene, HostAnimChoice choice)
{
    HostAnimChange change;
    if (!scene) return change;
    // Runs for every choice. A line left from the file would otherwise compete with the one added
    // below, and GetUserPropString takes the first it finds.
    for (auto &node : scene->nodes) {
        bool removed = false;
        std::string props = withoutAnimType(node->userProps, removed);
        if (removed) {
            node->userProps = props;
            change.dropped = true;
        }
    }
    // Without animation, each track is frozen to its pose at the start of the range and the range
    // shrinks to that one tick.
    if (choice == HostAnimChoice::None) {
        for (auto &node : scene->nodes)
            for (Track *track : {&node->transform, &node->offset}) {
                if (!track->present || track->keys.empty()) continue;
                // Has to be asked before the keys are replaced, since a track with one key no
                // longer shows whether it moved.
                if (changes(*track)) change.dropped = true;
                // A copy made before assign, as keyAt reads the very keys being replaced. With
                // keys at 0 and 160 and a start of 40, the track keeps the blend a quarter of the
                // way, not the first key.
                Key still = keyAt(*track, scene->start);
                track->keys.assign(1, still);
            }
        if (scene->end != scene->start) change.dropped = true;
        scene->end = scene->start;
        return change;
    }
    // The nodes the exporter collects, in the order it meets them.
    SceneNode *chosen = nullptr, *firstCollected = nullptr;
    for (auto &node : scene->nodes) {
        Object *object = node->object.get();
        if (!object) continue;
        SClass_ID super = object->SuperClassID();
        // Helpers count, and geometry that can become triangles. Cameras, lights and unmeshable
        // objects don't, so a moving camera is never chosen.
        bool collected = (super == GEOMOBJECT_CLASS_ID && object->CanConvertToType(triObjectClassID)) ||
                         super == HELPER_CLASS_ID;
        if (!collected) continue;
        if (!firstCollected) firstCollected = node.get();
        // The first collected node whose own tracks change is taken. A node that moves only
        // because its parent does is not counted as changing.
        if (changes(node->transform) || changes(node->offset)) {
            chosen = node.get();
            break;
        }
    }
    // When nothing moves, the property still goes to the first collected node.
    if (!chosen) chosen = firstCollected;
    // With nothing collected, as in a scene of cameras and lights, no property is written, but a
    // removal made above is still reported.
    if (!chosen) return change;
    std::string &props = chosen->userProps;
    // Closes an unfinished last line first. Otherwise "a = 1" and the new property would run
    // together into a single line with the key "a".
    if (!props.empty() && props.back() != '\n') props += "\n";
    props += choice == HostAnimChoice::Transform ? "ANIM_TYPE = ANIM_TRANSFORM\n" : "ANIM_TYPE = ANIM_FRAMES\n";
    change.node = chosen->name;
    change.given = true;
    return change;
}

bool hostIsAbsolutePath(const std::string &path)
{
#ifdef _WIN32
    // Either slash at the front counts, and so does a colon in second place, as in a path with a
    // drive letter.
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
#else
    return !path.empty() && path[0] == '/';
#endif
}

std::string hostResolvePath(const std::string &baseDir, const std::string &file)
{
    // An empty name stays empty and doesn't turn into the folder itself. An absolute path ignores
    // the folder, and without a folder the name stays relative to the working directory. Otherwise
    // "scenes" and "wood.png" give "scenes/wood.png".
    if (file.empty() || hostIsAbsolutePath(file) || baseDir.empty()) return file;
    return baseDir + "/" + file;
}
