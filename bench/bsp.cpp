// Cost of Cleaver's BSP build on generated models: closed meshes (subdivided
// boxes, latitude-longitude spheres) and polygon soups (random triangles),
// from 24 to 256 polygons. Reports time per build and, as counters, the
// pieces cut, the tree's polygons and nodes, the points written back and
// whether the build stayed within the model limits.
#include <benchmark/benchmark.h>
#include "BenchQuiet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Bsptree.h"
#include "Imd.h"
#include "Mem.h"

namespace {

// A mesh as plain vectors, with each polygon a list of indices into points. The model must hold at
// most 256 points, because MakeLevel stores each index in one byte.
struct Model {
    std::vector<Vector3i> points;
    std::vector<std::vector<int>> polys;
};

// Returns the index of a point with the same rounded coordinates, or appends a new one. This lets
// neighbouring faces share corners and so closes the meshes. Coordinates must fit 16 bits; the
// generators stay within 1000 of zero.
int AddPoint(Model &m, double x, double y, double z) {
    Vector3i p = {(int16_t)std::lround(x), (int16_t)std::lround(y), (int16_t)std::lround(z)};
    for (size_t i = 0; i < m.points.size(); i++)
        if (m.points[i].x == p.x && m.points[i].y == p.y && m.points[i].z == p.z) return (int)i;
    m.points.push_back(p);
    return (int)m.points.size() - 1;
}

// A cube of side 1200 with each face cut into n x n quads, wound outward.
Model Box(int n) {
    Model m;
    const double s = 600, step = 2 * s / n;
    // Face frames: origin corner and the two edge directions (u x v outward).
    struct Face {
        double o[3], u[3], v[3];
    } faces[] = {
        {{s, -s, -s}, {0, 1, 0}, {0, 0, 1}},  {{-s, -s, -s}, {0, 0, 1}, {0, 1, 0}},
        {{-s, s, -s}, {0, 0, 1}, {1, 0, 0}},  {{-s, -s, -s}, {1, 0, 0}, {0, 0, 1}},
        {{-s, -s, s}, {1, 0, 0}, {0, 1, 0}},  {{-s, -s, -s}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Face &f : faces)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                int c[4];
                const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
                // The corners go round the quad from u towards v, so its winding follows u x v.
                // With n = 2, i = 1, j = 0 and k = 2, a is 1200 and b is 600, which on the first
                // face gives (600, 600, 0).
                for (int k = 0; k < 4; k++) {
                    double a = (i + di[k]) * step, b = (j + dj[k]) * step;
                    c[k] = AddPoint(m, f.o[0] + a * f.u[0] + b * f.v[0], f.o[1] + a * f.u[1] + b * f.v[1],
                                    f.o[2] + a * f.u[2] + b * f.v[2]);
                }
                m.polys.push_back({c[0], c[1], c[2], c[3]});
            }
    return m;
}

// A sphere of radius 1000: triangle fans at the poles, quads between.
Model Sphere(int segments, int rings) {
    Model m;
    const double r = 1000, pi = 3.14159265358979323846;
    // The seam and the poles close through AddPoint: seg == segments rounds to the point of seg 0,
    // and every segment of a pole ring rounds to one point. Sphere(8, 4) thus has 3 * 8 + 2 = 26
    // points.
    auto at = [&](int ring, int seg) {
        double theta = pi * ring / rings, phi = 2 * pi * seg / segments;
        return AddPoint(m, r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                        r * std::cos(theta));
    };
    for (int ring = 0; ring < rings; ring++)
        for (int seg = 0; seg < segments; seg++) {
            int a = at(ring, seg), b = at(ring + 1, seg), c = at(ring + 1, seg + 1), d = at(ring, seg + 1);
            // At the first ring a and d are the same pole, and at the last ring b and c are, so a
            // quad there would repeat a corner.
            if (ring == 0)
                m.polys.push_back({a, b, c});
            else if (ring == rings - 1)
                m.polys.push_back({a, b, d});
            else
                m.polys.push_back({a, b, c, d});
        }
    return m;
}

// Random triangles over a pool of 96 random points in a cube of side 2000,
// each made of a pool point and two of its eight nearest neighbours.
Model Soup(int count, unsigned seed) {
    Model m;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(-1000, 1000);
    for (int i = 0; i < 96; i++) AddPoint(m, coord(rng), coord(rng), coord(rng));
    // Read after the loop, since a repeated random point is merged and leaves fewer than 96.
    const int n = (int)m.points.size();
    std::uniform_int_distribution<int> pick(0, n - 1), near(1, 8);
    while ((int)m.polys.size() < count) {
        int a = pick(rng);
        std::vector<std::pair<double, int>> byDistance;
        for (int i = 0; i < n; i++) {
            double dx = m.points[i].x - m.points[a].x, dy = m.points[i].y - m.points[a].y,
                   dz = m.points[i].z - m.points[a].z;
            byDistance.push_back({dx * dx + dy * dy + dz * dz, i});
        }
        std::sort(byDistance.begin(), byDistance.end());
        // Entry 0 is the point a itself, at distance 0 from itself and with no duplicates in the
        // pool, so the picks start at 1.
        int b = byDistance[near(rng)].second, c = byDistance[near(rng)].second;
        // Two equal picks would make a triangle with a repeated corner; the loop draws again until
        // count triangles exist.
        if (b == c) continue;
        m.polys.push_back({a, b, c});
    }
    return m;
}

// Copies the model into a newly allocated level, which FreeLevel releases. Each build needs its
// own, because building adds a tree and can change the points.
ImdShape *MakeLevel(const Model &m) {
    ImdShape *level = (ImdShape *)MALLOC(sizeof(ImdShape));
    memset(level, 0, sizeof(ImdShape));
    level->texpage = -1;
    level->npoints = (int)m.points.size();
    level->points = (Vector3i *)MALLOC(sizeof(Vector3i) * m.points.size());
    memcpy(level->points, m.points.data(), sizeof(Vector3i) * m.points.size());
    level->npolys = (int)m.polys.size();
    level->polys = (ImdPoly *)MALLOC(sizeof(ImdPoly) * m.polys.size());
    for (size_t i = 0; i < m.polys.size(); i++) {
        ImdPoly *p = &level->polys[i];
        size_t n = m.polys[i].size();
        p->flags = PF_TEXTURED;
        p->npnts = (uint16_t)n;
        p->normal = Vector3i{0, 0, 0};
        p->bspLink = 0xFFFF;
        p->pindex = (uint8_t *)MALLOC(n);
        p->texcoord = (uint8_t *)MALLOC(2 * n);
        for (size_t j = 0; j < n; j++) {
            // The largest model here, Sphere(16, 16), has 15 * 16 + 2 = 242 points, so its indices
            // fit a byte.
            p->pindex[j] = (uint8_t)m.polys[i][j];
            p->texcoord[2 * j] = (uint8_t)(j * 40);
            p->texcoord[2 * j + 1] = (uint8_t)(j * 20);
        }
    }
    return level;
}

// Releases what MakeLevel allocated and what the build added. The tree goes first, while the
// polygons its lists can point to still exist.
void FreeLevel(ImdShape *level) {
    FreeBspTree(level);
    if (level->points) FREE(level->points);
    for (int i = 0; i < level->npolys; i++) {
        FREE(level->polys[i].pindex);
        FREE(level->polys[i].texcoord);
    }
    FREE(level->polys);
    FREE(level);
}

// Walks the tree from node and adds to the three totals, so the caller must zero them first.
void Count(const ImdShape *level, const BspNode *node, int *nodes, int *polys, int *pieces) {
    if (!node) return;
    (*nodes)++;
    for (const PtrList *list : {node->polysSame, node->polysOppo})
        for (const PtrListNode *n = list->head; n; n = n->next) {
            (*polys)++;
            const ImdPoly *p = (const ImdPoly *)n->item;
            // A polygon stored outside the level's own array was made by a split.
            if (p < level->polys || p >= level->polys + level->npolys) (*pieces)++;
        }
    Count(level, node->left, nodes, polys, pieces);
    Count(level, node->right, nodes, polys, pieces);
}


// Times BuildModelBsp alone: making, silencing, counting and freeing happen while the clock is
// stopped. The counters show the last iteration.
void RunBuilds(benchmark::State &state, const Model &model) {
    int ok = 0, nodes = 0, polys = 0, pieces = 0, points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ImdShape *level = MakeLevel(model);
        // On the heap so that its lifetime can begin and end inside the paused stretches on either
        // side of the build.
        Quiet *quiet = new Quiet;
        state.ResumeTiming();
        int built = BuildModelBsp(level);
        state.PauseTiming();
        delete quiet;
        nodes = polys = pieces = 0;
        ok = built;
        // After a refused build the tree totals stay 0.
        if (built) Count(level, level->bsp, &nodes, &polys, &pieces);
        points = level->npoints;
        FreeLevel(level);
        state.ResumeTiming();
    }
    state.counters["input_polys"] = (double)model.polys.size();
    state.counters["ok"] = ok;
    state.counters["pieces"] = pieces;
    state.counters["tree_polys"] = polys;
    state.counters["nodes"] = nodes;
    state.counters["points"] = points;
}

void BM_Box(benchmark::State &state) { RunBuilds(state, Box((int)state.range(0))); }
void BM_Sphere(benchmark::State &state) {
    RunBuilds(state, Sphere((int)state.range(0), (int)state.range(1)));
}
// The fixed seed makes a smaller soup the opening triangles of a larger one, so sizes compare like
// with like.
void BM_Soup(benchmark::State &state) { RunBuilds(state, Soup((int)state.range(0), 1998)); }

BENCHMARK(BM_Box)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
// Segments and rings multiply to the polygon count, from 8 * 4 = 32 to 16 * 16 = 256.
BENCHMARK(BM_Sphere)
    ->Args({8, 4})
    ->Args({8, 8})
    ->Args({16, 8})
    ->Args({16, 12})
    ->Args({16, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Soup)->Arg(32)->Arg(64)->Arg(128)->Arg(192)->Arg(256)->Unit(benchmark::kMillisecond);
// Soups past the model limits, which the build refuses (ok = 0).
BENCHMARK(BM_Soup)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
