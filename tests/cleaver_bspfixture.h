// Small hand-made model levels and helpers shared by Cleaver's BSP tests.
#ifndef CLEAVER_BSPFIXTURE_H
#define CLEAVER_BSPFIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Bspmaths.h"
#include "Bsptree.h"
#include "Imd.h"
#include "Mem.h"
#include "Ptrlist.h"
#include "testutil.h"
#include "vertex.h"

namespace bspfix {

// Makes small model levels in tracked memory for the BSP tests and turns the results into vectors
// and strings that are easy to compare. A test describes its polygons as Poly values, MakeLevel
// copies them into an ImdShape, and FreeLevel gives back that level along with any tree built on
// it. Printed traces are taken between StartCapture and EndCapture and can be checked piece by
// piece with ExpectInOrder. BspTest keeps the global trace switches of one test from reaching the
// next.
struct Poly {
    std::vector<int> corners;
    // If not empty, it needs two entries for each corner, because MakeLevel indexes it by corner.
    std::vector<int> uv; // u0, v0, u1, v1, ... (empty: all 0)
    uint32_t flags;
    Poly(std::vector<int> c, std::vector<int> t = {}, uint32_t f = PF_TEXTURED)
        : corners(std::move(c)), uv(std::move(t)), flags(f) {}
};

// A level in tracked memory, as the model reader would make it.
inline ImdShape *MakeLevel(const std::vector<Vector3i> &points, const std::vector<Poly> &polys) {
    ImdShape *level = (ImdShape *)MALLOC(sizeof(ImdShape));
    // Leaves the pointers null when there are no points or polygons, which FreeLevel tests for.
    memset(level, 0, sizeof(ImdShape));
    level->texpage = -1;
    level->npoints = (int)points.size();
    if (!points.empty()) {
        level->points = (Vector3i *)MALLOC(sizeof(Vector3i) * points.size());
        memcpy(level->points, points.data(), sizeof(Vector3i) * points.size());
    }
    level->npolys = (int)polys.size();
    if (!polys.empty()) {
        level->polys = (ImdPoly *)MALLOC(sizeof(ImdPoly) * polys.size());
        for (size_t i = 0; i < polys.size(); i++) {
            ImdPoly *p = &level->polys[i];
            size_t n = polys[i].corners.size();
            p->flags = polys[i].flags;
            p->npnts = (uint16_t)n;
            // The same for every polygon, whichever way its corners really face.
            p->normal = Vector3i{0, 0, 4096};
            p->bspLink = 0xFFFF;
            p->pindex = (uint8_t *)MALLOC(n);
            p->texcoord = (uint8_t *)MALLOC(2 * n);
            for (size_t j = 0; j < n; j++) {
                // Corner numbers are stored in one byte, so 255 is the highest usable point; 256
                // would turn into 0.
                p->pindex[j] = (uint8_t)polys[i].corners[j];
                p->texcoord[2 * j] = polys[i].uv.empty() ? 0 : (uint8_t)polys[i].uv[2 * j];
                p->texcoord[2 * j + 1] = polys[i].uv.empty() ? 0 : (uint8_t)polys[i].uv[2 * j + 1];
            }
        }
    }
    return level;
}

inline void FreeLevel(ImdShape *level) {
    // The tree goes first, while the level polygons its lists point to still exist.
    FreeBspTree(level);
    if (level->points) FREE(level->points);
    for (int i = 0; i < level->npolys; i++) {
        FREE(level->polys[i].pindex);
        FREE(level->polys[i].texcoord);
    }
    if (level->polys) FREE(level->polys);
    FREE(level);
}

// The polygon's number in the level, or -1 for a split piece.
inline int PolyNumber(const ImdShape *level, const ImdPoly *poly) {
    // Compares addresses, not contents, so copies with equal corners keep separate numbers.
    for (int i = 0; i < level->npolys; i++)
        if (&level->polys[i] == poly) return i;
    return -1;
}

inline std::vector<ImdPoly *> Items(const PtrList *list) {
    std::vector<ImdPoly *> items;
    for (PtrListNode *n = list->head; n; n = n->next) items.push_back((ImdPoly *)n->item);
    return items;
}

inline std::vector<int> Corners(const ImdPoly *poly) {
    return std::vector<int>(poly->pindex, poly->pindex + poly->npnts);
}

inline std::vector<int> TexCoords(const ImdPoly *poly) {
    return std::vector<int>(poly->texcoord, poly->texcoord + 2 * poly->npnts);
}

// Meant for expected text with one or two %p; an argument the format does not use is ignored. Text
// beyond 511 characters is cut off.
inline std::string Format(const char *format, const void *a, const void *b = nullptr) {
    char text[512];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

// Each fragment must appear in the text, in this order.
inline void ExpectInOrder(const std::string &text, const std::vector<std::string> &fragments) {
    size_t at = 0;
    for (const std::string &f : fragments) {
        size_t found = text.find(f, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: \"" << f << "\"\nin:\n"
                                            << text;
        if (found == std::string::npos) return;
        // The search goes on behind the match, so a fragment listed twice must occur twice.
        at = found + f.size();
    }
}

inline void StartCapture() {
    // Pushes out text buffered earlier, which would otherwise land in the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
}

inline std::string EndCapture() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Resets the trace switches and fails the test on any unexpected report.
class BspTest : public ::testing::Test {
  protected:
    testutil::ReportCapture reports;
    void SetUp() override {
        VerboseMode = 0;
        WarningsMode = 0;
    }
    void TearDown() override {
        // The switches are globals that outlive the test, so one that turned them on must not
        // affect later tests.
        VerboseMode = 0;
        WarningsMode = 0;
        // The message reads the first report only when the check fails, and then there is at least
        // one.
        EXPECT_TRUE(reports.asserts.empty()) << reports.asserts[0];
    }
};

} // namespace bspfix

#endif
