// Imported scenes: the scene Assimp reads, described as a scene description
// (docs/scene-format.md, "Imported scenes", tells the mapping).
#include "hostimport.h"
#include "hostimportinprocess.h"
#include "hostdeps.h"

#include <string>

static HostImportLimits importLimits;

void hostImportSetLimits(const HostImportLimits &limits)
{
    importLimits = limits;
}

HostImportLimits hostImportGetLimits()
{
    return importLimits;
}

static HostUpAxis importUp = HostUpAxis::Auto;

void hostImportSetUpAxis(HostUpAxis up)
{
    importUp = up;
}

HostUpAxis hostImportGetUpAxis()
{
    return importUp;
}

static bool importEmbeddedImages = false;

void hostImportSetEmbeddedImages(bool keep)
{
    importEmbeddedImages = keep;
}

#ifndef CLEAVER_ASSIMP

bool hostImportAvailable()
{
    return false;
}

static bool importUnavailable(const char *source, std::string &error)
{
    error = std::string(source && *source ? source : "scene") +
            ": cannot be imported: this build reads only scene description files (.json); "
            "other scene files need a build with Assimp";
    return false;
}

bool hostImportDescribe(const char *path, double, std::string &, std::string &error)
{
    return importUnavailable(path, error);
}

bool hostImportDescribeMemory(const void *, size_t, const char *, const char *source, double,
                              std::string &, std::string &error)
{
    return importUnavailable(source, error);
}

#else

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#ifdef _WIN32
#include <new>
#include "platform.h"
#include <psapi.h>
#else
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif
#include <chrono>
#include <limits>
#include <array>
#include <map>
#include <vector>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const int kModellerTicksPerSecond = 4800;
const long long kMaxFrames = kHostMaxFrames;

// ---------------------------------------------------------------- numbers

// To single precision as the scene reader keeps it; beyond its range the
// value becomes infinite. Values that are not finite are written as the
// strings the scene format takes for them.
json number(double d)
{
    float f;
    if (std::isnan(d)) return "nan";
    if (d > std::numeric_limits<float>::max()) f = std::numeric_limits<float>::infinity();
    else if (d < -std::numeric_limits<float>::max()) f = -std::numeric_limits<float>::infinity();
    else f = (float)d;
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    return (double)f;
}

// ---------------------------------------------------------------- transforms

// A transform in the modeller's row-vector form, in double: rows 0 to 2 the
// linear part, row 3 the move.
struct Affine {
    double m[4][3];
};

// Assimp's matrices act on column vectors; the modeller's on rows.
Affine fromAssimp(const aiMatrix4x4 &a)
{
    Affine r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a[j][i];
    for (int j = 0; j < 3; ++j) r.m[3][j] = a[j][3];
    return r;
}

// a first, then b.
Affine product(const Affine &a, const Affine &b)
{
    Affine r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = i == 3 ? b.m[3][j] : 0.0;
            for (int k = 0; k < 3; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
struct Quatd {
    double x = 0, y = 0, z = 0, w = 1;
};

// Scale, then turn, then move.
Affine fromParts(const Vec3 &t, Quatd q, const Vec3 &s)
{
    double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 0.0) || !std::isfinite(n)) q = Quatd();
    else q = Quatd{q.x / n, q.y / n, q.z / n, q.w / n};
    // The rotation for column vectors.
    double r[3][3] = {
        {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w), 2 * (q.x * q.z + q.y * q.w)},
        {2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w)},
        {2 * (q.x * q.z - q.y * q.w), 2 * (q.y * q.z + q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y)}};
    const double sc[3] = {s.x, s.y, s.z};
    Affine a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.m[i][j] = sc[i] * r[j][i];
    a.m[3][0] = t.x;
    a.m[3][1] = t.y;
    a.m[3][2] = t.z;
    return a;
}

// How the scene's axes and units become the modeller's: a quarter turn
// about X for scenes that are Y-up, (x, y, z) becoming (x, -z, y), and the
// positions multiplied by scale.
struct Frame {
    bool yUp = false;
    double scale = 1.0;
    bool snapTurns = false; // turns a hair off a quarter turn become quarter turns (FBX)
};

void turnPoint(const Frame &f, double p[3])
{
    if (!f.yUp) return;
    double y = p[1], z = p[2];
    p[1] = -z;
    p[2] = y;
}

// The transform in the modeller's axes: the turn's inverse, the transform,
// the turn (exact: entries only move and change sign), then the move scaled.
Affine present(const Frame &f, const Affine &l)
{
    Affine r = l;
    if (f.yUp) {
        double rows[4][3];
        for (int i = 0; i < 4; ++i) {
            rows[i][0] = l.m[i][0];
            rows[i][1] = l.m[i][1];
            rows[i][2] = l.m[i][2];
            turnPoint(f, rows[i]);
        }
        for (int j = 0; j < 3; ++j) {
            r.m[0][j] = rows[0][j];
            r.m[1][j] = -rows[2][j];
            r.m[2][j] = rows[1][j];
            r.m[3][j] = rows[3][j];
        }
    }
    for (int j = 0; j < 3; ++j) r.m[3][j] *= f.scale;
    return r;
}

// The transform with each of its turns about X, Y and Z (taken apart in
// that order, FBX's usual one) that lies within 1e-5 degree of a whole
// number of quarter turns (as far as single precision tells) made that
// number of quarter turns exactly; the
// transform as it is when none does or when it is sheared. Blender stores
// the turn that stands a Z-up object in an FBX file's Y-up world as
// -90.0000025 degrees, which would put the object's points a hair off the
// whole numbers that it has.
Affine snapQuarterTurns(const Affine &a)
{
    // Row i of the linear part is the scale along i times row i of the turn.
    double s[3], q[3][3];
    for (int i = 0; i < 3; ++i) {
        s[i] = std::sqrt(a.m[i][0] * a.m[i][0] + a.m[i][1] * a.m[i][1] + a.m[i][2] * a.m[i][2]);
        if (!(s[i] > 0) || !std::isfinite(s[i])) return a;
    }
    double det = a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
                 a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
                 a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
    if (det < 0) s[0] = -s[0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q[i][j] = a.m[i][j] / s[i];
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(q[i][0] * q[j][0] + q[i][1] * q[j][1] + q[i][2] * q[j][2]) > 1e-6) return a;
    // The turn for column vectors is R = Rz(c) Ry(b) Rx(a), R[j][i] = q[i][j].
    double sb = std::min(1.0, std::max(-1.0, -q[0][2]));
    double ax, bx = std::asin(sb), cx;
    if (std::fabs(sb) < 1 - 1e-12) {
        ax = std::atan2(q[1][2], q[2][2]);
        cx = std::atan2(q[0][1], q[0][0]);
    } else { // a quarter turn about Y: the turn about Z is taken as none
        ax = std::atan2(-q[2][1], q[1][1]);
        cx = 0;
    }
    // 1e-5 degree, and a step of single precision at a quarter turn in
    // radians: the importer reads the file's degrees and works out the turn
    // in single precision (-89.999995 degrees comes out 1.1e-5 off).
    const double tolerance = 1e-5 * M_PI / 180 + 1.2e-7;
    bool snapped = false;
    auto cosSin = [&snapped, tolerance](double angle, double &c, double &s) {
        double whole = std::round(angle / (M_PI / 2));
        if (std::fabs(angle - whole * (M_PI / 2)) <= tolerance) {
            static const double exact[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            int n = (((int)whole % 4) + 4) % 4;
            c = exact[n][0];
            s = exact[n][1];
            snapped = true;
        } else {
            c = std::cos(angle);
            s = std::sin(angle);
        }
    };
    double ca, sa, cb, cc, sc;
    cosSin(ax, ca, sa);
    cosSin(bx, cb, sb);
    cosSin(cx, cc, sc);
    if (!snapped) return a;
    const double r[3][3] = {{cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sc * sa},
                            {sc * cb, sc * sb * sa + cc * ca, sc * sb * ca - cc * sa},
                            {-sb, cb * sa, cb * ca}};
    Affine out = a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = s[i] * r[j][i];
    return out;
}

json matrixKey(long long tick, const Affine &a)
{
    json rows = json::array();
    for (int i = 0; i < 4; ++i) rows.push_back({number(a.m[i][0]), number(a.m[i][1]), number(a.m[i][2])});
    return {{"tick", tick}, {"matrix", rows}};
}

// ---------------------------------------------------------------- animation

// Keys of one kind of one channel, in frames of the scene's frame rate.
template <typename T> struct Keys {
    std::vector<std::pair<double, T>> keys;
};

// Whether a time in frames is on a frame: within a ten-thousandth of one,
// or, far from time 0, within what a time stored in single precision can
// tell (a few parts in ten million), so that such times meet the frames.
bool onFrame(double f, double &whole)
{
    whole = std::round(f);
    return std::fabs(f - whole) < std::max(1e-4, std::fabs(f) * 3e-7);
}

// A key time in frames; on a frame it is that frame.
double keyFrame(double time, double ticksPerSecond, int frameRate)
{
    double f = ticksPerSecond > 0 ? time / ticksPerSecond * frameRate : time;
    double whole;
    return onFrame(f, whole) ? whole : f;
}

template <typename K, typename T, typename Convert>
Keys<T> readKeys(const K *keys, unsigned count, double tps, int frameRate, Convert convert)
{
    Keys<T> out;
    if (!keys) return out;
    for (unsigned i = 0; i < count; ++i) {
        double f = keyFrame(keys[i].mTime, tps, frameRate);
        if (std::isfinite(f)) out.keys.emplace_back(f, convert(keys[i].mValue));
    }
    std::stable_sort(out.keys.begin(), out.keys.end(),
                     [](const std::pair<double, T> &a, const std::pair<double, T> &b) { return a.first < b.first; });
    return out;
}

Vec3 lerp(const Vec3 &a, const Vec3 &b, double f)
{
    return Vec3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// Spherical interpolation along the shorter arc.
Quatd slerp(const Quatd &a, Quatd b, double f)
{
    double cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (cosom < 0) {
        cosom = -cosom;
        b = Quatd{-b.x, -b.y, -b.z, -b.w};
    }
    double s0 = 1 - f, s1 = f;
    if (cosom < 0.9999) {
        double omega = std::acos(std::min(cosom, 1.0));
        double sinom = std::sin(omega);
        s0 = std::sin((1 - f) * omega) / sinom;
        s1 = std::sin(f * omega) / sinom;
    }
    return Quatd{s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
}

Vec3 blend(const Vec3 &a, const Vec3 &b, double f) { return lerp(a, b, f); }
Quatd blend(const Quatd &a, const Quatd &b, double f) { return slerp(a, b, f); }

// The value at frame: held before the first key and after the last,
// blended between two keys; fallback when there is no key.
template <typename T> T valueAt(const Keys<T> &k, double frame, const T &fallback)
{
    const auto &keys = k.keys;
    if (keys.empty()) return fallback;
    if (frame <= keys.front().first) return keys.front().second;
    if (frame >= keys.back().first) return keys.back().second;
    size_t i = 1;
    while (i < keys.size() && keys[i].first < frame) ++i;
    if (i >= keys.size()) return keys.back().second;
    const auto &a = keys[i - 1], &b = keys[i];
    if (b.first == frame || !(b.first > a.first)) return b.second;
    return blend(a.second, b.second, (frame - a.first) / (b.first - a.first));
}

struct Channel {
    Keys<Vec3> position, scale;
    Keys<Quatd> rotation;
    Vec3 restPosition, restScale{1, 1, 1};
    Quatd restRotation;

    Affine at(double frame) const
    {
        return fromParts(valueAt(position, frame, restPosition), valueAt(rotation, frame, restRotation),
                         valueAt(scale, frame, restScale));
    }
};

// ---------------------------------------------------------------- materials

const aiMaterialProperty *findProperty(const aiMaterial *m, const char *key, unsigned semantic,
                                       unsigned index)
{
    if (!m || !m->mProperties) return nullptr;
    for (unsigned i = 0; i < m->mNumProperties; ++i) {
        const aiMaterialProperty *p = m->mProperties[i];
        if (p && p->mSemantic == semantic && p->mIndex == index && strcmp(p->mKey.C_Str(), key) == 0 &&
            p->mData)
            return p;
    }
    return nullptr;
}

// A number property as double, whatever its stored type; fallback when absent.
double numberProperty(const aiMaterial *m, const char *key, unsigned semantic, unsigned index,
                      double fallback, size_t element = 0)
{
    const aiMaterialProperty *p = findProperty(m, key, semantic, index);
    if (!p) return fallback;
    switch (p->mType) {
    case aiPTI_Float:
        if (p->mDataLength >= 4 * (element + 1)) {
            float f;
            memcpy(&f, p->mData + 4 * element, 4);
            return f;
        }
        break;
    case aiPTI_Double:
        if (p->mDataLength >= 8 * (element + 1)) {
            double d;
            memcpy(&d, p->mData + 8 * element, 8);
            return d;
        }
        break;
    case aiPTI_Integer:
        if (p->mDataLength >= 4 * (element + 1)) {
            int32_t i;
            memcpy(&i, p->mData + 4 * element, 4);
            return i;
        }
        break;
    case aiPTI_Buffer:
        if (p->mDataLength >= element + 1) return (unsigned char)p->mData[element];
        break;
    default:
        break;
    }
    return fallback;
}

std::string stringProperty(const aiMaterial *m, const char *key, unsigned semantic, unsigned index)
{
    aiString s;
    if (!m || aiGetMaterialString(m, key, semantic, index, &s) != AI_SUCCESS) return "";
    return std::string(s.C_Str(), strnlen(s.C_Str(), s.length));
}

std::string joinPath(const std::string &dir, const std::string &file)
{
    if (file.empty() || file[0] == '/' || dir.empty()) return file;
    return dir + "/" + file;
}

// A material as the modeller would show it, and the texture coordinate set
// its diffuse texture uses; null when it has no diffuse texture.
struct Presented {
    json material;
    unsigned uvSet = 0;
};

bool presentMaterial(const aiMaterial *m, const std::string &baseDir, Presented &out)
{
    aiTextureType type = aiTextureType_DIFFUSE;
    std::string file = stringProperty(m, _AI_MATKEY_TEXTURE_BASE, type, 0);
    if (file.empty()) {
        type = aiTextureType_BASE_COLOR;
        file = stringProperty(m, _AI_MATKEY_TEXTURE_BASE, type, 0);
    }
    if (file.empty()) return false;
    std::replace(file.begin(), file.end(), '\\', '/');
    // The modeller names a bitmap by its path, with its own separators.
    std::string name = file[0] == '*' ? file : joinPath(baseDir, file);
    std::replace(name.begin(), name.end(), '/', '\\');

    json map = {{"kind", "bitmap"}, {"name", name}};
    if (file[0] != '*') map["file"] = file; // an embedded image has no file
    const aiMaterialProperty *t = findProperty(m, _AI_MATKEY_UVTRANSFORM_BASE, type, 0);
    if (t) {
        // Assimp's transform is uv' = scaling * uv + translation. The
        // modeller tiles about the middle of the map, and its offset moves
        // the texture by whole tiles: u' = s (u - o - 1/2) + 1/2, and the
        // same for v counted downwards from the top.
        double tu = numberProperty(m, _AI_MATKEY_UVTRANSFORM_BASE, type, 0, 0.0, 0);
        double tv = numberProperty(m, _AI_MATKEY_UVTRANSFORM_BASE, type, 0, 0.0, 1);
        double su = numberProperty(m, _AI_MATKEY_UVTRANSFORM_BASE, type, 0, 1.0, 2);
        double sv = numberProperty(m, _AI_MATKEY_UVTRANSFORM_BASE, type, 0, 1.0, 3);
        double angle = numberProperty(m, _AI_MATKEY_UVTRANSFORM_BASE, type, 0, 0.0, 4);
        double ou = su != 0 ? ((1 - su) / 2 - tu) / su : 0.0;
        double ov = sv != 0 ? ((sv - 1) / 2 + tv) / sv : 0.0;
        map["tiling"] = {number(su), number(sv)};
        map["offset"] = {number(ou), number(ov)};
        map["angle"] = number(angle);
    }
    double uvSet = numberProperty(m, _AI_MATKEY_UVWSRC_BASE, type, 0, 0.0);
    out.uvSet = uvSet >= 0 && uvSet < AI_MAX_NUMBER_OF_TEXTURECOORDS ? (unsigned)uvSet : 0;

    bool translucent = aiGetMaterialTextureCount(m, aiTextureType_OPACITY) > 0 ||
                       stringProperty(m, "$mat.gltf.alphaMode", 0, 0) == "BLEND";
    out.material = {{"name", stringProperty(m, "?mat.name", 0, 0)},
                    {"kind", "standard"},
                    {"opacity", number(numberProperty(m, "$mat.opacity", 0, 0, 1.0))},
                    {"twoSided", numberProperty(m, "$mat.twosided", 0, 0, 0.0) != 0},
                    {"opacityMapOn", translucent},
                    {"map", map}};
    return true;
}

// ---------------------------------------------------------------- metadata

std::string aiText(const aiString &s)
{
    return std::string(s.C_Str(), strnlen(s.C_Str(), s.length));
}

// The node's metadata as user-defined properties, one "key = value" line
// each; the text of the modeller's own user properties (FBX "UserProperties")
// is taken as it is.
std::string userProperties(const aiMetadata *md)
{
    std::string text;
    if (!md || !md->mKeys || !md->mValues) return text;
    for (unsigned i = 0; i < md->mNumProperties; ++i) {
        const aiMetadataEntry &e = md->mValues[i];
        if (!e.mData) continue;
        std::string key = aiText(md->mKeys[i]), value;
        char buffer[96];
        switch (e.mType) {
        case AI_BOOL: value = *static_cast<const bool *>(e.mData) ? "true" : "false"; break;
        case AI_INT32: value = std::to_string(*static_cast<const int32_t *>(e.mData)); break;
        case AI_UINT64: value = std::to_string(*static_cast<const uint64_t *>(e.mData)); break;
        case AI_FLOAT:
            snprintf(buffer, sizeof buffer, "%.9g", *static_cast<const float *>(e.mData));
            value = buffer;
            break;
        case AI_DOUBLE:
            snprintf(buffer, sizeof buffer, "%.17g", *static_cast<const double *>(e.mData));
            value = buffer;
            break;
        case AI_AIVECTOR3D: {
            const aiVector3D &v = *static_cast<const aiVector3D *>(e.mData);
            snprintf(buffer, sizeof buffer, "%.9g %.9g %.9g", v.x, v.y, v.z);
            value = buffer;
            break;
        }
        case AI_AISTRING: {
            value = aiText(*static_cast<const aiString *>(e.mData));
            if (key == "UserProperties") {
                if (!value.empty()) text += value + "\n";
                continue;
            }
            std::replace(value.begin(), value.end(), '\n', ' ');
            std::replace(value.begin(), value.end(), '\r', ' ');
            break;
        }
        default:
            continue; // nested metadata: nothing the modeller keeps
        }
        std::replace(key.begin(), key.end(), '\n', ' ');
        std::replace(key.begin(), key.end(), '=', ' ');
        text += key + " = " + value + "\n";
    }
    return text;
}

template <typename T> bool sceneMeta(const aiScene *scene, const char *key, T &value)
{
    return scene->mMetaData && scene->mMetaData->Get(key, value);
}

// Frames a second the scene states (FBX's time mode); 0 when it states none.
double statedFrameRate(const aiScene *scene)
{
    int32_t mode = 0;
    if (!sceneMeta(scene, "FrameRate", mode)) return 0;
    static const double rates[] = {0, 120, 100, 60, 50, 48, 30, 30, 29.97, 29.97, 25, 24, 1000, 23.976};
    if (mode > 0 && mode < (int32_t)(sizeof rates / sizeof rates[0])) return rates[mode];
    float custom = 0;
    if (mode == 14 && sceneMeta(scene, "CustomFrameRate", custom) && custom > 0) return custom;
    return 30;
}

// The key times that time the animation, in its own ticks: those of every
// kind of key (position, rotation, scale) of a channel that has two keys or
// more. A lone key holds a value and no time (Assimp gives a glTF channel
// that moves only a lone rotation and scale key at time 0); only when there
// is no other kind are the lone keys' times taken.
std::vector<double> timingKeyTimes(const aiAnimation *anim)
{
    std::vector<double> many, lone;
    auto add = [&](unsigned count, const auto *keys) {
        for (unsigned i = 0; i < count && keys; ++i)
            if (std::isfinite(keys[i].mTime)) (count > 1 ? many : lone).push_back(keys[i].mTime);
    };
    for (unsigned c = 0; c < anim->mNumChannels && anim->mChannels; ++c) {
        const aiNodeAnim *na = anim->mChannels[c];
        if (!na) continue;
        add(na->mNumPositionKeys, na->mPositionKeys);
        add(na->mNumRotationKeys, na->mRotationKeys);
        add(na->mNumScalingKeys, na->mScalingKeys);
    }
    return many.empty() ? lone : many;
}

// Frames a second for an animation whose file states no rate (glTF stores
// key times in seconds only): 30 when every timing key lies on a frame of 30
// a second, else the first of the common rates 24, 25, 48, 50 and 60 on
// whose frames every one lies, else 30.
int rateOfKeys(const aiAnimation *anim)
{
    double tps = anim->mTicksPerSecond;
    if (!(tps > 0) || !std::isfinite(tps)) return 30; // times in frames of an unknown rate
    std::vector<double> seconds = timingKeyTimes(anim);
    for (double &time : seconds) time /= tps;
    for (int rate : {30, 24, 25, 48, 50, 60}) {
        bool all = true;
        double whole;
        for (size_t i = 0; i < seconds.size() && all; ++i) all = onFrame(seconds[i] * rate, whole);
        if (all) return rate;
    }
    return 30;
}

// ---------------------------------------------------------------- quads

typedef std::array<double, 3> Position;
struct Uv {
    double u, v;
    bool operator==(const Uv &o) const { return u == o.u && v == o.v; }
};

// A triangle of a node's joined mesh: its corners (vertex numbers), which of
// its edges (corner 0 to 1, 1 to 2, 2 to 0) the modeller shows, the material
// id it is written with, and whether the file has it as a triangle (not as
// a piece of a polygon).
struct MeshTriangle {
    size_t v[3] = {0, 0, 0};
    bool visible[3] = {true, true, true};
    size_t material = 0;
    bool ofFile = false;
};

Position minus(const Position &a, const Position &b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Position cross(const Position &a, const Position &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Position &a, const Position &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Position &a)
{
    return std::sqrt(dot(a, a));
}

// Whether the triangle p and the point x beyond its edge e (corner e to
// corner e + 1) make one flat convex quad: x within a hundred-thousandth of
// the quad's size of the triangle's plane, and the corners, x between the
// edge's two, turning the same way at every corner, none of them straight.
bool flatConvexQuad(const Position p[3], int e, const Position &x)
{
    Position q[4];
    int n = 0;
    for (int c = 0; c < 3; ++c) {
        q[n++] = p[c];
        if (c == e) q[n++] = x;
    }
    Position normal = cross(minus(p[1], p[0]), minus(p[2], p[0]));
    double area = length(normal);
    double size = std::max(length(minus(q[2], q[0])), length(minus(q[3], q[1])));
    if (!(area > 0) || !(size > 0) || !std::isfinite(area) || !std::isfinite(size)) return false;
    Position unit = {normal[0] / area, normal[1] / area, normal[2] / area};
    if (std::fabs(dot(unit, minus(x, p[0]))) > 1e-5 * size) return false;
    for (int k = 0; k < 4; ++k) {
        Position turn = cross(minus(q[(k + 1) % 4], q[k]), minus(q[(k + 2) % 4], q[(k + 1) % 4]));
        if (!(dot(turn, unit) > 1e-6 * size * size)) return false;
    }
    return true;
}

// Whether the texture coordinates ux of the point x continue the mapping of
// the triangle p with coordinates uv: the linear map of the triangle's
// plane that its corners give puts x at ux.
bool sameMapping(const Position p[3], const Uv uv[3], const Position &x, const Uv &ux)
{
    Position e1 = minus(p[1], p[0]), e2 = minus(p[2], p[0]), d = minus(x, p[0]);
    double a11 = dot(e1, e1), a12 = dot(e1, e2), a22 = dot(e2, e2), b1 = dot(e1, d), b2 = dot(e2, d);
    double det = a11 * a22 - a12 * a12;
    if (!(det > 0)) return false;
    double s = (b1 * a22 - b2 * a12) / det, t = (a11 * b2 - a12 * b1) / det;
    double u = uv[0].u + s * (uv[1].u - uv[0].u) + t * (uv[2].u - uv[0].u);
    double v = uv[0].v + s * (uv[1].v - uv[0].v) + t * (uv[2].v - uv[0].v);
    double largest = std::max(std::fabs(ux.u), std::fabs(ux.v));
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::max(std::fabs(uv[c].u), std::fabs(uv[c].v)));
    double tolerance = 1e-5 * (1 + largest);
    return std::fabs(u - ux.u) <= tolerance && std::fabs(v - ux.v) <= tolerance;
}

// The quads that triangle-only formats (glTF; COLLADA and FBX saved
// triangulated) split in two, shown as the modeller shows a quad: the edge
// between two triangles of the file made invisible, so that the exporter
// writes them as one quad. Two triangles pair when they alone share an edge
// (by the positions of its ends), run along it the opposite ways, have one
// material and one mapping (the same texture coordinates on the edge, and
// the fourth corner's where the first triangle's mapping puts it) and make a
// flat convex quad. Each triangle pairs at most once, in face order, with a
// later one. The later one's corners on the edge take the earlier one's
// vertex numbers (same positions and coordinates), as the exporter finds a
// triangle's partner by them.
void pairTriangles(const std::vector<Position> &pos, const std::vector<Uv> *mapping,
                   std::vector<MeshTriangle> &tris)
{
    auto key = [](const Position &a, const Position &b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    auto finite = [](const Position &p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); };
    std::map<std::pair<Position, Position>, std::vector<std::pair<size_t, int>>> edges;
    std::vector<bool> done(tris.size(), false);
    for (size_t t = 0; t < tris.size(); ++t) {
        const MeshTriangle &tri = tris[t];
        if (!finite(pos[tri.v[0]]) || !finite(pos[tri.v[1]]) || !finite(pos[tri.v[2]])) {
            done[t] = true;
            continue;
        }
        for (int e = 0; e < 3; ++e) edges[key(pos[tri.v[e]], pos[tri.v[(e + 1) % 3]])].push_back({t, e});
    }
    for (size_t i = 0; i < tris.size(); ++i) {
        if (done[i] || !tris[i].ofFile) continue;
        MeshTriangle &ti = tris[i];
        const Position p[3] = {pos[ti.v[0]], pos[ti.v[1]], pos[ti.v[2]]};
        for (int e = 0; e < 3 && !done[i]; ++e) {
            const Position &a = p[e], &b = p[(e + 1) % 3];
            const auto &sharing = edges[key(a, b)];
            if (sharing.size() != 2) continue;
            const std::pair<size_t, int> &other = sharing[0].first == i ? sharing[1] : sharing[0];
            size_t j = other.first;
            int f = other.second;
            if (j <= i || done[j] || !tris[j].ofFile || tris[j].material != ti.material) continue;
            MeshTriangle &tj = tris[j];
            size_t jb = tj.v[f], ja = tj.v[(f + 1) % 3], jx = tj.v[(f + 2) % 3];
            if (!(pos[jb] == b) || !(pos[ja] == a)) continue; // the same way round: a face turned over
            if (!flatConvexQuad(p, e, pos[jx])) continue;
            if (mapping) {
                const std::vector<Uv> &m = *mapping;
                const Uv uv[3] = {m[ti.v[0]], m[ti.v[1]], m[ti.v[2]]};
                if (!(m[ja] == uv[e]) || !(m[jb] == uv[(e + 1) % 3]) || !sameMapping(p, uv, pos[jx], m[jx]))
                    continue;
            }
            ti.visible[e] = false;
            tj.visible[f] = false;
            tj.v[f] = ti.v[(e + 1) % 3];
            tj.v[(f + 1) % 3] = ti.v[e];
            done[i] = done[j] = true;
        }
    }
}

// ---------------------------------------------------------------- the scene

struct Mapper {
    const aiScene *scene;
    std::string baseDir;
    Frame frame;
    int frameRate = 30, ticksPerFrame = 160;
    long long endFrame = 0;
    std::map<std::string, Channel> channels;
    json materials = json::array();
    std::map<unsigned, int> presented; // Assimp material -> description index, -1 for none
    std::map<unsigned, unsigned> uvSets;
    json nodes = json::array();
    bool anyFace = false;
    long long startFrame = 0; // the animation's first frame (endFrame its last)

    int presentedMaterial(unsigned index, unsigned &uvSet)
    {
        auto it = presented.find(index);
        if (it == presented.end()) {
            Presented p;
            int made = -1;
            if (index < scene->mNumMaterials && scene->mMaterials && scene->mMaterials[index] &&
                presentMaterial(scene->mMaterials[index], baseDir, p)) {
                made = (int)materials.size();
                materials.push_back(p.material);
            }
            it = presented.emplace(index, made).first;
            uvSets[index] = p.uvSet;
        }
        uvSet = uvSets[index];
        return it->second;
    }

    // The node's meshes joined into one; its material, or null.
    void describeMesh(const aiNode *node, json &out, json &material)
    {
        std::vector<const aiMesh *> meshes;
        for (unsigned i = 0; i < node->mNumMeshes && node->mMeshes; ++i) {
            unsigned m = node->mMeshes[i];
            if (m < scene->mNumMeshes && scene->mMeshes && scene->mMeshes[m]) meshes.push_back(scene->mMeshes[m]);
        }
        // Each mesh's material as presented: none without a diffuse texture
        // or without the texture coordinates it uses.
        std::vector<int> slot(meshes.size(), -1);
        std::vector<const aiVector3D *> uvs(meshes.size(), nullptr);
        for (size_t i = 0; i < meshes.size(); ++i) {
            unsigned set = 0;
            int p = presentedMaterial(meshes[i]->mMaterialIndex, set);
            if (p >= 0 && meshes[i]->mTextureCoords[set]) {
                slot[i] = p;
                uvs[i] = meshes[i]->mTextureCoords[set];
            }
        }
        bool textured = false, single = true;
        for (size_t i = 0; i < slot.size(); ++i) {
            if (slot[i] >= 0) textured = true;
            if (slot[i] != slot[0]) single = false;
        }
        material = nullptr;
        if (textured && single) {
            material = slot[0];
        } else if (textured) {
            json subs = json::array();
            for (int s : slot) subs.push_back(s >= 0 ? json(s) : json(nullptr));
            material = (int)materials.size();
            materials.push_back({{"name", std::string(node->mName.C_Str()) + " materials"},
                                 {"kind", "multi"},
                                 {"subMaterials", subs}});
        }

        json verts = json::array(), faces = json::array(), tverts = json::array(), tvfaces = json::array();
        std::vector<Position> positions;
        std::vector<Uv> mapping;
        std::vector<MeshTriangle> triangles;
        size_t base = 0;
        for (size_t i = 0; i < meshes.size(); ++i) {
            const aiMesh *mesh = meshes[i];
            unsigned count = mesh->mVertices ? mesh->mNumVertices : 0;
            for (unsigned v = 0; v < count; ++v) {
                double p[3] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
                positions.push_back({p[0], p[1], p[2]});
                turnPoint(frame, p);
                verts.push_back({number(p[0] * frame.scale), number(p[1] * frame.scale), number(p[2] * frame.scale)});
                if (textured) {
                    if (uvs[i]) tverts.push_back({number(uvs[i][v].x), number(uvs[i][v].y)});
                    else tverts.push_back({0, 0});
                    mapping.push_back(uvs[i] ? Uv{uvs[i][v].x, uvs[i][v].y} : Uv{0, 0});
                }
            }
            for (unsigned f = 0; f < mesh->mNumFaces && mesh->mFaces; ++f) {
                const aiFace &face = mesh->mFaces[f];
                unsigned n = face.mIndices ? face.mNumIndices : 0;
                if (n < 3) continue; // points and lines
                bool inside = true;
                for (unsigned c = 0; c < n; ++c) inside = inside && face.mIndices[c] < count;
                if (!inside) continue;
                // A polygon as the modeller shows one: a fan whose inner
                // edges are invisible.
                for (unsigned k = 1; k + 1 < n; ++k) {
                    MeshTriangle tri;
                    tri.v[0] = base + face.mIndices[0];
                    tri.v[1] = base + face.mIndices[k];
                    tri.v[2] = base + face.mIndices[k + 1];
                    tri.visible[0] = k == 1;
                    tri.visible[2] = k + 2 == n;
                    tri.material = single ? 0 : i;
                    tri.ofFile = n == 3;
                    triangles.push_back(tri);
                    anyFace = true;
                }
            }
            base += count;
        }
        pairTriangles(positions, textured ? &mapping : nullptr, triangles);
        for (const MeshTriangle &t : triangles) {
            json tri = {{"v", {t.v[0], t.v[1], t.v[2]}},
                        {"edges", {t.visible[0] ? 1 : 0, t.visible[1] ? 1 : 0, t.visible[2] ? 1 : 0}}};
            if (!single) tri["matId"] = t.material;
            faces.push_back(tri);
            if (textured) tvfaces.push_back({t.v[0], t.v[1], t.v[2]});
        }
        out = {{"verts", verts}, {"faces", faces}};
        if (textured) {
            out["tverts"] = tverts;
            out["tvfaces"] = tvfaces;
        }
    }

    bool named(const aiString &name, unsigned count, aiCamera **list)
    {
        for (unsigned i = 0; i < count && list; ++i)
            if (list[i] && list[i]->mName == name) return true;
        return false;
    }
    bool namedLight(const aiString &name)
    {
        for (unsigned i = 0; i < scene->mNumLights && scene->mLights; ++i)
            if (scene->mLights[i] && scene->mLights[i]->mName == name) return true;
        return false;
    }

    // The node's transform keys relative to its parent; above is the
    // transform of a root that is no node of its own (for its children).
    json describeTransform(const aiNode *node, const Affine *above)
    {
        auto it = channels.find(aiText(node->mName));
        if (it == channels.end()) {
            Affine l = fromAssimp(node->mTransformation);
            if (frame.snapTurns) l = snapQuarterTurns(l);
            if (above) l = product(l, *above);
            return matrixKey(0, present(frame, l));
        }
        json keys = json::array();
        for (long long f = startFrame; f <= endFrame; ++f) {
            Affine l = it->second.at((double)f);
            if (frame.snapTurns) l = snapQuarterTurns(l);
            if (above) l = product(l, *above);
            keys.push_back(matrixKey(f * ticksPerFrame, present(frame, l)));
        }
        return keys;
    }

    void describeNode(const aiNode *node, int parent, const Affine *above)
    {
        json n = {{"name", aiText(node->mName)}};
        if (parent >= 0) n["parent"] = parent;
        if (node->mNumMeshes > 0) {
            json mesh, material;
            describeMesh(node, mesh, material);
            n["kind"] = "mesh";
            n["mesh"] = mesh;
            if (!material.is_null()) n["material"] = material;
        } else if (named(node->mName, scene->mNumCameras, scene->mCameras)) {
            n["kind"] = "camera";
        } else if (namedLight(node->mName)) {
            n["kind"] = "light";
        } else {
            n["kind"] = "helper";
        }
        std::string props = userProperties(node->mMetaData);
        if (!props.empty()) n["userProps"] = props;
        n["transform"] = describeTransform(node, above);
        nodes.push_back(n);
    }

    // Depth first, each node before its children, children in order.
    void describeTree(const aiNode *root, bool rootIsNode, const Affine &rootTM)
    {
        struct Pending {
            const aiNode *node;
            int parent;
        };
        std::vector<Pending> stack;
        auto pushChildren = [&](const aiNode *node, int parent) {
            if (!node->mChildren) return;
            for (unsigned i = node->mNumChildren; i-- > 0;)
                if (node->mChildren[i]) stack.push_back({node->mChildren[i], parent});
        };
        if (rootIsNode) stack.push_back({root, -1});
        else pushChildren(root, -1);
        while (!stack.empty()) {
            Pending p = stack.back();
            stack.pop_back();
            describeNode(p.node, p.parent, p.parent < 0 && !rootIsNode ? &rootTM : nullptr);
            pushChildren(p.node, (int)nodes.size() - 1);
        }
    }

    bool readAnimation(const std::string &source, std::string &error)
    {
        const aiAnimation *anim =
            scene->mNumAnimations > 0 && scene->mAnimations ? scene->mAnimations[0] : nullptr;
        double rate = statedFrameRate(scene);
        if (!(rate > 0)) rate = anim ? rateOfKeys(anim) : 30;
        frameRate = (int)std::min(std::max(std::round(rate), 1.0), (double)kModellerTicksPerSecond);
        ticksPerFrame = std::max(1, (int)std::lround((double)kModellerTicksPerSecond / frameRate));
        if (!anim) return true;
        double tps = anim->mTicksPerSecond;
        // The range runs from the first timing key to the last.
        double first = std::numeric_limits<double>::infinity(), last = -first;
        for (double time : timingKeyTimes(anim)) {
            double f = keyFrame(time, tps, frameRate);
            first = std::min(first, f);
            last = std::max(last, f);
        }
        auto toVec = [](const aiVector3D &v) { return Vec3{v.x, v.y, v.z}; };
        auto toQuat = [](const aiQuaternion &q) { return Quatd{q.x, q.y, q.z, q.w}; };
        for (unsigned c = 0; c < anim->mNumChannels && anim->mChannels; ++c) {
            const aiNodeAnim *na = anim->mChannels[c];
            if (!na) continue;
            std::string name = aiText(na->mNodeName);
            if (channels.count(name)) continue;
            Channel ch;
            ch.position = readKeys<aiVectorKey, Vec3>(na->mPositionKeys, na->mNumPositionKeys, tps, frameRate, toVec);
            ch.scale = readKeys<aiVectorKey, Vec3>(na->mScalingKeys, na->mNumScalingKeys, tps, frameRate, toVec);
            ch.rotation = readKeys<aiQuatKey, Quatd>(na->mRotationKeys, na->mNumRotationKeys, tps, frameRate, toQuat);
            channels.emplace(name, ch);
        }
        if (!(first <= last)) return true; // no key: nothing moves
        // Whole frames that take in every key: the first shows the first
        // key, the last the last key.
        if (!(last - first < (double)kMaxFrames) ||
            std::ceil(last) - std::floor(first) + 1 > (double)kMaxFrames) {
            error = source + ": the first animation runs for more than " + std::to_string(kMaxFrames) +
                    " frames";
            return false;
        }
        double limit = (double)std::numeric_limits<int>::max() / ticksPerFrame; // ticks are ints
        if (std::floor(first) < -limit || std::ceil(last) > limit) {
            error = source + ": the first animation's keys lie beyond the modeller's time line";
            return false;
        }
        startFrame = (long long)std::floor(first);
        endFrame = (long long)std::ceil(last);
        return true;
    }

    // A channel's missing kinds of keys come from the node's own transform.
    void restChannels(const aiNode *root)
    {
        std::vector<const aiNode *> stack{root};
        while (!stack.empty()) {
            const aiNode *node = stack.back();
            stack.pop_back();
            auto it = channels.find(aiText(node->mName));
            if (it != channels.end()) {
                aiVector3D s, p;
                aiQuaternion q;
                node->mTransformation.Decompose(s, q, p);
                it->second.restPosition = Vec3{p.x, p.y, p.z};
                it->second.restScale = Vec3{s.x, s.y, s.z};
                it->second.restRotation = Quatd{q.x, q.y, q.z, q.w};
            }
            for (unsigned i = 0; i < node->mNumChildren && node->mChildren; ++i)
                if (node->mChildren[i]) stack.push_back(node->mChildren[i]);
        }
    }
};

// A unit the file declares, stored in single precision, as the decimal
// number it was written as (0.01, not 0.0099999998).
double declaredUnit(float unit)
{
    char text[32];
    snprintf(text, sizeof text, "%.7g", (double)unit);
    return strtod(text, nullptr);
}

std::string sceneFormat(const aiScene *scene)
{
    aiString format;
    if (scene->mMetaData && scene->mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format)) return aiText(format);
    return "";
}

std::string base64(const unsigned char *data, size_t size)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        unsigned v = (unsigned)data[i] << 16 | (i + 1 < size ? (unsigned)data[i + 1] << 8 : 0) |
                     (i + 2 < size ? data[i + 2] : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < size ? digits[v >> 6 & 63] : '=';
        out += i + 2 < size ? digits[v & 63] : '=';
    }
    return out;
}

bool describeScene(const aiScene *scene, const std::string &source, const std::string &baseDir,
                   double scale, std::string &description, std::string &error)
{
    if (!scene->mRootNode) {
        error = source + ": the scene has no mesh with faces";
        return false;
    }
    Mapper mapper{scene, baseDir, Frame(), 30, 160, 0, {}, json::array(), {}, {}, json::array(), false};
    std::string format = sceneFormat(scene);
    const aiNode *root = scene->mRootNode;
    bool gltf = format.rfind("glTF", 0) == 0, collada = format.find("Collada") != std::string::npos;
    Affine rootTM = fromAssimp(root->mTransformation);
    // The file's unit in metres and whether it declares itself Y-up.
    double metres = 1.0;
    bool yUp = false;
    if (gltf) {
        yUp = true;
    } else if (collada) {
        // Assimp scales a COLLADA scene to metres in its root and turns it
        // to Y-up there: the scale is the file's unit, the turn its up axis.
        double s = std::cbrt(std::fabs(rootTM.m[0][0] * (rootTM.m[1][1] * rootTM.m[2][2] - rootTM.m[1][2] * rootTM.m[2][1]) -
                                        rootTM.m[0][1] * (rootTM.m[1][0] * rootTM.m[2][2] - rootTM.m[1][2] * rootTM.m[2][0]) +
                                        rootTM.m[0][2] * (rootTM.m[1][0] * rootTM.m[2][1] - rootTM.m[1][1] * rootTM.m[2][0])));
        yUp = true;
        if (s > 0 && std::isfinite(s)) metres = declaredUnit((float)s);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = s > 0 ? rootTM.m[i][j] / s : (i == j ? 1.0 : 0.0);
                double whole = std::round(v);
                rootTM.m[i][j] = std::fabs(v - whole) < 1e-6 ? whole : v;
            }
        // Told which way up the numbers stand, the file's own turn goes.
        if (importUp != HostUpAxis::Auto)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) rootTM.m[i][j] = i == j ? 1.0 : 0.0;
    } else if (format.find("FBX") != std::string::npos) {
        int32_t up = 2;
        if (sceneMeta(scene, "UpAxis", up)) yUp = up == 1;
        // FBX counts its unit in centimetres.
        float unit = 0;
        double unitDouble = 0;
        if (sceneMeta(scene, "UnitScaleFactor", unit) && unit > 0 && std::isfinite(unit))
            metres = declaredUnit(unit) / 100;
        else if (sceneMeta(scene, "UnitScaleFactor", unitDouble) && unitDouble > 0 && std::isfinite(unitDouble))
            metres = declaredUnit((float)unitDouble) / 100;
        mapper.frame.snapTurns = true;
    } else if (format.find("Wavefront") != std::string::npos) {
        yUp = true; // OBJ declares nothing; the tools that write it write Y-up
    }
    if (importUp != HostUpAxis::Auto) yUp = importUp == HostUpAxis::Y;
    mapper.frame.yUp = yUp;
    mapper.frame.scale = scale * metres;
    // The root is a node of the file's own when it holds meshes (as in
    // single-object formats) or is a glTF file's one top node; otherwise it
    // only carries the importer's transform of the whole scene.
    bool rootIsNode = root->mNumMeshes > 0 || (gltf && aiText(root->mName) != "ROOT");

    if (!mapper.readAnimation(source, error)) return false;
    mapper.restChannels(root);
    mapper.describeTree(root, rootIsNode, rootTM);
    if (!mapper.anyFace) {
        error = source + ": the scene has no mesh with faces";
        return false;
    }
    json doc = {{"time",
                 {{"current", 0},
                  {"start", mapper.startFrame * mapper.ticksPerFrame},
                  {"end", mapper.endFrame * mapper.ticksPerFrame},
                  {"ticksPerFrame", mapper.ticksPerFrame},
                  {"frameRate", mapper.frameRate}}},
                {"materials", mapper.materials},
                {"nodes", mapper.nodes}};
    if (importEmbeddedImages) {
        // The images the file holds, as the bytes of their own files (PNG,
        // JPEG, ...) or, when the importer decoded them, as texels.
        json images = json::array();
        for (unsigned i = 0; i < scene->mNumTextures; ++i) {
            const aiTexture *t = scene->mTextures[i];
            if (!t || !t->pcData) continue;
            json image = {{"name", "*" + std::to_string(i)}};
            if (t->mHeight == 0) {
                image["data"] = base64(reinterpret_cast<const unsigned char *>(t->pcData), t->mWidth);
            } else {
                std::string rgb;
                for (size_t k = 0; k < (size_t)t->mWidth * t->mHeight; ++k) {
                    const aiTexel &x = t->pcData[k];
                    rgb += (char)x.r;
                    rgb += (char)x.g;
                    rgb += (char)x.b;
                }
                image["width"] = t->mWidth;
                image["height"] = t->mHeight;
                image["rgb"] = base64(reinterpret_cast<const unsigned char *>(rgb.data()), rgb.size());
            }
            images.push_back(image);
        }
        doc["embeddedImages"] = images;
    }
    description = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}

// The files the last import of a scene file opened for reading, in order
// (the scene file, an OBJ's MTL, glTF buffers, ...), for zymexport --depfile.
std::vector<std::string> importOpened;

// Assimp's own file access, noting each file it opens for reading.
class NotingIOSystem : public Assimp::DefaultIOSystem {
public:
    Assimp::IOStream *Open(const char *file, const char *mode = "rb") override
    {
        Assimp::IOStream *stream = DefaultIOSystem::Open(file, mode);
        if (stream && file && (!mode || (!strchr(mode, 'w') && !strchr(mode, 'a'))) &&
            std::find(importOpened.begin(), importOpened.end(), file) == importOpened.end())
            importOpened.push_back(file);
        return stream;
    }
};

// The child's answer: "1", the description and, each after a NUL (which
// JSON text never holds), the files the import opened; or "0" and the error.
std::string childAnswer(bool ok, const std::string &text, const std::string &reason)
{
    if (!ok) return "0" + reason;
    std::string answer = "1" + text;
    for (const std::string &file : importOpened) {
        answer += '\0';
        answer += file;
    }
    return answer;
}

// Takes the child's successful answer apart (after its "1").
void readChildAnswer(const std::string &result, std::string &description)
{
    size_t end = result.find('\0', 1);
    description = result.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    importOpened.clear();
    while (end != std::string::npos) {
        size_t next = result.find('\0', end + 1);
        importOpened.push_back(result.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1));
        end = next;
    }
}

void configure(Assimp::Importer &importer)
{
    // Nodes by their names, as the artist gave them.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
}

bool importFailed(const std::string &source, Assimp::Importer &importer, std::string &error)
{
    const char *reason = importer.GetErrorString();
    error = source + ": cannot be imported: " + (reason && *reason ? reason : "the importer gave no reason");
    return false;
}

} // namespace

bool hostImportAvailable()
{
    return true;
}

// Assimp's readers are not hardened against every damaged file: some crash
// on one, some spin for ever or take all the machine's memory. So the import
// runs in a child process where the system has one, under the import limits,
// and a child that dies or passes a limit gives a message instead of taking
// the host (or the machine) with it. The child hands back "1" and the
// description, or "0" and the error.
// What the child needs of an import: kind "file" (of path), "memory" (of the
// bytes at data, hint and source as named) or "read" (Assimp's read of the
// bytes alone).
struct ChildRequest {
    std::string kind, path, hint, source;
    const char *data = nullptr; // the bytes, not kept
    size_t size = 0;
    bool hasHint = false, hasSource = false;
    double scale = 1.0;
};

// The child's answer, not empty: "1" and the description (true), or "0"
// and the error (false).
static bool takeChildAnswer(const std::string &result, std::string &description, std::string &error)
{
    if (result[0] == '1') {
        readChildAnswer(result, description);
        return true;
    }
    error = result.substr(1);
    return false;
}

// The refusal of a file whose import child passed a limit ("memory" or
// "time"), naming the limit.
static std::string limitPassed(const std::string &source, const char *passed, const HostImportLimits &limits)
{
    char limit[64];
    if (strcmp(passed, "memory") == 0)
        snprintf(limit, sizeof limit, "used more than its memory limit of %lu MB", limits.memoryMB);
    else
        snprintf(limit, sizeof limit, "ran longer than its time limit of %g s", limits.seconds);
    return source + ": cannot be imported: the importer " + limit + " and was stopped (--import-limit)";
}

#ifndef _WIN32
// What the process holds in kilobytes: its anonymous resident pages and what
// is swapped out; -1 when the system does not tell.
static long long memoryInUseKB(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    long long anon = -1, rss = -1, swap = 0, value;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "RssAnon: %lld", &value) == 1) anon = value;
        else if (sscanf(line, "VmRSS: %lld", &value) == 1) rss = value;
        else if (sscanf(line, "VmSwap: %lld", &value) == 1) swap = value;
    }
    fclose(f);
    long long resident = anon >= 0 ? anon : rss;
    return resident < 0 ? -1 : resident + swap;
}

template <typename Import>
bool importIsolated(const std::string &source, const ChildRequest &, Import import, std::string &description,
                    std::string &error)
{
    const HostImportLimits limits = importLimits;
    importOpened.clear();
    int channel[2];
    if (pipe(channel) != 0) return import(description, error); // no child: import here
    fflush(stdout);
    fflush(stderr);
    // The child starts with the parent's pages; only what it takes on top counts.
    const long long baseline = memoryInUseKB(getpid());
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return import(description, error);
    }
    if (child == 0) {
#ifdef __linux__
        // Killed when the program ends, however it ends (a kill, a signal
        // its handler ends it on, an exit).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(2);
#endif
        // The program's handlers remove the program's files; a signal ends
        // the child plainly.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old;
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) signal(s, SIG_DFL);
        }
        // A crash of the importer is the parent's to report: no crash
        // handler of the program's (a sanitizer's, a fuzzer's) takes it as
        // the program's own.
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(s, SIG_DFL);
        close(channel[0]);
        std::string text, reason;
        bool ok = import(text, reason);
        std::string result = childAnswer(ok, text, reason);
        const char *at = result.data();
        size_t left = result.size();
        while (left > 0) {
            ssize_t n = write(channel[1], at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(2);
            at += n;
            left -= (size_t)n;
        }
        _exit(0);
    }
    close(channel[1]);
    // Read the child's answer, watching its time and memory on the way.
    const auto started = std::chrono::steady_clock::now();
    const long long memoryLimitKB = (long long)limits.memoryMB * 1024;
    bool watchMemory = limits.memoryMB > 0 && baseline >= 0;
    const char *passed = nullptr; // the limit the child passed
    std::string result;
    char buffer[65536];
    for (;;) {
        int waitMs = watchMemory ? 10 : 100;
        if (limits.seconds > 0) {
            double left = limits.seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            waitMs = (int)std::min((double)waitMs, std::max(0.0, std::ceil(left * 1000)));
        }
        struct pollfd ready = {channel[0], POLLIN, 0};
        int n = poll(&ready, 1, waitMs);
        if (n < 0 && errno != EINTR) {
            kill(child, SIGKILL); // it can no longer be watched
            break;
        }
        if (n > 0) {
            ssize_t got = read(channel[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break; // the child has ended
            result.append(buffer, (size_t)got);
        }
        if (limits.seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= limits.seconds) {
            passed = "time";
            break;
        }
        if (watchMemory) {
            long long used = memoryInUseKB(child);
            if (used >= 0 && used - baseline > memoryLimitKB) {
                passed = "memory";
                break;
            }
        }
    }
    if (passed) kill(child, SIGKILL);
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (passed) {
        error = limitPassed(source, passed, limits);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.empty()) {
        error = source + ": cannot be imported: the importer failed on this file";
        if (WIFSIGNALED(status)) error += " (signal " + std::to_string(WTERMSIG(status)) + ")";
        return false;
    }
    return takeChildAnswer(result, description, error);
}
#else
// On Windows the child is the helper program zymimport.exe beside this
// library, started afresh: it is handed the request on its standard input
// (what to import and the import settings) and answers on its standard
// output as the Linux child does. It runs in a job object that kills it when
// the job's handle closes, so it never outlives the program, however that
// ends, and that holds it to the memory limit; the parent watches its time
// and memory as on Linux.

// Exit status of a child stopped by its memory limit from within (an
// allocation refused by the job object).
const DWORD kChildOutOfMemory = 0xE0000017;

// The request's parts: numbers as text lines, strings as their length on a
// line and then their bytes.
static void putLine(std::string &out, const std::string &text)
{
    out += text;
    out += '\n';
}

static void putString(std::string &out, const char *data, size_t size)
{
    putLine(out, std::to_string(size));
    if (size) out.append(data, size);
}

static bool getLine(const std::string &in, size_t &at, std::string &text)
{
    size_t end = in.find('\n', at);
    if (end == std::string::npos) return false;
    text = in.substr(at, end - at);
    at = end + 1;
    return true;
}

static bool getString(const std::string &in, size_t &at, std::string &text)
{
    std::string line;
    if (!getLine(in, at, line) || line.empty()) return false;
    char *end = nullptr;
    unsigned long long size = strtoull(line.c_str(), &end, 10);
    if (*end || size > in.size() - at) return false;
    text = in.substr(at, (size_t)size);
    at += (size_t)size;
    return true;
}

static std::string encodeRequest(const ChildRequest &r)
{
    std::string out;
    putLine(out, r.kind);
    char scale[64];
    snprintf(scale, sizeof scale, "%a", r.scale); // exact
    putLine(out, scale);
    putLine(out, std::to_string((int)importUp));
    putLine(out, importEmbeddedImages ? "1" : "0");
    putLine(out, r.hasHint ? "1" : "0");
    putLine(out, r.hasSource ? "1" : "0");
    putString(out, r.path.data(), r.path.size());
    putString(out, r.data, r.size);
    putString(out, r.hint.data(), r.hint.size());
    putString(out, r.source.data(), r.source.size());
    return out;
}

// The request as the child reads it: its bytes stay in bytes.
static bool decodeRequest(const std::string &in, ChildRequest &r, std::string &bytes)
{
    size_t at = 0;
    std::string scale, up, embedded, hasHint, hasSource;
    if (!getLine(in, at, r.kind) || !getLine(in, at, scale) || !getLine(in, at, up) ||
        !getLine(in, at, embedded) || !getLine(in, at, hasHint) || !getLine(in, at, hasSource) ||
        !getString(in, at, r.path) || !getString(in, at, bytes) ||
        !getString(in, at, r.hint) || !getString(in, at, r.source))
        return false;
    r.scale = strtod(scale.c_str(), nullptr);
    importUp = up == "1" ? HostUpAxis::Y : up == "2" ? HostUpAxis::Z : HostUpAxis::Auto;
    importEmbeddedImages = embedded == "1";
    r.hasHint = hasHint == "1";
    r.hasSource = hasSource == "1";
    r.data = bytes.data();
    r.size = bytes.size();
    return true;
}

static bool writeAll(HANDLE h, const char *at, size_t left)
{
    while (left > 0) {
        DWORD n = 0, chunk = (DWORD)std::min(left, (size_t)1 << 20);
        if (!WriteFile(h, at, chunk, &n, nullptr) || n == 0) return false;
        at += n;
        left -= n;
    }
    return true;
}

// The memory the process holds: its committed private bytes; -1 when the
// system does not tell.
static long long memoryInUse(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS *)&counters, sizeof counters)) return -1;
    return (long long)std::max(counters.PrivateUsage, counters.PagefileUsage);
}

// The folder of this library, where zymimport.exe is.
static std::wstring libraryFolder()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void *)&libraryFolder, &self))
        return std::wstring();
    std::vector<wchar_t> name(32768);
    DWORD n = GetModuleFileNameW(self, name.data(), (DWORD)name.size());
    if (n == 0 || n >= name.size()) return std::wstring();
    std::wstring path(name.data(), n);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The child started in its job with its standard input and output on pipes;
// false (nothing started) when it cannot be.
struct Child {
    HANDLE process = nullptr, job = nullptr, input = nullptr, output = nullptr;
};

static bool startChild(const HostImportLimits &limits, Child &child)
{
    std::wstring folder = libraryFolder();
    if (folder.empty()) return false;
    std::wstring program = folder + L"zymimport.exe";
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (limits.memoryMB > 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        info.ProcessMemoryLimit = (SIZE_T)limits.memoryMB << 20;
    }
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(job);
        return false;
    }
    // Pipes whose child ends alone are inherited; the child's standard error
    // is the program's.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, err = nullptr;
    bool piped = CreatePipe(&inRead, &inWrite, &inherit, 0) && CreatePipe(&outRead, &outWrite, &inherit, 0) &&
                 SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0) &&
                 SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE stdErr = GetStdHandle(STD_ERROR_HANDLE);
    if (piped && stdErr && stdErr != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), stdErr, GetCurrentProcess(), &err, 0, TRUE, DUPLICATE_SAME_ACCESS);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = inRead;
    start.hStdOutput = outWrite;
    start.hStdError = err;
    PROCESS_INFORMATION started = {};
    std::wstring commandLine = L"\"" + program + L"\" --import-child";
    // The child waits for its request, which comes only once it is in the
    // job: a program that ends before that leaves it its input's end, and
    // it ends too.
    bool ok = piped && CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &start, &started);
    for (HANDLE h : {inRead, outWrite, err})
        if (h) CloseHandle(h);
    if (ok && !AssignProcessToJobObject(job, started.hProcess)) {
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
        ok = false;
    }
    if (!ok) {
        for (HANDLE h : {inWrite, outRead, job})
            if (h) CloseHandle(h);
        return false;
    }
    CloseHandle(started.hThread);
    child.process = started.hProcess;
    child.job = job;
    child.input = inWrite;
    child.output = outRead;
    return true;
}

template <typename Import>
bool importIsolated(const std::string &source, const ChildRequest &request, Import import,
                    std::string &description, std::string &error)
{
    const HostImportLimits limits = importLimits;
    importOpened.clear();
    Child child;
    fflush(stdout);
    fflush(stderr);
    if (!startChild(limits, child)) return import(description, error); // no child: import here
    std::string sent = encodeRequest(request);
    writeAll(child.input, sent.data(), sent.size()); // a child that ended early is told below
    CloseHandle(child.input);
    // Read the child's answer, watching its time and memory on the way.
    const auto started = std::chrono::steady_clock::now();
    const long long memoryLimit = (long long)limits.memoryMB << 20;
    const char *passed = nullptr; // the limit the child passed
    std::string result;
    std::vector<char> buffer(65536);
    bool ended = false;
    while (!ended) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(child.output, nullptr, 0, nullptr, &waiting, nullptr)) {
            ended = true; // the child has closed its output: it has ended
        } else if (waiting > 0) {
            DWORD got = 0;
            if (!ReadFile(child.output, buffer.data(), (DWORD)std::min<size_t>(waiting, buffer.size()), &got, nullptr))
                ended = true;
            else
                result.append(buffer.data(), got);
            continue;
        } else {
            DWORD waitMs = limits.memoryMB > 0 ? 10 : 100;
            if (limits.seconds > 0) {
                double left =
                    limits.seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                waitMs = (DWORD)std::min((double)waitMs, std::max(0.0, std::ceil(left * 1000)));
            }
            if (WaitForSingleObject(child.process, waitMs) == WAIT_OBJECT_0) {
                // Whatever it wrote before it ended.
                DWORD got = 0;
                while (ReadFile(child.output, buffer.data(), (DWORD)buffer.size(), &got, nullptr) && got > 0)
                    result.append(buffer.data(), got);
                ended = true;
            }
        }
        if (ended) break;
        if (limits.seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= limits.seconds) {
            passed = "time";
            break;
        }
        if (limits.memoryMB > 0) {
            long long used = memoryInUse(child.process);
            if (used >= 0 && used > memoryLimit) {
                passed = "memory";
                break;
            }
        }
    }
    if (passed) TerminateJobObject(child.job, 1);
    WaitForSingleObject(child.process, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.process, &status);
    if (!passed && status == kChildOutOfMemory && limits.memoryMB > 0) passed = "memory";
    CloseHandle(child.output);
    CloseHandle(child.process);
    CloseHandle(child.job);
    if (passed) {
        error = limitPassed(source, passed, limits);
        return false;
    }
    if (status != 0 || result.empty()) {
        error = source + ": cannot be imported: the importer failed on this file";
        if (status >= 0xC0000000) { // a system exception (access violation, stack overflow, ...)
            char code[32];
            snprintf(code, sizeof code, " (exception 0x%08lX)", (unsigned long)status);
            error += code;
        }
        return false;
    }
    return takeChildAnswer(result, description, error);
}
#endif

static bool importFile(const char *path, double scale, std::string &description, std::string &error)
{
    if (!path) {
        error = "no scene file named";
        return false;
    }
    FILE *f = fopen(path, "rb");
    if (!f) {
        error = std::string(path) + ": cannot be read: " + strerror(errno);
        return false;
    }
    fclose(f);
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash == 0 ? 1 : slash);
    try {
        Assimp::Importer importer;
        configure(importer);
        importOpened.clear();
        importer.SetIOHandler(new NotingIOSystem); // the importer owns it
        const aiScene *scene = importer.ReadFile(path, 0);
        if (!scene) return importFailed(path, importer, error);
        return describeScene(scene, path, dir, scale, description, error);
    } catch (const std::exception &e) {
        error = std::string(path) + ": cannot be imported: " + e.what();
        return false;
    }
}

static bool importMemory(const void *data, size_t size, const char *formatHint, const char *source,
                         double scale, std::string &description, std::string &error)
{
    std::string name = source && *source ? source : "scene";
    if (!data || size == 0) {
        error = name + ": cannot be imported: the file is empty";
        return false;
    }
    try {
        Assimp::Importer importer;
        configure(importer);
        const aiScene *scene = importer.ReadFileFromMemory(data, size, 0, formatHint ? formatHint : "");
        if (!scene) return importFailed(name, importer, error);
        return describeScene(scene, name, "", scale, description, error);
    } catch (const std::exception &e) {
        error = name + ": cannot be imported: " + e.what();
        return false;
    }
}

bool hostImportDescribe(const char *path, double scale, std::string &description, std::string &error)
{
    ChildRequest request;
    request.kind = "file";
    if (path) request.path = path;
    request.scale = scale;
    if (!importIsolated(
            path ? path : "scene", request,
            [&](std::string &text, std::string &reason) { return importFile(path, scale, text, reason); },
            description, error))
        return false;
    hostNoteFileRead(path);
    for (const std::string &file : importOpened) hostNoteFileRead(file);
    return true;
}

bool hostImportDescribeMemory(const void *data, size_t size, const char *formatHint, const char *source,
                              double scale, std::string &description, std::string &error)
{
    ChildRequest request;
    request.kind = "memory";
    request.data = (const char *)data;
    request.size = data ? size : 0;
    request.hasHint = formatHint != nullptr;
    if (formatHint) request.hint = formatHint;
    request.hasSource = source != nullptr;
    if (source) request.source = source;
    request.scale = scale;
    return importIsolated(
        source && *source ? source : "scene", request,
        [&](std::string &text, std::string &reason) {
            return importMemory(data, size, formatHint, source, scale, text, reason);
        },
        description, error);
}

bool hostImportReadsInChild(const void *data, size_t size, const char *formatHint)
{
    std::string ended, unused;
    ChildRequest request;
    request.kind = "read";
    request.data = (const char *)data;
    request.size = data ? size : 0;
    request.hasHint = formatHint != nullptr;
    if (formatHint) request.hint = formatHint;
    return importIsolated(
        "scene", request,
        [&](std::string &text, std::string &) {
            try {
                Assimp::Importer importer;
                configure(importer);
                importer.ReadFileFromMemory(data, size, 0, formatHint ? formatHint : "");
            } catch (const std::exception &) {
            }
            text = "ended";
            return true;
        },
        ended, unused);
}

bool hostImportDescribeMemoryHere(const void *data, size_t size, const char *formatHint, const char *source,
                                  double scale, std::string &description, std::string &error)
{
    return importMemory(data, size, formatHint, source, scale, description, error);
}

#ifdef _WIN32
int hostImportServeChild()
{
    // A crash ends the child at once with the exception's code, for the
    // parent to report: no error box, no debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS *e) -> LONG {
        TerminateProcess(GetCurrentProcess(), e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 1);
        return EXCEPTION_EXECUTE_HANDLER;
    });
    // An allocation the job's memory limit refuses ends the child so that
    // the parent tells which limit it passed.
    std::set_new_handler([] { TerminateProcess(GetCurrentProcess(), kChildOutOfMemory); });
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string received;
    std::vector<char> buffer(65536);
    DWORD got = 0;
    while (ReadFile(in, buffer.data(), (DWORD)buffer.size(), &got, nullptr) && got > 0)
        received.append(buffer.data(), got);
    ChildRequest r;
    std::string bytes;
    if (!decodeRequest(received, r, bytes)) return 2;
    std::string text, reason;
    bool ok;
    const char *hint = r.hasHint ? r.hint.c_str() : nullptr;
    if (r.kind == "file") {
        ok = importFile(r.path.empty() ? nullptr : r.path.c_str(), r.scale, text, reason);
    } else if (r.kind == "memory") {
        ok = importMemory(r.data, r.size, hint, r.hasSource ? r.source.c_str() : nullptr, r.scale,
                          text, reason);
    } else if (r.kind == "read") {
        try {
            Assimp::Importer importer;
            configure(importer);
            importer.ReadFileFromMemory(r.data, r.size, 0, hint ? hint : "");
        } catch (const std::exception &) {
        }
        text = "ended";
        ok = true;
    } else {
        return 2;
    }
    std::string result = childAnswer(ok, text, reason);
    return writeAll(out, result.data(), result.size()) ? 0 : 2;
}
#endif

#endif // CLEAVER_ASSIMP
