/*
 * Small value templates for 3D vectors and 3x3 row-major matrices, with float aliases used by the
 * audio code for listener and source geometry. Matrices multiply column vectors on the right, so a
 * matrix whose rows are basis vectors projects a vector onto those axes.
 */
#pragma once

#include <cmath>

namespace TRX {

template <typename T> struct Vector3 {
    T x{}, y{}, z{};

    Vector3() = default;
    Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(T s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(T s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3& operator*=(T s) { return *this = *this * s; }

    // Any index other than 0 or 1 selects z, so -1 or 5 also return z rather than failing.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    T Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed cross product: (0,1,0) × (0,0,1) = (1,0,0).
    Vector3 Cross(const Vector3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    T LengthSq() const { return Dot(*this); }
    T Length() const { return std::sqrt(LengthSq()); }
    T Distance(const Vector3& o) const { return (*this - o).Length(); }
    // A zero vector stays zero rather than becoming NaN.
    Vector3 Normalized() const {
        T len = Length();
        return len > T(0) ? *this / len : Vector3();
    }
};

// Lets a scalar be written on the left, as in 2.0f * v.
template <typename T> inline Vector3<T> operator*(T s, const Vector3<T>& v) {
    return v * s;
}

// Row-major; orientations are stored as rows (right, up, forward).
template <typename T> struct Matrix3 {
    // A default-constructed matrix is the identity, so an unset orientation leaves vectors
    // unchanged.
    T M[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // Each result component is the dot product of one row with v. For rows right, up and forward,
    // this gives v's coordinates along those axes.
    Vector3<T> Transform(const Vector3<T>& v) const {
        return {M[0][0] * v.x + M[0][1] * v.y + M[0][2] * v.z, M[1][0] * v.x + M[1][1] * v.y + M[1][2] * v.z,
                M[2][0] * v.x + M[2][1] * v.y + M[2][2] * v.z};
    }
    Vector3<T> operator*(const Vector3<T>& v) const { return Transform(v); }

    // Returns this × o, which applied to a vector performs o first and this second.
    Matrix3 operator*(const Matrix3& o) const {
        Matrix3 r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.M[i][j] = M[i][0] * o.M[0][j] + M[i][1] * o.M[1][j] + M[i][2] * o.M[2][j];
            }
        }
        return r;
    }

    // For a matrix with orthonormal rows the transpose is its inverse, mapping listener space back
    // to world axes.
    Matrix3 Transposed() const {
        Matrix3 r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.M[i][j] = M[j][i];
            }
        }
        return r;
    }
};

using Vector3f = Vector3<float>;
using Matrix3f = Matrix3<float>;

} // namespace TRX
