#include "TRXAudio_SpectrumAnalyzer_SphericalHarmonics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using CartesianFunction = void (*)(float, float, float, float*);

const CartesianFunction functions[] = {
    &SHOrder<float, 0>::cartesian,  &SHOrder<float, 1>::cartesian,  &SHOrder<float, 2>::cartesian,
    &SHOrder<float, 3>::cartesian,  &SHOrder<float, 4>::cartesian,  &SHOrder<float, 5>::cartesian,
    &SHOrder<float, 6>::cartesian,  &SHOrder<float, 7>::cartesian,  &SHOrder<float, 8>::cartesian,
    &SHOrder<float, 9>::cartesian,  &SHOrder<float, 10>::cartesian, &SHOrder<float, 11>::cartesian,
    &SHOrder<float, 12>::cartesian, &SHOrder<float, 13>::cartesian, &SHOrder<float, 14>::cartesian,
    &SHOrder<float, 15>::cartesian, &SHOrder<float, 16>::cartesian, &SHOrder<float, 17>::cartesian,
    &SHOrder<float, 18>::cartesian, &SHOrder<float, 19>::cartesian,
};
static_assert(sizeof(functions) / sizeof(functions[0]) == SH::MAX_GENERATED_ORDER + 1,
              "one evaluator per generated order");

constexpr double kPi = 3.14159265358979323846;
constexpr float kFourPi = 12.566371f;

// K(l, m) P_l^m(x) for 0 <= m <= l by the orthonormal recurrence: the product
// stays in range where K alone underflows and P alone overflows (high bands).
double normalizedLegendre(int l, int m, double x) {
    const double s = std::sqrt((1.0 - x) * (1.0 + x));
    double qmm = std::sqrt(1.0 / (4.0 * kPi));
    for (int k = 1; k <= m; ++k) {
        qmm *= -s * std::sqrt((2.0 * k + 1.0) / (2.0 * k));
    }
    if (l == m) {
        return qmm;
    }
    double q1 = std::sqrt(2.0 * m + 3.0) * x * qmm;
    for (int ll = m + 2; ll <= l; ++ll) {
        const double d = static_cast<double>(ll) * ll - static_cast<double>(m) * m;
        const double a = std::sqrt((4.0 * ll * ll - 1.0) / d);
        const double b = std::sqrt((2.0 * ll + 1.0) * ((ll - 1.0) * (ll - 1.0) - static_cast<double>(m) * m) /
                                   ((2.0 * ll - 3.0) * d));
        const double q = a * x * q1 - b * qmm;
        qmm = q1;
        q1 = q;
    }
    return q1;
}

// One orthonormal harmonic from cos(theta) and phi, in double precision.
double harmonic(int l, int m, double cosTheta, double phi) {
    const int am = std::abs(m);
    if (l < 0 || am > l) {
        return 0.0;
    }
    const double kp = normalizedLegendre(l, am, cosTheta);
    if (m == 0) {
        return kp;
    }
    return std::sqrt(2.0) * kp * (m > 0 ? std::cos(am * phi) : std::sin(am * phi));
}

} // namespace

template <> int SH::getCoefficientCount<float>(int order) {
    return (order + 1) * (order + 1);
}

template <> float SH::factorial<float>(float n) {
    float result = 1.0f;
    // Stop once the product has left the float range: a float counter stalls at
    // 2^24 and would never pass a larger n.
    for (float i = 2.0f; i <= n && std::isfinite(result); i += 1.0f) {
        result *= i;
    }
    return result;
}

template <> float SH::K<float>(int l, int m) {
    const int am = std::abs(m);
    // (l - |m|)! / (l + |m|)! as a product of ratios in double precision: the
    // factorials themselves leave the float range from 34! on.
    double value = (2.0 * l + 1.0) / (4.0 * kPi);
    for (int k = std::max(l - am, 1) + 1; k <= l + am; ++k) {
        value /= k;
    }
    return static_cast<float>(std::sqrt(value));
}

template <> float SH::P<float>(int l, int m, float x) {
    float pmm = 1.0f;
    if (m > 0) {
        const float somx2 = std::sqrt((1.0f - x) * (1.0f + x));
        float fact = 1.0f;
        for (int i = 0; i < m; ++i) {
            pmm = pmm * (-fact * somx2);
            fact = fact + 2.0f;
        }
    }
    if (l == m) {
        return pmm;
    }
    float pmmp1 = (static_cast<float>(2 * m + 1) * x) * pmm;
    if (l == m + 1) {
        return pmmp1;
    }
    if (l < m) {
        return 0.0f;
    }
    float pll = 0.0f;
    for (int ll = m + 2; ll <= l; ++ll) {
        pll = (x * static_cast<float>(2 * ll - 1) * pmmp1 - static_cast<float>(ll + m - 1) * pmm) /
              static_cast<float>(ll - m);
        pmm = pmmp1;
        pmmp1 = pll;
    }
    return pll;
}

template <> float SH::Y<float>(int l, int m, float theta, float phi) {
    return static_cast<float>(harmonic(l, m, std::cos(static_cast<double>(theta)), phi));
}

template <> void SH::cartesian<float>(int order, float x, float y, float z, float* expansion) {
    if (order < 0) {
        return;
    }
    if (order <= MAX_GENERATED_ORDER) {
        functions[order](x, y, z, expansion);
        return;
    }
    SHOrder<float, MAX_GENERATED_ORDER>::cartesian(x, y, z, expansion);
    // The higher bands come straight from z and the azimuth in double precision:
    // angles rounded to float would cost these bands their accuracy, and z is
    // clamped because a normalised vector can overshoot 1 by a unit of rounding.
    const double cosTheta = std::min(std::max(static_cast<double>(z), -1.0), 1.0);
    const double phi = std::atan2(static_cast<double>(y), static_cast<double>(x));
    for (int l = MAX_GENERATED_ORDER + 1; l <= order; ++l) {
        for (int m = -l; m <= l; ++m) {
            expansion[l * l + l + m] = static_cast<float>(harmonic(l, m, cosTheta, phi));
        }
    }
}

template <> void SH::ambixHarmonics<float>(int order, float x, float y, float z, float* expansion) {
    if (order < 0) {
        return;
    }
    cartesian<float>(order, z, x, y, expansion);
    // Orthonormal to SN3D: band l shrinks by sqrt(4 pi / (2l + 1)).
    static const std::array<float, 19> normalizationGains = [] {
        std::array<float, 19> gains{};
        for (int l = 0; l < 19; ++l) {
            gains[l] = std::sqrt(kFourPi / static_cast<float>(2 * l + 1));
        }
        return gains;
    }();
    for (int l = 0; l <= order; ++l) {
        const float gain = l < static_cast<int>(normalizationGains.size())
                               ? normalizationGains[l]
                               : std::sqrt(kFourPi / static_cast<float>(2 * l + 1));
        for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
            expansion[i] *= gain;
        }
    }
}
