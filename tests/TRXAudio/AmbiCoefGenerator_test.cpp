/*
 * Checks AmbiCoefGenerator against independent formulas: order-2 coefficients at four fixed
 * directions and over a grid of azimuth and elevation, the associated Legendre helper including
 * negative orders, the factorial helpers, mode numbers, and repeated init and destroy.
 * Coefficients are read by index after init sets the order and setThetaPhi sets the direction.
 */
#include "AmbiCoefGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

using TRX_QLB::AmbiCoefGenerator;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Closed forms of the order-2 coefficients (SN3D, no Condon-Shortley phase).
void closedForm(double theta, double phi, double* out) {
    const double s3 = std::sqrt(3.0) / 2;
    const double cp = std::cos(phi), sp = std::sin(phi);
    out[0] = 1;
    out[1] = cp * std::sin(theta);
    out[2] = sp;
    out[3] = cp * std::cos(theta);
    out[4] = s3 * cp * cp * std::sin(2 * theta);
    out[5] = s3 * std::sin(2 * phi) * std::sin(theta);
    out[6] = (3 * sp * sp - 1) / 2;
    out[7] = s3 * std::sin(2 * phi) * std::cos(theta);
    out[8] = s3 * cp * cp * std::cos(2 * theta);
}

} // namespace

TEST(AmbiCoefGenerator, OrderTwoDirectionsMatchClosedForms) {
    struct Case {
        double theta, phi;
        float expected[9];
    };
    // At theta π/4 and phi π/6, index 1 is cos 30° · sin 45° ≈ 0.6124 and index 6 is (3 · 0.25 −
    // 1) / 2 = −0.125.
    const Case cases[] = {
        {0, 0, {1, 0, 0, 1, 0, 0, -0.5f, 0, 0.8660254f}},
        {kPi / 2, 0, {1, 1, 0, 0, 0, 0, -0.5f, 0, -0.8660254f}},
        {0, kPi / 2, {1, 0, 1, 0, 0, 0, 1, 0, 0}},
        {kPi / 4, kPi / 6, {1, 0.6123724f, 0.5f, 0.6123724f, 0.6495191f, 0.5303301f, -0.125f, 0.5303301f, 0}},
    };
    AmbiCoefGenerator gen;
    gen.init(2);
    for (const Case& c : cases) {
        gen.setThetaPhi(static_cast<float>(c.theta), static_cast<float>(c.phi));
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(gen.getSphericalHarmonic(i), c.expected[i], 1e-6f)
                << c.theta << "," << c.phi << " #" << i;
        }
    }
}

TEST(AmbiCoefGenerator, SweepAgreesWithClosedForms) {
    AmbiCoefGenerator gen;
    gen.init(2);
    for (double theta = -3.1; theta < 3.2; theta += 0.37) {
        for (double phi = -1.5; phi < 1.6; phi += 0.29) {
            gen.setThetaPhi(static_cast<float>(theta), static_cast<float>(phi));
            double expected[9];
            // The angles are rounded to float first, as the generator receives them, so only the
            // generator's own error is measured.
            closedForm(static_cast<float>(theta), static_cast<float>(phi), expected);
            for (int i = 0; i < 9; ++i) {
                EXPECT_NEAR(gen.getSphericalHarmonic(i), expected[i], 2e-6);
            }
        }
    }
}

TEST(AmbiCoefGenerator, OddDegreesUseTheRealHalfPower) {
    // P_1^1(x) = (1 - x^2)^(1/2): an integer exponent would give 1.
    EXPECT_NEAR(AmbiCoefGenerator::calcAssociatedLegendre(1, 1, 0.6), 0.8, 1e-12);
    // (1 − 0.36)^(3/2) = 0.512, times 15.
    EXPECT_NEAR(AmbiCoefGenerator::calcAssociatedLegendre(3, 3, 0.6), 15 * 0.512, 1e-12);
    // An order above the degree gives 0.
    EXPECT_EQ(AmbiCoefGenerator::calcAssociatedLegendre(1, 2, 0.3), 0.0);
    for (double x : {-1.0, 0.0, 0.4, 1.0}) {
        EXPECT_EQ(AmbiCoefGenerator::calcAssociatedLegendre(0, 0, x), 1.0);
    }
    // Negative orders: (-1)^a (n-a)!/(n+a)! P_n^a.
    EXPECT_NEAR(AmbiCoefGenerator::calcAssociatedLegendre(2, -1, 0.5),
                -1.0 / 6.0 * AmbiCoefGenerator::calcAssociatedLegendre(2, 1, 0.5), 1e-12);
}

TEST(AmbiCoefGenerator, Factorials) {
    EXPECT_EQ(AmbiCoefGenerator::factorial(0), 1);
    // Negative arguments give 1, and 20! still fits in 64 bits.
    EXPECT_EQ(AmbiCoefGenerator::factorial(-3), 1);
    EXPECT_EQ(AmbiCoefGenerator::factorial(20), 2432902008176640000LL);
    EXPECT_EQ(AmbiCoefGenerator::doubleFactorial(-1), 1);
    EXPECT_EQ(AmbiCoefGenerator::doubleFactorial(0), 1);
    // 6!! = 6 · 4 · 2 = 48 and 7!! = 7 · 5 · 3 · 1 = 105.
    EXPECT_EQ(AmbiCoefGenerator::doubleFactorial(6), 48);
    EXPECT_EQ(AmbiCoefGenerator::doubleFactorial(7), 105);
}

TEST(AmbiCoefGenerator, ModeNumbersAndLifecycle) {
    AmbiCoefGenerator gen;
    gen.init(2);
    EXPECT_EQ(gen.getNumberOfHarmonics(), 9);
    EXPECT_EQ(gen.getModeNumberN(5), 2);
    EXPECT_EQ(gen.getModeNumberM(5), -1);
    // A second init replaces the tables (LeakSanitizer checks the old ones went).
    gen.init(1);
    EXPECT_EQ(gen.getNumberOfHarmonics(), 4);
    // An index past the last harmonic, or a negative one, gives 0.
    EXPECT_EQ(gen.getSphericalHarmonic(4), 0.0f);
    EXPECT_EQ(gen.getSphericalHarmonic(-1), 0.0f);
    gen.destroy();
    // destroy leaves the harmonic count at 0.
    EXPECT_EQ(gen.getNumberOfHarmonics(), 0);
    gen.destroy(); // twice is harmless; the destructor calls it again
}
