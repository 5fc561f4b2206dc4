// The modeller's geometry: row-vector transforms, quaternions and the polar
// decomposition. The conventions are stated in maxgeom.h.
#include "maxgeom.h"

#include <cmath>
#include <limits>

namespace {

typedef double Mat3[3][3];

// Stretch factors this near 1 (four single-precision steps below 1, two
// above) are given as 1.
const double kUnitStretch = 1.0 / (1 << 22);

// To single precision; beyond its range the value becomes infinite (a plain
// conversion of such a value is undefined).
float narrow(double d)
{
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return (float)d;
}

void identity3(Mat3 a)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = i == j ? 1.0 : 0.0;
}

double det3(const Mat3 a)
{
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Eigenvalues and eigenvectors of the symmetric a by cyclic Jacobi turns:
// a = v * diag(lambda) * v^T, eigenvector j in column j of v. An a that is
// already diagonal is left exactly as it is (v the identity). The turns are
// chosen from the off-diagonal value, which is checked to be non-zero first.
void symmetricEigen(const Mat3 in, Mat3 v, double lambda[3])
{
    Mat3 a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = in[i][j];
    identity3(v);
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (!(off > 1e-32 * diag)) break; // also ends on a NaN
        for (const auto &pq : pairs) {
            int p = pq[0], q = pq[1];
            if (a[p][q] == 0.0) continue;
            double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
            double t;
            if (std::fabs(theta) > 1e150) t = 0.5 / theta;
            else t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
            // a = J^T a J and v = v J, with J the turn in the (p, q) plane.
            Mat3 j;
            identity3(j);
            j[p][p] = c;
            j[q][q] = c;
            j[p][q] = s;
            j[q][p] = -s;
            Mat3 aj, r, vj;
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) {
                    aj[x][y] = 0.0;
                    vj[x][y] = 0.0;
                    for (int k = 0; k < 3; ++k) {
                        aj[x][y] += a[x][k] * j[k][y];
                        vj[x][y] += v[x][k] * j[k][y];
                    }
                }
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) {
                    r[x][y] = 0.0;
                    for (int k = 0; k < 3; ++k) r[x][y] += j[k][x] * aj[k][y];
                }
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) {
                    a[x][y] = r[x][y];
                    v[x][y] = vj[x][y];
                }
            a[p][q] = a[q][p] = 0.0;
        }
    }
    for (int i = 0; i < 3; ++i) lambda[i] = a[i][i];
}

// The quaternion (w >= 0, unit length) of the row-vector rotation matrix r.
// The largest of 4w^2, 4x^2, 4y^2, 4z^2 is computed first, so what is divided
// by is at least 1 for a rotation; for anything else that is not positive the
// identity is given.
Quat quatFromRotation(const Mat3 r)
{
    double tr = r[0][0] + r[1][1] + r[2][2];
    double four[4] = {1.0 + tr, 1.0 + 2.0 * r[0][0] - tr, 1.0 + 2.0 * r[1][1] - tr,
                      1.0 + 2.0 * r[2][2] - tr};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (four[i] > four[best]) best = i;
    if (!(four[best] > 0.0)) return Quat();
    double s = std::sqrt(four[best]); // 2 * the largest component
    double w, x, y, z;
    switch (best) {
    case 0:
        w = s / 2.0;
        x = (r[1][2] - r[2][1]) / (2.0 * s);
        y = (r[2][0] - r[0][2]) / (2.0 * s);
        z = (r[0][1] - r[1][0]) / (2.0 * s);
        break;
    case 1:
        x = s / 2.0;
        w = (r[1][2] - r[2][1]) / (2.0 * s);
        y = (r[0][1] + r[1][0]) / (2.0 * s);
        z = (r[0][2] + r[2][0]) / (2.0 * s);
        break;
    case 2:
        y = s / 2.0;
        w = (r[2][0] - r[0][2]) / (2.0 * s);
        x = (r[0][1] + r[1][0]) / (2.0 * s);
        z = (r[1][2] + r[2][1]) / (2.0 * s);
        break;
    default:
        z = s / 2.0;
        w = (r[0][1] - r[1][0]) / (2.0 * s);
        x = (r[0][2] + r[2][0]) / (2.0 * s);
        y = (r[1][2] + r[2][1]) / (2.0 * s);
        break;
    }
    double n = std::sqrt(w * w + x * x + y * y + z * z); // at least 1/2
    if (w < 0.0) n = -n;
    return Quat((float)(x / n), (float)(y / n), (float)(z / n), (float)(w / n));
}

// The row-vector rotation matrix of q, normalised; a zero q is the identity.
void rotationFromQuat(const Quat &q, Mat3 r)
{
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(n > 0.0)) {
        identity3(r);
        return;
    }
    x /= n; y /= n; z /= n; w /= n;
    r[0][0] = 1.0 - 2.0 * (y * y + z * z);
    r[0][1] = 2.0 * (x * y + z * w);
    r[0][2] = 2.0 * (x * z - y * w);
    r[1][0] = 2.0 * (x * y - z * w);
    r[1][1] = 1.0 - 2.0 * (x * x + z * z);
    r[1][2] = 2.0 * (y * z + x * w);
    r[2][0] = 2.0 * (x * z + y * w);
    r[2][1] = 2.0 * (y * z - x * w);
    r[2][2] = 1.0 - 2.0 * (x * x + y * y);
}

void cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

float Point3::Length() const
{
    return narrow(std::sqrt((double)x * x + (double)y * y + (double)z * z));
}

float DotProd(const Point3 &a, const Point3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Point3 CrossProd(const Point3 &a, const Point3 &b)
{
    return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

Matrix3::Matrix3() : flags(0)
{
    Zero();
}

Matrix3::Matrix3(BOOL init) : flags(0)
{
    if (init) IdentityMatrix();
    else Zero();
}

Matrix3::Matrix3(const Point3 &r0, const Point3 &r1, const Point3 &r2, const Point3 &r3)
    : flags(0)
{
    SetRow(0, r0);
    SetRow(1, r1);
    SetRow(2, r2);
    SetRow(3, r3);
}

void Matrix3::IdentityMatrix()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

void Matrix3::Zero()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = 0.0f;
}

// Turn by angle in the plane of axes a and b (a towards b).
static Matrix3 planeTurn(int a, int b, float angle)
{
    Matrix3 r(TRUE);
    float c = cosf(angle), s = sinf(angle);
    r.m[a][a] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.m[b][b] = c;
    return r;
}

void Matrix3::RotateX(float angle)
{
    *this = *this * planeTurn(1, 2, angle);
}

void Matrix3::RotateY(float angle)
{
    *this = *this * planeTurn(2, 0, angle);
}

void Matrix3::RotateZ(float angle)
{
    *this = *this * planeTurn(0, 1, angle);
}

void Matrix3::Translate(const Point3 &p)
{
    m[3][0] += p.x;
    m[3][1] += p.y;
    m[3][2] += p.z;
}

void Matrix3::Scale(const Point3 &s)
{
    for (int i = 0; i < 4; ++i) {
        m[i][0] *= s.x;
        m[i][1] *= s.y;
        m[i][2] *= s.z;
    }
}

Matrix3 Matrix3::operator*(const Matrix3 &b) const
{
    Matrix3 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
            if (i == 3) sum += b.m[3][j];
            r.m[i][j] = sum;
        }
    return r;
}

bool Matrix3::operator==(const Matrix3 &b) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] != b.m[i][j]) return false;
    return true;
}

Point3 operator*(const Point3 &p, const Matrix3 &m)
{
    return Point3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                  p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                  p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

Matrix3 Inverse(const Matrix3 &m)
{
    Mat3 a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = m.m[i][j];
    double det = det3(a);
    Matrix3 r;
    if (det == 0.0 || !std::isfinite(det)) {
        float nan = std::numeric_limits<float>::quiet_NaN();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = nan;
        return r;
    }
    Mat3 inv;
    inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = narrow(inv[i][j]);
    // The translation undone: -t * inv.
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum -= (double)m.m[3][k] * inv[k][j];
        r.m[3][j] = narrow(sum);
    }
    return r;
}

void decomp_affine(const Matrix3 &A, AffineParts *parts)
{
    if (!parts) return;
    parts->t = A.GetTrans();

    Mat3 l;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) l[i][j] = A.m[i][j];
    double f = det3(l) < 0.0 ? -1.0 : 1.0;
    if (f < 0.0)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) l[i][j] = -l[i][j];

    // l = S * Q with S = sqrt(l * l^T) = U diag(sigma) U^T and Q = U V^T.
    Mat3 s2;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s2[i][j] = l[i][0] * l[j][0] + l[i][1] * l[j][1] + l[i][2] * l[j][2];
    Mat3 u0;
    double lambda0[3];
    symmetricEigen(s2, u0, lambda0);

    // Order and sign the stretch axes so that U is as near the identity as
    // can be, and a proper rotation.
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int best = 0;
    double bestScore = -1.0;
    for (int p = 0; p < 6; ++p) {
        double score = 0.0;
        for (int j = 0; j < 3; ++j) score += std::fabs(u0[j][perms[p][j]]);
        if (score > bestScore) {
            bestScore = score;
            best = p;
        }
    }
    Mat3 u;
    double sigma[3];
    for (int j = 0; j < 3; ++j) {
        int from = perms[best][j];
        double sign = u0[j][from] < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) u[i][j] = sign * u0[i][from];
        sigma[j] = std::sqrt(lambda0[from] > 0.0 ? lambda0[from] : 0.0);
    }
    if (det3(u) < 0.0) {
        int weakest = 0;
        for (int j = 1; j < 3; ++j)
            if (std::fabs(u[j][j]) < std::fabs(u[weakest][weakest])) weakest = j;
        for (int i = 0; i < 3; ++i) u[i][weakest] = -u[i][weakest];
    }

    // V's columns v_j = l^T u_j / sigma_j; the axes that l flattens (sigma
    // nearly 0 against the largest) are completed from the others instead.
    double sigmaMax = std::fmax(sigma[0], std::fmax(sigma[1], sigma[2]));
    double v[3][3]; // v[j] = column j
    bool lost[3];
    int lostCount = 0;
    for (int j = 0; j < 3; ++j) {
        lost[j] = !(sigma[j] > sigmaMax * 1e-6) || !(sigmaMax > 0.0);
        if (lost[j]) {
            ++lostCount;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            v[j][c] = (l[0][c] * u[0][j] + l[1][c] * u[1][j] + l[2][c] * u[2][j]) / sigma[j];
    }
    if (lostCount == 3) {
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) v[j][c] = u[c][j];
    } else if (lostCount == 2) {
        int keep = lost[0] ? (lost[1] ? 2 : 1) : 0;
        int a = (keep + 1) % 3, b = (keep + 2) % 3;
        // Any unit direction square to v[keep]: across the axis it leans on least.
        int least = 0;
        for (int c = 1; c < 3; ++c)
            if (std::fabs(v[keep][c]) < std::fabs(v[keep][least])) least = c;
        double axis[3] = {0.0, 0.0, 0.0};
        axis[least] = 1.0;
        cross3(v[keep], axis, v[a]);
        double n = std::sqrt(v[a][0] * v[a][0] + v[a][1] * v[a][1] + v[a][2] * v[a][2]);
        for (int c = 0; c < 3; ++c) v[a][c] /= n; // n >= sqrt(2/3) for a unit v[keep]
        cross3(v[keep], v[a], v[b]);
    } else if (lostCount == 1) {
        int j = lost[0] ? 0 : lost[1] ? 1 : 2;
        cross3(v[(j + 1) % 3], v[(j + 2) % 3], v[j]);
    }

    Mat3 q;
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                q[r][c] = u[r][0] * v[0][c] + u[r][1] * v[1][c] + u[r][2] * v[2][c];
        if (det3(q) >= 0.0) break;
        // Only a flattened transform leaves the sign open: turn the lost axis.
        int weakest = 0;
        for (int j = 1; j < 3; ++j)
            if (sigma[j] < sigma[weakest]) weakest = j;
        for (int c = 0; c < 3; ++c) v[weakest][c] = -v[weakest][c];
    }

    parts->q = quatFromRotation(q);
    Mat3 ut; // the stretch rotation as a row-vector matrix is U^T
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ut[i][j] = u[j][i];
    parts->u = quatFromRotation(ut);
    // A transform that is the identity up to single-precision rounding (a
    // matrix times its inverse) stretches by 1 exactly, not 0.99999988.
    for (int j = 0; j < 3; ++j)
        if (std::fabs(sigma[j] - 1.0) <= kUnitStretch) sigma[j] = 1.0;
    parts->k = Point3(narrow(sigma[0]), narrow(sigma[1]), narrow(sigma[2]));
    parts->f = (float)f;
}

void QuatToEuler(const Quat &q, float *ang)
{
    if (!ang) return;
    Mat3 r;
    rotationFromQuat(q, r);
    // r = Rx(a) * Ry(b) * Rz(c): r[0][2] = -sin b, r[1][2] = sin a cos b,
    // r[2][2] = cos a cos b, r[0][1] = cos b sin c, r[0][0] = cos b cos c.
    double cb = std::sqrt(r[0][0] * r[0][0] + r[0][1] * r[0][1]);
    double a, b, c;
    b = std::atan2(-r[0][2], cb);
    if (cb > 1e-6) {
        a = std::atan2(r[1][2], r[2][2]);
        c = std::atan2(r[0][1], r[0][0]);
    } else {
        // Gimbal lock: only a - c (or a + c) is known; a is taken as 0, and
        // then r[1][0] = -sin c, r[1][1] = cos c.
        a = 0.0;
        c = std::atan2(-r[1][0], r[1][1]);
    }
    ang[0] = (float)a;
    ang[1] = (float)b;
    ang[2] = (float)c;
}

void AngAxisFromQ(const Quat &q, float *angle, Point3 &axis)
{
    double x = q.x, y = q.y, z = q.z, w = q.w;
    if (w < 0.0) {
        x = -x; y = -y; z = -z; w = -w;
    }
    double s = std::sqrt(x * x + y * y + z * z);
    if (!(s > 0.0)) {
        if (angle) *angle = 0.0f;
        axis = Point3(1.0f, 0.0f, 0.0f);
        return;
    }
    if (angle) *angle = (float)(2.0 * std::atan2(s, w));
    axis = Point3((float)(x / s), (float)(y / s), (float)(z / s));
}

Matrix3 MatrixFromQuat(const Quat &q)
{
    Mat3 r;
    rotationFromQuat(q, r);
    Matrix3 m(TRUE);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = (float)r[i][j];
    return m;
}
