// What the cut to whole model units does to a scene (hostunits.h).
#include "hostunits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// The nodes the exporter collects that can become triangle meshes.
struct MeshNodes : ITreeEnumProc {
    TimeValue time;
    std::vector<std::pair<INode *, Object *>> entries;
    explicit MeshNodes(TimeValue t) : time(t) {}
    int callback(INode *node) override
    {
        Object *object = node->EvalWorldState(time, TRUE).obj;
        if (object && object->SuperClassID() == GEOMOBJECT_CLASS_ID &&
            object->CanConvertToType(triObjectClassID))
            entries.emplace_back(node, object);
        return TREE_CONTINUE;
    }
};

// The lowest two faces holding a vertex, or a pair of vertices.
struct LowestTwo {
    int first = -1, second = -1;
    void add(int face)
    {
        if (face == first || face == second) return;
        if (first < 0 || face < first) {
            second = first;
            first = face;
        } else if (second < 0 || face < second) {
            second = face;
        }
    }
    int other(int face) const { return first != face ? first : second; }
};

// The faces that hold both of two vertices, found as the exporter's search
// for the partner across an edge finds them (the lowest face other than the
// one asking), without scanning every face for every edge.
class EdgeFaces {
public:
    explicit EdgeFaces(const Mesh &mesh)
    {
        for (int j = 0; j < mesh.numFaces; j++) {
            const DWORD *v = mesh.faces[j].v;
            for (int a = 0; a < 3; a++) {
                byVertex[v[a]].add(j);
                for (int b = 0; b < 3; b++)
                    if (v[a] < v[b]) byPair[key(v[a], v[b])].add(j);
            }
        }
    }
    // Lowest face other than i that holds a and b; -1 when none.
    int find(DWORD a, DWORD b, int i) const
    {
        const auto &table = a == b ? byVertex : byPair;
        auto it = table.find(a == b ? (uint64_t)a : key(a, b));
        return it == table.end() ? -1 : it->second.other(i);
    }

private:
    static uint64_t key(DWORD a, DWORD b)
    {
        if (a > b) std::swap(a, b);
        return ((uint64_t)a << 32) | b;
    }
    std::unordered_map<uint64_t, LowestTwo> byVertex, byPair;
};

// Exact order of positions, for finding equal ones (-0 and 0 are equal).
bool positionLess(const Point3 &a, const Point3 &b)
{
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

struct PositionOrder {
    bool operator()(const Point3 &a, const Point3 &b) const { return positionLess(a, b); }
};

// The mesh's polygons as the exporter makes them: a visible face merged
// with a later face across an invisible edge they share (same material id)
// into a quad, the partner's own vertex after the edge's first corner;
// otherwise a triangle. Corners are vertex indices.
std::vector<std::vector<DWORD>> exporterPolygons(const Mesh &mesh)
{
    std::vector<std::vector<DWORD>> polygons;
    int n = mesh.numFaces;
    EdgeFaces edges(mesh);
    std::vector<char> dealt((size_t)std::max(n, 0), 0);
    for (int i = 0; i < n; i++) {
        const Face &f = mesh.faces[i];
        if (f.Hidden() || dealt[i]) continue;
        bool merged = false;
        for (int e = 0; e < 3 && !merged; e++) {
            if (f.getEdgeVis(e)) continue;
            int j = edges.find(f.v[e], f.v[(e + 1) % 3], i);
            if (j < 0 || j <= i) continue;
            const Face &g = mesh.faces[j];
            if (f.getMatID() != g.getMatID()) continue;
            int k = -1;
            for (int c = 0; c < 3 && k < 0; c++)
                if (g.v[c] != f.v[0] && g.v[c] != f.v[1] && g.v[c] != f.v[2]) k = c;
            if (k < 0) continue;
            std::vector<DWORD> quad;
            for (int c = 0; c < 3; c++) {
                quad.push_back(f.v[c]);
                if (c == e) quad.push_back(g.v[k]);
            }
            polygons.push_back(quad);
            dealt[j] = 1;
            merged = true;
        }
        if (!merged) polygons.push_back({f.v[0], f.v[1], f.v[2]});
        dealt[i] = 1;
    }
    return polygons;
}

bool finite(const Point3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Whether corners (in any three dimensions) span an area: some corner off
// the line through the first two distinct ones.
template <typename V> bool spansArea(const std::vector<V> &corners)
{
    size_t n = corners.size();
    size_t second = 1;
    while (second < n && corners[second] == corners[0]) second++;
    if (second >= n) return false;
    std::array<double, 3> d1;
    for (int a = 0; a < 3; a++) d1[a] = (double)corners[second][a] - (double)corners[0][a];
    for (size_t c = second + 1; c < n; c++) {
        std::array<double, 3> d2;
        for (int a = 0; a < 3; a++) d2[a] = (double)corners[c][a] - (double)corners[0][a];
        if (d1[1] * d2[2] != d1[2] * d2[1] || d1[2] * d2[0] != d1[0] * d2[2] ||
            d1[0] * d2[1] != d1[1] * d2[0])
            return true;
    }
    return false;
}

// A point as a table of three values, for spansArea.
struct Position {
    float v[3];
    explicit Position(const Point3 &p) : v{p.x, p.y, p.z} {}
    float operator[](int a) const { return v[a]; }
    bool operator==(const Position &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};
struct ModelPoint {
    int v[3];
    int operator[](int a) const { return v[a]; }
    bool operator==(const ModelPoint &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

} // namespace

std::vector<HostExportMesh> hostExportMeshes(ExpInterface *ei, Interface *ip)
{
    std::vector<HostExportMesh> meshes;
    if (!ei || !ei->theScene || !ip) return meshes;
    TimeValue t = ip->GetTime();
    MeshNodes nodes(t);
    ei->theScene->EnumTree(&nodes);
    for (const auto &entry : nodes.entries) {
        INode *node = entry.first;
        TriObject *tri = static_cast<TriObject *>(entry.second->ConvertToType(t, triObjectClassID));
        if (!tri || tri->mesh.numVerts <= 2 || tri->mesh.numFaces <= 0) continue;
        const Mesh &mesh = tri->mesh;
        Matrix3 objectTM = node->GetObjectTM(0);
        HostExportMesh out;
        out.name = node->GetName();
        // Each object-space position once, numbered in the order met.
        std::map<Point3, int, PositionOrder> numbers;
        bool usable = true;
        for (const auto &corners : exporterPolygons(mesh)) {
            std::vector<int> polygon;
            for (DWORD v : corners) {
                const Point3 &p = mesh.verts[v];
                if (!finite(p)) {
                    usable = false;
                    break;
                }
                auto found = numbers.find(p);
                if (found == numbers.end()) {
                    found = numbers.emplace(p, (int)out.points.size()).first;
                    out.points.push_back(p * objectTM);
                    if (!finite(out.points.back())) usable = false;
                }
                polygon.push_back(found->second);
            }
            if (!usable) break;
            out.polygons.push_back(polygon);
        }
        if (usable && out.points.size() > 2 && !out.polygons.empty()) meshes.push_back(std::move(out));
    }
    return meshes;
}

bool hostModelPoint(const Point3 &world, double factor, int out[3])
{
    // The model's axes: x, then the modeller's vertical z, then y, taken as
    // they are, as the exporter takes them (a quarter turn about X worked in
    // single precision would be off in the last bit and cut some whole
    // numbers one lower).
    float c[3] = {world.x, world.z, world.y};
    for (int a = 0; a < 3; a++) {
        float v = c[a];
        if (factor != 1.0) {
            // Narrowed only when it fits a float at all.
            double scaled = (double)c[a] * factor;
            if (!(scaled > -65536.0 && scaled < 65536.0)) return false;
            v = (float)scaled;
        }
        // Within 1/1000 of a whole number, or a relative 1e-6 of it, the
        // exporter takes that number (its NearWhole, plugin/max2zym.cpp).
        double whole = std::round((double)v);
        if (std::fabs((double)v - whole) <= std::max(0.001, 1e-6 * std::fabs(whole))) v = (float)whole;
        if (!(v > -32769.0f && v < 32768.0f)) return false;
        out[a] = (int)v;
    }
    return true;
}

HostUnitsLoss hostUnitsLoss(const HostExportMesh &mesh, double factor)
{
    HostUnitsLoss loss;
    size_t n = mesh.points.size();
    std::vector<ModelPoint> model(n);
    for (size_t i = 0; i < n; i++)
        if (!hostModelPoint(mesh.points[i], factor, model[i].v)) {
            loss.inRange = false;
            return loss;
        }

    // Points by model point, and within one model point by position.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int *p = model[a].v, *q = model[b].v;
        if (p[0] != q[0]) return p[0] < q[0];
        if (p[1] != q[1]) return p[1] < q[1];
        if (p[2] != q[2]) return p[2] < q[2];
        return positionLess(mesh.points[a], mesh.points[b]);
    });
    for (size_t start = 0; start < n;) {
        size_t end = start + 1, positions = 1;
        for (; end < n && model[order[end]] == model[order[start]]; end++)
            if (mesh.points[order[end]] != mesh.points[order[end - 1]]) positions++;
        if (positions > 1) {
            loss.points += (int)positions;
            loss.modelPoints++;
        }
        start = end;
    }

    for (const auto &polygon : mesh.polygons) {
        std::vector<ModelPoint> written;
        std::vector<Position> scene;
        for (int p : polygon) {
            written.push_back(model[(size_t)p]);
            scene.emplace_back(mesh.points[(size_t)p]);
        }
        loss.polygons++;
        if (spansArea(written)) continue;
        loss.flat++;
        if (spansArea(scene)) loss.flattened++;
    }
    return loss;
}

double hostTidyValueWithoutLoss(const std::vector<HostExportMesh> &meshes, double current)
{
    static const double steps[] = {1, 1.5, 2, 2.5, 3, 4, 5, 6, 8};
    if (!(current > 0) || !std::isfinite(current)) return 0;
    int decade = (int)std::floor(std::log10(current));
    // Far more decades than the 16-bit range allows for any scene.
    for (int d = decade; d < decade + 40; d++) {
        for (double step : steps) {
            double value = step * std::pow(10.0, d);
            // Above current, and not current itself in another rounding.
            if (value <= current * (1 + 1e-9)) continue;
            double factor = value / current;
            bool clean = true;
            for (const auto &mesh : meshes) {
                HostUnitsLoss loss = hostUnitsLoss(mesh, factor);
                if (!loss.inRange) return 0;
                if (loss.any()) clean = false;
            }
            if (clean) return value;
        }
    }
    return 0;
}

double hostLargestExtent(const std::vector<HostExportMesh> &meshes)
{
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool first = true;
    for (const auto &mesh : meshes)
        for (const Point3 &p : mesh.points) {
            for (int a = 0; a < 3; a++) {
                if (first || p[a] < low[a]) low[a] = p[a];
                if (first || p[a] > high[a]) high[a] = p[a];
            }
            first = false;
        }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

HostExportContents hostExportContents(ExpInterface *ei, Interface *ip)
{
    HostExportContents contents;
    if (!ei || !ei->theScene || !ip) return contents;
    TimeValue t = ip->GetTime();
    struct Collected : ITreeEnumProc {
        TimeValue time;
        std::vector<std::pair<INode *, Object *>> meshes;
        int nodes = 0;
        explicit Collected(TimeValue t) : time(t) {}
        int callback(INode *node) override
        {
            Object *object = node->EvalWorldState(time, TRUE).obj;
            if (!object) return TREE_CONTINUE;
            if (object->SuperClassID() == GEOMOBJECT_CLASS_ID && object->CanConvertToType(triObjectClassID)) {
                nodes++;
                meshes.emplace_back(node, object);
            } else if (object->SuperClassID() == HELPER_CLASS_ID) {
                nodes++;
            }
            return TREE_CONTINUE;
        }
    } collected(t);
    ei->theScene->EnumTree(&collected);
    contents.nodes = collected.nodes;
    for (const auto &entry : collected.meshes) {
        TriObject *tri = static_cast<TriObject *>(entry.second->ConvertToType(t, triObjectClassID));
        if (!tri || tri->mesh.numVerts <= 2 || tri->mesh.numFaces <= 0) continue;
        std::vector<std::vector<DWORD>> polygons = exporterPolygons(tri->mesh);
        // Distinct points as the exporter tells them (exact equality, so a
        // position that is not a number is never met again), up to 3.
        std::vector<Point3> distinct;
        for (const auto &corners : polygons)
            for (DWORD v : corners) {
                const Point3 &p = tri->mesh.verts[v];
                if (distinct.size() < 3 && std::find(distinct.begin(), distinct.end(), p) == distinct.end())
                    distinct.push_back(p);
            }
        if (distinct.size() > 2) contents.polygons += (int)polygons.size();
    }
    return contents;
}

bool hostExportLevelPerMesh(ExpInterface *ei, Interface *ip)
{
    if (!ei || !ei->theScene || !ip) return false;
    // The exporter's reading of the property, over the nodes it collects.
    struct Property : ITreeEnumProc {
        TimeValue time;
        bool perMesh = false;
        explicit Property(TimeValue t) : time(t) {}
        int callback(INode *node) override
        {
            Object *object = node->EvalWorldState(time, TRUE).obj;
            if (!object) return TREE_CONTINUE;
            bool collected = (object->SuperClassID() == GEOMOBJECT_CLASS_ID &&
                              object->CanConvertToType(triObjectClassID)) ||
                             object->SuperClassID() == HELPER_CLASS_ID;
            CStr value;
            if (collected && node->GetUserPropString(CStr("ANIM_TYPE"), value)) {
                if (strcasecmp(value, "ANIM_TRANSFORM") == 0 || strcasecmp(value, "ANIM_FRAMES") == 0)
                    perMesh = true;
            }
            return TREE_CONTINUE;
        }
    } property(ip->GetTime());
    ei->theScene->EnumTree(&property);
    return property.perMesh;
}

namespace {

// Near a limit: 90% of it or more.
bool nearLimit(size_t count, int limit)
{
    return count * 10 >= (size_t)limit * 9;
}

// "N of its LIMIT THINGS (DETAIL); near the limit" or "N THINGS, more than
// its LIMIT (DETAIL)"; no brackets for an empty detail.
std::string againstLimit(size_t count, int limit, const char *things, const std::string &detail = "")
{
    std::string within = detail.empty() ? "" : " (" + detail + ")";
    if (count > (size_t)limit)
        return std::to_string(count) + " " + things + ", more than its " + std::to_string(limit) + within;
    return std::to_string(count) + " of its " + std::to_string(limit) + " " + things + within + "; near the limit";
}

} // namespace

std::vector<std::string> hostLimitWarnings(const std::vector<HostExportMesh> &meshes, bool levelPerMesh)
{
    std::vector<std::string> warnings;
    if (levelPerMesh) {
        for (size_t k = 0; k < meshes.size(); k++)
            if (nearLimit(meshes[k].points.size(), kHostLevelPoints))
                warnings.push_back("level " + std::to_string(k + 1) + " would have " +
                                   againstLimit(meshes[k].points.size(), kHostLevelPoints, "points",
                                                "object \"" + meshes[k].name + "\""));
    } else {
        size_t total = 0;
        std::string objects;
        for (const HostExportMesh &mesh : meshes) {
            total += mesh.points.size();
            objects += (objects.empty() ? "\"" : ", \"") + mesh.name + "\" " + std::to_string(mesh.points.size());
        }
        if (!meshes.empty() && nearLimit(total, kHostLevelPoints))
            warnings.push_back("level 1 would have " + againstLimit(total, kHostLevelPoints, "points", objects));
    }
    for (const HostExportMesh &mesh : meshes) {
        if (nearLimit(mesh.polygons.size(), kHostObjectPolygons))
            warnings.push_back("object \"" + mesh.name + "\" would have " +
                               againstLimit(mesh.polygons.size(), kHostObjectPolygons, "polygons"));
        if (nearLimit(mesh.points.size(), kHostObjectPoints))
            warnings.push_back("object \"" + mesh.name + "\" would have " +
                               againstLimit(mesh.points.size(), kHostObjectPoints, "points"));
    }
    return warnings;
}
