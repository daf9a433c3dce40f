#pragma once

// Real spherical harmonics, orthonormal, with the Condon-Shortley phase, in
// ACN order: band l, degree m (-l <= m <= l) at index l*l + l + m. Directions
// must be unit vectors; nothing here normalises them.

class SH {
public:
    SH() = delete;

    static constexpr int MAX_GENERATED_ORDER = 19;

    // (order + 1)^2 harmonics of (x, y, z) with z as the polar axis. Orders up
    // to MAX_GENERATED_ORDER are straight-line code; higher bands use Y.
    // A negative order writes nothing.
    template <typename T> static void cartesian(int order, T x, T y, T z, T* expansion);
    // SN3D harmonics of an engine direction (x right, y up, z forward): y is the
    // polar axis and the azimuth turns from z towards x.
    template <typename T> static void ambixHarmonics(int order, T x, T y, T z, T* expansion);
    // Associated Legendre function P_l^m(x), Condon-Shortley phase, m >= 0.
    template <typename T> static T P(int l, int m, T x);
    // One orthonormal harmonic from polar angle theta and azimuth phi.
    template <typename T> static T Y(int l, int m, T theta, T phi);
    // sqrt((2l + 1) (l - |m|)! / (4 pi (l + |m|)!)), formed in double precision
    // so that it stays finite and accurate for every band.
    template <typename T> static T K(int l, int m);
    // 2 * 3 * ... * n as a running product in T (1 for n < 2).
    template <typename T> static T factorial(T n);
    template <typename T> static int getCoefficientCount(int order);
};

template <typename T, int N> class SHOrder {
public:
    static void cartesian(T fX, T fY, T fZ, T* expansion);
};

// The evaluators are generated at build time, one per order.
template <> void SHOrder<float, 0>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 1>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 2>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 3>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 4>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 5>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 6>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 7>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 8>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 9>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 10>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 11>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 12>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 13>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 14>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 15>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 16>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 17>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 18>::cartesian(float, float, float, float*);
template <> void SHOrder<float, 19>::cartesian(float, float, float, float*);

// Only the float instances exist.
template <> void SH::cartesian<float>(int order, float x, float y, float z, float* expansion);
template <> void SH::ambixHarmonics<float>(int order, float x, float y, float z, float* expansion);
template <> float SH::P<float>(int l, int m, float x);
template <> float SH::Y<float>(int l, int m, float theta, float phi);
template <> float SH::K<float>(int l, int m);
template <> float SH::factorial<float>(float n);
template <> int SH::getCoefficientCount<float>(int order);
