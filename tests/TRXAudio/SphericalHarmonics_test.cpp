/*
 * Checks the real spherical harmonics in SH against an independent double-precision definition:
 * accuracy for each coefficient across orders, the exact number of values written, the ambiX order
 * with SN3D scaling, the Legendre, factorial and normalisation helpers, finiteness at high orders
 * and near the poles, and orthonormality by exact quadrature. The coefficient of band l and degree
 * m sits at index l*l + l + m, and every check uses this to pair an output with its reference.
 */
#include "TRXAudio_SpectrumAnalyzer_SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Number of coefficients in bands 0 to order: order 2 gives 9 and order 20 gives 441.
int count(int order) {
    return (order + 1) * (order + 1);
}

// The orthonormal real harmonic straight from its definition, in double
// precision, through the library's associated Legendre function (which has no
// Condon-Shortley phase) and log-gamma factorials.
double referenceHarmonic(int l, int m, double x, double y, double z) {
    const int am = std::abs(m);
    // Multiplying by (-1)^|m| puts the Condon-Shortley phase back, so the reference keeps the same
    // sign convention as the code under test; z is clamped so that inputs a rounding step outside
    // [-1, 1] stay in the function's domain.
    const double legendre = (am % 2 ? -1.0 : 1.0) * std::assoc_legendre(l, am, std::clamp(z, -1.0, 1.0));
    // The factorial ratio (l-|m|)!/(l+|m|)! is formed as the exponential of a log-gamma difference
    // so it stays finite at high orders; for l = 1 and |m| = 1 it is 0!/2! = 0.5, giving k =
    // sqrt(3/(8 pi)).
    const double k = std::sqrt((2.0 * l + 1.0) / (4.0 * kPi) *
                               std::exp(std::lgamma(l - am + 1.0) - std::lgamma(l + am + 1.0)));
    // At the poles atan2 of two zeros gives 0, which is harmless because the Legendre factor
    // vanishes there for every m other than 0.
    const double phi = std::atan2(y, x);
    if (m == 0) {
        return k * legendre;
    }
    // Non-zonal terms take the factor sqrt(2), with the cosine for positive m and the sine for
    // negative m.
    return std::sqrt(2.0) * k * legendre * (m > 0 ? std::cos(am * phi) : std::sin(am * phi));
}

// Points drawn uniformly in the cube are kept only inside the unit ball and away from its centre,
// then normalised, which spreads them evenly over the sphere; the fixed seed makes every call
// return the same n directions, followed by the four axis directions.
std::vector<std::array<float, 3>> randomDirections(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::array<float, 3>> dirs;
    while (static_cast<int>(dirs.size()) < n) {
        const double x = u(rng), y = u(rng), z = u(rng);
        const double r = std::sqrt(x * x + y * y + z * z);
        if (r > 0.1 && r <= 1.0) {
            dirs.push_back({static_cast<float>(x / r), static_cast<float>(y / r), static_cast<float>(z / r)});
        }
    }
    // The poles and the equator, where the azimuth is degenerate or the polar factors vanish.
    dirs.push_back({0, 0, 1});
    dirs.push_back({0, 0, -1});
    dirs.push_back({1, 0, 0});
    dirs.push_back({0, -1, 0});
    return dirs;
}

// Largest deviation from the reference, relative to max(1, |reference|).
double maxError(int order, const std::array<float, 3>& d) {
    std::vector<float> out(count(order));
    SH::cartesian(order, d[0], d[1], d[2], out.data());
    double worst = 0;
    for (int l = 0; l <= order; ++l) {
        for (int m = -l; m <= l; ++m) {
            const double ref = referenceHarmonic(l, m, d[0], d[1], d[2]);
            // The error is relative where the harmonic exceeds 1 in magnitude and absolute
            // elsewhere, so values near zero do not inflate the ratio; for example l = 2, m = -1
            // is compared at index 4 + 2 - 1 = 5.
            worst = std::max(worst, std::abs(out[l * l + l + m] - ref) / std::max(1.0, std::abs(ref)));
        }
    }
    return worst;
}

TEST(SphericalHarmonics, EveryOrderMatchesTheDefinition) {
    // Orders up to 19 are generated code, higher ones the closed form.
    for (int order : {0, 1, 2, 3, 5, 8, 12, 19, 20, 23, 40}) {
        double worst = 0;
        for (const auto& d : randomDirections(200)) {
            worst = std::max(worst, maxError(order, d));
        }
        // Worst case over all 204 directions, which are the 200 random ones plus the four axes.
        EXPECT_LT(worst, 2e-5) << "order " << order;
    }
}

TEST(SphericalHarmonics, EachOrderWritesExactlyItsCoefficients) {
    for (int order = 0; order <= 22; ++order) {
        // One extra slot holds a sentinel that must survive the call, and no value inside the
        // range may still equal it, so each order writes exactly count(order) values.
        std::vector<float> out(count(order) + 1, 1234.0f);
        SH::cartesian(order, 0.48f, -0.6f, 0.64f, out.data());
        EXPECT_EQ(out.back(), 1234.0f) << order;
        EXPECT_TRUE(std::none_of(out.begin(), out.end() - 1, [](float v) { return v == 1234.0f; })) << order;
    }
    std::vector<float> out(4, 5.0f);
    // Negative orders write nothing, through both the plain and the ambiX entry points.
    SH::cartesian(-1, 0.0f, 0.0f, 1.0f, out.data());
    SH::ambixHarmonics(-3, 0.0f, 0.0f, 1.0f, out.data());
    EXPECT_EQ(out, std::vector<float>(4, 5.0f));
}

TEST(SphericalHarmonics, SecondOrderOnThePolarAxis) {
    float out[9];
    // On the polar axis only the zonal terms are non-zero, at indices 0, 2 and 6, which are m = 0
    // of bands 0, 1 and 2.
    SHOrder<float, 2>::cartesian(0, 0, 1, out);
    const float expected[9] = {0.2820948f, 0, 0.48860252f, 0, 0, 0, 0.6307831f, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(out[i], expected[i], 1e-7f) << i;
    }
}

TEST(SphericalHarmonics, AmbixAxesAndSn3dScaling) {
    struct Case {
        float x, y, z;
        float expected[4];
    };
    // Band 1 of an engine direction is (-x, y, -z).
    const Case cases[] = {
        {0, 0, 1, {1, -0.0f, 0, -1}}, {1, 0, 0, {1, -1, 0, -0.0f}}, {0, 1, 0, {1, -0.0f, 1, -0.0f}}};
    for (const Case& c : cases) {
        float out[4];
        // With SN3D scaling band 0 is exactly 1 for every direction, which the loop over random
        // directions below checks.
        SH::ambixHarmonics(1, c.x, c.y, c.z, out);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[i], c.expected[i], 2.5e-7f) << c.x << c.y << c.z << " index " << i;
        }
    }
    for (const auto& d : randomDirections(20)) {
        float out;
        SH::ambixHarmonics(0, d[0], d[1], d[2], &out);
        EXPECT_NEAR(out, 1.0f, 2e-7f);
    }
}

TEST(SphericalHarmonics, AmbixScalesEveryBandIncludingClosedFormBands) {
    const int order = 20;
    const float x = 0.36f, y = 0.48f, z = -0.8f;
    std::vector<float> ambix(count(order) + 1, 99.0f), plain(count(order));
    // The ambiX result must equal the plain harmonics taken at the reordered coordinates (z, x,
    // y), times the per-band gain sqrt(4 pi / (2l + 1)); the check is exact equality, not a
    // tolerance.
    SH::ambixHarmonics(order, x, y, z, ambix.data());
    SH::cartesian(order, z, x, y, plain.data());
    EXPECT_EQ(ambix.back(), 99.0f); // 441 coefficients, no more
    for (int l = 0; l <= order; ++l) {
        const float gain = std::sqrt(12.566371f / static_cast<float>(2 * l + 1));
        for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
            EXPECT_EQ(ambix[i], plain[i] * gain) << i;
        }
    }
    // Pins the gains of bands 19 and 20, on both sides of the switch from generated code to the
    // closed form.
    EXPECT_FLOAT_EQ(std::sqrt(12.566371f / 39.0f), 0.5676395f);
    EXPECT_FLOAT_EQ(std::sqrt(12.566371f / 41.0f), 0.5536216f);
}

TEST(SphericalHarmonics, PolarAxisHasOnlyZonalTerms) {
    for (int order : {8, 19, 25}) {
        for (float up : {1.0f, -1.0f}) {
            std::vector<float> out(count(order));
            // Through the ambiX reordering the engine y axis is the polar axis of the plain
            // harmonics, so both directions along it must leave every term with m other than 0
            // near zero, also at order 25.
            SH::ambixHarmonics(order, 0.0f, up, 0.0f, out.data());
            for (int l = 0; l <= order; ++l) {
                for (int m = -l; m <= l; ++m) {
                    if (m != 0) {
                        EXPECT_NEAR(out[l * l + l + m], 0.0f, 1e-6f) << order << " " << l << " " << m;
                    }
                }
            }
        }
    }
}

TEST(SphericalHarmonics, LegendreNormalisationAndFactorial) {
    // P(2,1,x) = -3x sqrt(1 - x^2) gives -1.5 sqrt(0.75) at 0.5, and it is negative because the
    // Condon-Shortley phase is included; m > l yields 0; P(3,0,0.5) = (5x^3 - 3x)/2 = -0.4375.
    EXPECT_NEAR(SH::P(2, 1, 0.5f), -1.2990381f, 1e-6f);
    EXPECT_EQ(SH::P(1, 2, 0.3f), 0.0f);
    EXPECT_NEAR(SH::P(3, 0, 0.5f), -0.4375f, 1e-7f);
    EXPECT_NEAR(SH::P(4, 3, -0.2f), 105.0f * 0.2f * std::pow(0.96f, 1.5f), 1e-4f);

    // Arguments at or below 1 give 1, a fractional argument multiplies only the whole numbers up
    // to it (5.5 gives 5! = 120), and 40! already exceeds the float range.
    EXPECT_EQ(SH::factorial(1.0f), 1.0f);
    EXPECT_EQ(SH::factorial(-4.0f), 1.0f);
    EXPECT_EQ(SH::factorial(5.0f), 120.0f);
    EXPECT_EQ(SH::factorial(5.5f), 120.0f);
    EXPECT_TRUE(std::isinf(SH::factorial(40.0f)));
    // A float counter cannot pass 2^24; the product stops once it is infinite.
    EXPECT_TRUE(std::isinf(SH::factorial(1e30f)));

    // K(l, m) depends only on |m|, and order 3 has 16 coefficients.
    EXPECT_NEAR(SH::K<float>(0, 0), 0.2820948f, 1e-7f);
    EXPECT_EQ(SH::K<float>(3, -2), SH::K<float>(3, 2));
    EXPECT_EQ(SH::getCoefficientCount<float>(3), 16);
}

TEST(SphericalHarmonics, SingleHarmonicFromAngles) {
    // theta is the polar angle from +z and phi the azimuth, matching the Cartesian conversion
    // below; a degree larger than the band (m = 3 for l = 2) yields 0.
    const float theta = 1.1f, phi = 4.0f;
    const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi),
                 z = std::cos(theta);
    for (auto [l, m] : {std::pair{0, 0}, {1, -1}, {2, 1}, {7, -5}, {19, 19}, {20, -14}, {33, 30}, {50, -7}}) {
        EXPECT_NEAR(SH::Y<float>(l, m, theta, phi), referenceHarmonic(l, m, x, y, z), 2e-5) << l << " " << m;
    }
    EXPECT_EQ(SH::Y<float>(2, 3, theta, phi), 0.0f);
}

TEST(SphericalHarmonics, NormalisationStaysFiniteAboveTheFloatFactorials) {
    // (l + |m|)! leaves the float range from 34! on; formed in double the
    // factor stays accurate where a float factorial gave 0 and then NaN.
    for (auto [l, m] : {std::pair{20, 14}, {20, 20}, {25, -20}, {33, 1}, {40, 10}}) {
        const double ref =
            std::sqrt((2.0 * l + 1.0) / (4.0 * kPi) *
                      std::exp(std::lgamma(l - std::abs(m) + 1.0) - std::lgamma(l + std::abs(m) + 1.0)));
        // Compared as a ratio because these factors are tiny, so a relative bound of 1e-6 says
        // more than an absolute one would.
        EXPECT_NEAR(SH::K<float>(l, m) / ref, 1.0, 1e-6) << l << " " << m;
        EXPECT_GT(SH::K<float>(l, m), 0.0f);
    }
    std::vector<float> out(count(60));
    SH::cartesian(60, 0.6f, 0.0f, 0.8f, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    // Index 60*60 + 60 + 60 is l = m = 60, the last coefficient, where the factorial ratio is
    // smallest.
    EXPECT_NEAR(out[60 * 60 + 60 + 60], referenceHarmonic(60, 60, 0.6, 0.0, 0.8), 1e-5);
}

TEST(SphericalHarmonics, ClosedFormSurvivesCoordinatesJustOffTheUnitRange) {
    // A normalised vector can come out with z one ulp above 1.
    std::vector<float> atPole(count(21)), above(count(21));
    SH::cartesian(21, 0.0f, 0.0f, 1.0f, atPole.data());
    // One ulp above 1 must reproduce the closed-form bands 20 and 21 of the exact pole within
    // 1e-6.
    SH::cartesian(21, 0.0f, 0.0f, std::nextafter(1.0f, 2.0f), above.data());
    for (int i = 20 * 20; i < count(21); ++i) {
        EXPECT_TRUE(std::isfinite(above[i])) << i;
        EXPECT_NEAR(above[i], atPole[i], 1e-6f) << i;
    }
    // Nearly on the pole with a tiny x: x / sqrt(x * x) exceeds 1 in float here,
    // so an azimuth taken through acos(x / rho) would be NaN.
    const float x = 1.01369995e-21f;
    std::vector<float> out(count(21));
    SH::cartesian(21, x, 0.0f, 1.0f, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
}

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method.
void gaussLegendre(int n, std::vector<double>& nodes, std::vector<double>& weights) {
    nodes.resize(n);
    weights.resize(n);
    for (int i = 0; i < n; ++i) {
        // Newton's method starts from a cosine estimate of the i-th root; the derivative comes
        // from P'_n = n (x P_n - P_{n-1}) / (x^2 - 1), and the weight 2 / ((1 - x^2) P'_n^2)
        // reuses the derivative from the last iteration, which stops after 100 steps or once a
        // step falls below 1e-15.
        double x = std::cos(kPi * (i + 0.75) / (n + 0.5));
        double derivative = 1;
        for (int iter = 0; iter < 100; ++iter) {
            const double p = std::legendre(n, x);
            derivative = n * (x * p - std::legendre(n - 1, x)) / (x * x - 1.0);
            const double step = p / derivative;
            x -= step;
            if (std::abs(step) < 1e-15) {
                break;
            }
        }
        nodes[i] = x;
        weights[i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
    }
}

TEST(SphericalHarmonics, OrthonormalOverTheSphere) {
    // Exact quadrature for products of bands up to `order`: Gauss-Legendre in
    // z times equally spaced azimuths.
    for (int order : {2, 8, 19, 21}) {
        // n Gauss-Legendre nodes integrate polynomials in z up to degree 2 order + 1 exactly, and
        // 2 order + 2 equal azimuth steps do the same for trigonometric terms, both above the
        // degree 2 order of a product of two bands; order 2 uses 3 nodes by 6 azimuths.
        const int nz = order + 1, nphi = 2 * order + 2, n = count(order);
        std::vector<double> nodes, weights;
        gaussLegendre(nz, nodes, weights);
        std::vector<double> gram(static_cast<size_t>(n) * n, 0.0);
        std::vector<float> y(n);
        for (int i = 0; i < nz; ++i) {
            const double s = std::sqrt(1.0 - nodes[i] * nodes[i]);
            for (int j = 0; j < nphi; ++j) {
                const double phi = 2.0 * kPi * j / nphi;
                SH::cartesian(order, static_cast<float>(s * std::cos(phi)),
                              static_cast<float>(s * std::sin(phi)), static_cast<float>(nodes[i]), y.data());
                // Each sample is weighted by its z weight times 2 pi / nphi, so the sum
                // approximates the integral over the whole sphere.
                const double w = weights[i] * 2.0 * kPi / nphi;
                for (int a = 0; a < n; ++a) {
                    // Only the lower triangle is accumulated because the Gram matrix is symmetric.
                    for (int b = 0; b <= a; ++b) {
                        gram[a * n + b] += w * y[a] * y[b];
                    }
                }
            }
        }
        double worst = 0;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b <= a; ++b) {
                worst = std::max(worst, std::abs(gram[a * n + b] - (a == b ? 1.0 : 0.0)));
            }
        }
        // Orthonormal harmonics give the identity matrix; the float samples limit agreement to
        // 1e-5.
        EXPECT_LT(worst, 1e-5) << "order " << order;
    }
}

} // namespace
