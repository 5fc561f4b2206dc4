// The modeller's geometry: points, row-vector transform matrices, quaternions
// and the decomposition of a transform into its parts.
//
// Conventions, used throughout the stand-in:
// - Points are row vectors: p' = p * M. The fourth matrix row is the
//   translation. A * B applies A first, then B.
// - Angles are radians. A positive turn about an axis is counter-clockwise
//   seen from the axis tip looking at the origin (right-hand rule): turning
//   about X takes +Y towards +Z, about Y takes +Z towards +X, about Z takes +X
//   towards +Y. So the turn by a about X has rows (1,0,0), (0,c,s), (0,-s,c).
// - A quaternion (x, y, z, w) for the turn by a about the unit axis n is
//   (n sin(a/2), cos(a/2)). q and -q are the same turn; the results of this
//   module always have w >= 0.
#ifndef MAXGEOM_H
#define MAXGEOM_H

#include "platform.h"

// A point or direction of three floats.
class Point3 {
public:
    float x, y, z;

    Point3() : x(0.0f), y(0.0f), z(0.0f) {}
    Point3(float x, float y, float z) : x(x), y(y), z(z) {}

    // Component i: 0 x, 1 y, 2 z.
    float &operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

    Point3 operator+(const Point3 &b) const { return Point3(x + b.x, y + b.y, z + b.z); }
    Point3 operator-(const Point3 &b) const { return Point3(x - b.x, y - b.y, z - b.z); }
    Point3 operator-() const { return Point3(-x, -y, -z); }
    Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
    Point3 &operator+=(const Point3 &b) { x += b.x; y += b.y; z += b.z; return *this; }
    Point3 &operator-=(const Point3 &b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    // Exact component-wise equality.
    bool operator==(const Point3 &b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const Point3 &b) const { return !(*this == b); }

    // Euclidean length.
    float Length() const;
};

float DotProd(const Point3 &a, const Point3 &b);
Point3 CrossProd(const Point3 &a, const Point3 &b);

// A rotation quaternion; see the conventions above. The default is the
// identity (0, 0, 0, 1).
class Quat {
public:
    float x, y, z, w;

    Quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    bool operator==(const Quat &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
};

// A transform: four rows of three floats (rows 0 to 2 the linear part, row 3
// the translation) and a flags word that the maths never read (kept for the
// modeller's identity hints; 0 means "no hint").
class Matrix3 {
public:
    float m[4][3];
    DWORD flags;

    // All zero, flags 0.
    Matrix3();
    // The identity when init is non-zero, else all zero.
    explicit Matrix3(BOOL init);
    // From four rows.
    Matrix3(const Point3 &r0, const Point3 &r1, const Point3 &r2, const Point3 &r3);

    // Becomes the identity.
    void IdentityMatrix();
    // Becomes all zero.
    void Zero();
    Point3 GetRow(int i) const { return Point3(m[i][0], m[i][1], m[i][2]); }
    void SetRow(int i, const Point3 &p) { m[i][0] = p.x; m[i][1] = p.y; m[i][2] = p.z; }
    Point3 GetTrans() const { return GetRow(3); }
    void SetTrans(const Point3 &p) { SetRow(3, p); }
    DWORD GetIdentFlags() const { return flags; }
    void SetIdentFlags(DWORD f) { flags = f; }

    // Turns applied after this transform: *this = *this * (turn by angle about
    // the axis). cos and sin are computed in single precision.
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    // Moves after this transform: *this = *this * translation(p).
    void Translate(const Point3 &p);
    // Scales after this transform, about the origin: *this = *this * scale(s).
    void Scale(const Point3 &s);

    // Product: this first, then b. Single-precision sums of products.
    Matrix3 operator*(const Matrix3 &b) const;
    Matrix3 &operator*=(const Matrix3 &b) { return *this = *this * b; }
    // Exact equality of the twelve values (flags not compared).
    bool operator==(const Matrix3 &b) const;
};

// The point transformed: p * M with the fourth row added (single precision).
Point3 operator*(const Point3 &p, const Matrix3 &m);

// The inverse transform (computed in double, rounded to float), so that
// m * Inverse(m) is the identity up to rounding. A matrix that cannot be
// inverted (determinant 0 or not finite) gives a matrix whose twelve values
// are all NaN: nothing is divided by zero, and every use of the result shows
// up as not finite.
Matrix3 Inverse(const Matrix3 &m);

// The parts of a transform A (rows 0 to 2 = L, row 3 = t):
//   L = f * (u^-1 * diag(k) * u) * q, read as row-vector matrices:
// first the stretch k along the axes of the stretch rotation u, then the
// essential rotation q, then the translation t. f (+1 or -1) is the sign of
// L's determinant; when it is -1 the mirroring is taken out as -L before the
// rest is found. k and u are ordered and signed so that u is as near the
// identity as it can be: for L = diag(k) * R (scale along the object's own
// axes, then turn) the parts are exactly k and R's turn.
struct AffineParts {
    Point3 t; // translation: row 3 of A, exactly
    Quat q;   // essential rotation, w >= 0
    Quat u;   // stretch rotation, w >= 0
    Point3 k; // stretch factors, each >= 0
    float f;  // +1 or -1: sign of the determinant (+1 when it is 0)
};

// Polar decomposition of A into parts (see AffineParts), in double precision.
// Never divides by zero: a singular L (a flattened or zero transform) gives a
// stretch factor of 0 on the lost axes and a proper rotation. A translation
// alone gives t, the identity quaternion and k = (1, 1, 1) exactly; a scale
// alone (diagonal L) gives k = the absolute values exactly, with q the turn
// by pi about an axis when two of them are negative. A stretch factor within
// 2^-22 of 1 is given as exactly 1, so that a transform that is the identity
// up to single-precision rounding (M * Inverse(M)) has unit stretch.
void decomp_affine(const Matrix3 &A, AffineParts *parts);

// The turn of q as three angles in radians (x, y, z) = ang[0..2], such that
// turning by ang[0] about X, then by ang[1] about Y, then by ang[2] about Z
// (Rx * Ry * Rz in row-vector order) gives q's turn. ang[1] is in [-pi/2,
// pi/2], the others in [-pi, pi]; when ang[1] is +-pi/2 (gimbal lock), ang[0]
// is 0. q need not be normalised.
void QuatToEuler(const Quat &q, float *ang);

// The turn of q as an angle in [0, pi] (radians) about the unit axis, in the
// turn sense of the conventions above (q and -q give the same answer). The
// identity gives angle 0 and axis (1, 0, 0). q need not be normalised; a
// zero quaternion counts as the identity.
void AngAxisFromQ(const Quat &q, float *angle, Point3 &axis);

// The rotation matrix of q (row-vector form, translation 0); q need not be
// normalised, a zero quaternion gives the identity.
Matrix3 MatrixFromQuat(const Quat &q);

#endif // MAXGEOM_H
