// The modeller stand-in's geometry against hand-worked transforms, turns and
// decompositions.
#include <cmath>

#include <gtest/gtest.h>

#include "max.h"

namespace {

const float kPi = 3.14159265358979f;
const float s45 = 0.70710678f; // sin 45 degrees = cos 45 degrees

Matrix3 rows(Point3 a, Point3 b, Point3 c, Point3 t = Point3())
{
    return Matrix3(a, b, c, t);
}

void expectNear(const Point3 &got, const Point3 &want, float tol = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

void expectNear(const Matrix3 &got, const Matrix3 &want, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], tol) << "row " << i << " col " << j;
}

// q and -q are the same turn: compare after making w >= 0.
void expectSameTurn(Quat got, Quat want, float tol = 1e-6f)
{
    if (got.w < 0) got = Quat(-got.x, -got.y, -got.z, -got.w);
    if (want.w < 0) want = Quat(-want.x, -want.y, -want.z, -want.w);
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

TEST(HostMatrix, RowVectorsWithTranslationInTheFourthRow)
{
    // Scale by 2, then move by (10, 20, 30): (1, 2, 3) -> (12, 24, 36).
    Matrix3 m = rows(Point3(2, 0, 0), Point3(0, 2, 0), Point3(0, 0, 2), Point3(10, 20, 30));
    EXPECT_EQ(Point3(1, 2, 3) * m, Point3(12, 24, 36));
    // A shear row: x picks up y: (1, 2, 3) * rows((1,0,0),(1,1,0),(0,0,1)) = (3, 2, 3).
    Matrix3 shear = rows(Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 0, 1));
    EXPECT_EQ(Point3(1, 2, 3) * shear, Point3(3, 2, 3));
}

TEST(HostMatrix, TurnsFollowTheRightHandRule)
{
    struct Case {
        const char *axis;
        Point3 from, to;
    } cases[] = {
        {"X", Point3(0, 1, 0), Point3(0, 0, 1)},
        {"Y", Point3(0, 0, 1), Point3(1, 0, 0)},
        {"Z", Point3(1, 0, 0), Point3(0, 1, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.axis);
        Matrix3 m(TRUE);
        if (c.axis[0] == 'X') m.RotateX(kPi / 2);
        if (c.axis[0] == 'Y') m.RotateY(kPi / 2);
        if (c.axis[0] == 'Z') m.RotateZ(kPi / 2);
        expectNear(c.from * m, c.to);
    }
}

TEST(HostMatrix, RotateXRowsAreSinglePrecision)
{
    const float a = -1.5707964f;
    Matrix3 m;
    m.IdentityMatrix();
    m.RotateX(a);
    Matrix3 want = rows(Point3(1, 0, 0), Point3(0, cosf(a), sinf(a)), Point3(0, -sinf(a), cosf(a)));
    EXPECT_TRUE(m == want);
    // cos(-1.5707964) in single precision is a small negative number, not 0.
    EXPECT_LT(m.m[1][1], 0.0f);
}

TEST(HostMatrix, ProductAppliesTheLeftFirst)
{
    Matrix3 move(TRUE);
    move.SetTrans(Point3(1, 0, 0));
    Matrix3 turn(TRUE);
    turn.RotateZ(kPi / 2);
    // Move to (1, 0, 0), then turn about Z: (0, 1, 0). The other way round
    // the origin stays put by the turn and is then moved.
    expectNear(Point3(0, 0, 0) * (move * turn), Point3(0, 1, 0));
    expectNear(Point3(0, 0, 0) * (turn * move), Point3(1, 0, 0));
    // Turning in place is the same as Matrix3::RotateZ after the move.
    Matrix3 m = move;
    m.RotateZ(kPi / 2);
    expectNear(m, move * turn);
}

TEST(HostMatrix, InverseUndoesTheTransform)
{
    Matrix3 m(TRUE);
    m.Scale(Point3(2, 4, 0.5f));
    m.RotateX(0.3f);
    m.RotateZ(-1.1f);
    m.Translate(Point3(5, -6, 7));
    expectNear(m * Inverse(m), Matrix3(TRUE));
    expectNear(Point3(3, 1, -2) * m * Inverse(m), Point3(3, 1, -2), 1e-5f);

    // A move alone is undone exactly.
    Matrix3 move(TRUE);
    move.SetTrans(Point3(10.5f, -3, 250));
    EXPECT_TRUE(Inverse(move) == rows(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(-10.5f, 3, -250)));
}

TEST(HostMatrix, SingularInverseIsAllNaN)
{
    Matrix3 cases[] = {
        Matrix3(),                                                        // zero
        rows(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0), Point3(1, 2, 3)), // flattened
        rows(Point3(1, 2, 3), Point3(2, 4, 6), Point3(0, 0, 1)),           // two rows alike
    };
    for (const Matrix3 &m : cases) {
        Matrix3 inv = Inverse(m);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isnan(inv.m[i][j])) << i << "," << j;
    }
}

TEST(HostDecompose, TranslationAndScaleAloneAreExact)
{
    struct Case {
        const char *what;
        Matrix3 m;
        Point3 k;
        Quat q;
        float f;
    } cases[] = {
        {"identity", Matrix3(TRUE), Point3(1, 1, 1), Quat(0, 0, 0, 1), 1},
        {"move", rows(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(5, -7, 9.25f)),
         Point3(1, 1, 1), Quat(0, 0, 0, 1), 1},
        {"scale", rows(Point3(2, 0, 0), Point3(0, 3, 0), Point3(0, 0, 4), Point3(1, 1, 1)),
         Point3(2, 3, 4), Quat(0, 0, 0, 1), 1},
        {"tiny scale", rows(Point3(0.001f, 0, 0), Point3(0, 0.001f, 0), Point3(0, 0, 0.001f)),
         Point3(0.001f, 0.001f, 0.001f), Quat(0, 0, 0, 1), 1},
        // One axis mirrored: the sign comes out as f, the rest as a half turn about X.
        {"mirror x", rows(Point3(-2, 0, 0), Point3(0, 3, 0), Point3(0, 0, 4)), Point3(2, 3, 4),
         Quat(1, 0, 0, 0), -1},
        // Two axes mirrored is a half turn about the third.
        {"mirror xy", rows(Point3(-1, 0, 0), Point3(0, -1, 0), Point3(0, 0, 1)), Point3(1, 1, 1),
         Quat(0, 0, 1, 0), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AffineParts p;
        decomp_affine(c.m, &p);
        EXPECT_EQ(p.t, c.m.GetTrans());
        EXPECT_EQ(p.k, c.k);
        EXPECT_EQ(p.q, c.q);
        EXPECT_EQ(p.f, c.f);
        // Thousandths, as an animation frame line takes them: 1000, never 999.
        EXPECT_EQ((int)(p.k.x * 1000), (int)(c.k.x * 1000));
    }
}

TEST(HostDecompose, TransformTimesItsInverseHasUnitStretch)
{
    // The first frame of an animation compares a transform with itself: its
    // line must read scale 1000, not 999, whatever the transform.
    for (int a = 0; a < 360; a += 7)
        for (int b = 0; b < 360; b += 11) {
            Matrix3 m(TRUE);
            m.Scale(Point3(1.5f, 2, 0.7f));
            m.RotateX(a * kPi / 180);
            m.RotateZ(b * kPi / 180);
            m.Translate(Point3(12.3f, -4000, 7));
            AffineParts p;
            decomp_affine(Inverse(m) * m, &p);
            ASSERT_EQ(p.k, Point3(1, 1, 1)) << a << " " << b;
            ASSERT_EQ((int)(p.t.y * 1000), 0) << a << " " << b;
        }
}

TEST(HostDecompose, ScaleThenTurnGivesBothBack)
{
    // diag(2, 3, 4) then a quarter turn about Z: rows (0,2,0), (-3,0,0), (0,0,4).
    AffineParts p;
    decomp_affine(rows(Point3(0, 2, 0), Point3(-3, 0, 0), Point3(0, 0, 4), Point3(1, 2, 3)), &p);
    EXPECT_EQ(p.k, Point3(2, 3, 4));
    expectSameTurn(p.q, Quat(0, 0, s45, s45));
    EXPECT_EQ(p.f, 1.0f);
    EXPECT_GE(p.q.w, 0.0f);
}

TEST(HostDecompose, FlattenedTransformsGiveZeroStretchAndAProperTurn)
{
    Matrix3 cases[] = {
        Matrix3(),
        rows(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0)),
        rows(Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 0, 5)),
        rows(Point3(1, 1, 0), Point3(1, 1, 0), Point3(0, 0, 0)),
        rows(Point3(0, 2, 0), Point3(-2, 0, 0), Point3(0, 0, 0)),
    };
    for (const Matrix3 &m : cases) {
        AffineParts p;
        decomp_affine(m, &p);
        float n = std::sqrt(p.q.x * p.q.x + p.q.y * p.q.y + p.q.z * p.q.z + p.q.w * p.q.w);
        EXPECT_NEAR(n, 1.0f, 1e-6f);
        EXPECT_TRUE(std::isfinite(p.k.x) && std::isfinite(p.k.y) && std::isfinite(p.k.z));
        EXPECT_EQ(p.f, 1.0f);
        float zeros = (p.k.x == 0) + (p.k.y == 0) + (p.k.z == 0);
        EXPECT_GE(zeros, 1);
    }
    AffineParts p;
    decomp_affine(rows(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0)), &p);
    EXPECT_EQ(p.k, Point3(1, 1, 0));
    EXPECT_EQ(p.q, Quat(0, 0, 0, 1));
}

TEST(HostDecompose, PartsRebuildTheTransform)
{
    // Stretch along the stretch axes, turn, sign: f * (u^-1 k u) * q.
    Matrix3 shear = rows(Point3(1, 0.5f, 0), Point3(0, 1, 0), Point3(0.25f, 0, 2));
    Matrix3 turned(TRUE);
    turned.Scale(Point3(3, -1, 2));
    turned.RotateY(0.7f);
    turned.RotateX(-0.4f);
    for (const Matrix3 &m : {shear, turned, shear * turned}) {
        AffineParts p;
        decomp_affine(m, &p);
        Matrix3 u = MatrixFromQuat(p.u), k(TRUE);
        k.m[0][0] = p.k.x;
        k.m[1][1] = p.k.y;
        k.m[2][2] = p.k.z;
        Matrix3 rebuilt = Inverse(u) * k * u * MatrixFromQuat(p.q);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rebuilt.m[i][j] *= p.f;
        rebuilt.SetTrans(p.t);
        expectNear(rebuilt, m, 1e-5f);
    }
}

TEST(HostEuler, HandWorkedTurns)
{
    struct Case {
        const char *what;
        Quat q;
        float x, y, z;
    } cases[] = {
        {"identity", Quat(0, 0, 0, 1), 0, 0, 0},
        {"90 about X", Quat(s45, 0, 0, s45), kPi / 2, 0, 0},
        {"30 about Y", Quat(0, std::sin(kPi / 12), 0, std::cos(kPi / 12)), 0, kPi / 6, 0},
        {"-45 about Z", Quat(0, 0, -std::sin(kPi / 8), std::cos(kPi / 8)), 0, 0, -kPi / 4},
        // 90 about X, then 90 about Z is the 120-degree turn about (1,1,1),
        // which takes X to Y, Y to Z and Z to X.
        {"X then Z", Quat(0.5f, 0.5f, 0.5f, 0.5f), kPi / 2, 0, kPi / 2},
        {"same, negated", Quat(-0.5f, -0.5f, -0.5f, -0.5f), kPi / 2, 0, kPi / 2},
        {"same, not normalised", Quat(2, 2, 2, 2), kPi / 2, 0, kPi / 2},
        // Gimbal lock: a quarter turn about Y leaves X's angle at 0.
        {"90 about Y", Quat(0, s45, 0, s45), 0, kPi / 2, 0},
        {"180 about Z", Quat(0, 0, 1, 0), 0, 0, kPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float ang[3];
        QuatToEuler(c.q, ang);
        EXPECT_NEAR(ang[0], c.x, 1e-6f);
        EXPECT_NEAR(ang[1], c.y, 1e-6f);
        EXPECT_NEAR(std::fabs(ang[2]), std::fabs(c.z), 1e-6f); // pi and -pi are one turn
        if (std::fabs(c.z) < 3) {
            EXPECT_NEAR(ang[2], c.z, 1e-6f);
        }
    }
}

TEST(HostEuler, AnglesOfADecomposedTurnInTheirOrder)
{
    // Turn by 30 degrees about X, then 20 about Y, then 10 about Z.
    const float d = kPi / 180;
    Matrix3 m(TRUE);
    m.RotateX(30 * d);
    m.RotateY(20 * d);
    m.RotateZ(10 * d);
    m.Translate(Point3(1, 2, 3));
    AffineParts p;
    decomp_affine(m, &p);
    float ang[3];
    QuatToEuler(p.q, ang);
    EXPECT_NEAR(ang[0], 30 * d, 1e-5f);
    EXPECT_NEAR(ang[1], 20 * d, 1e-5f);
    EXPECT_NEAR(ang[2], 10 * d, 1e-5f);
    EXPECT_NEAR(p.k.x, 1, 1e-6f);
}

TEST(HostAngAxis, AngleInZeroToPi)
{
    struct Case {
        const char *what;
        Quat q;
        float angle;
        Point3 axis;
    } cases[] = {
        {"identity", Quat(0, 0, 0, 1), 0, Point3(1, 0, 0)},
        {"zero quaternion", Quat(0, 0, 0, 0), 0, Point3(1, 0, 0)},
        {"120 about Z", Quat(0, 0, std::sin(kPi / 3), std::cos(kPi / 3)), 2 * kPi / 3, Point3(0, 0, 1)},
        {"same, negated", Quat(0, 0, -std::sin(kPi / 3), -std::cos(kPi / 3)), 2 * kPi / 3, Point3(0, 0, 1)},
        {"half turn about Y", Quat(0, 1, 0, 0), kPi, Point3(0, 1, 0)},
        {"not normalised", Quat(0, 0, 2, 2), kPi / 2, Point3(0, 0, 1)},
        // 340 degrees about Z is 20 degrees about -Z.
        {"340 about Z", Quat(0, 0, std::sin(kPi * 17 / 18), std::cos(kPi * 17 / 18)), kPi / 9,
         Point3(0, 0, -1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float angle = -1;
        Point3 axis;
        AngAxisFromQ(c.q, &angle, axis);
        EXPECT_NEAR(angle, c.angle, 1e-6f);
        expectNear(axis, c.axis);
        EXPECT_GE(angle, 0.0f);
        EXPECT_LE(angle, kPi + 1e-6f);
    }
}

TEST(HostAngAxis, QuaternionTurnsAsItsMatrix)
{
    // (sin 45, 0, 0, cos 45) is the quarter turn about X: Y goes to Z.
    expectNear(Point3(0, 1, 0) * MatrixFromQuat(Quat(s45, 0, 0, s45)), Point3(0, 0, 1));
    expectNear(Point3(1, 0, 0) * MatrixFromQuat(Quat(0.5f, 0.5f, 0.5f, 0.5f)), Point3(0, 1, 0));
}

} // namespace
