/*
 * Checks the ambisonic rotation routines against closed-form real harmonics. A test rotation is
 * built from an axis and an angle, and calculateAmbisonicRotation turns it into one square block
 * per degree. Each block must carry the harmonics of a random direction d onto the harmonics of R
 * d, where R is ambisonicAxesRotation of the same matrix. Further tests check that orders 1 and 2
 * give the same degree-1 block, that the Euler ZYZ branches for a vertical axis of exactly +1 or
 * -1 give exact angles, and that rotateAmbisonicsByMatrix applies the blocks to complex spectra.
 */
#include "TRXAudio_ConvolutionFilter_Rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace TrxHQ;

namespace {

// Real harmonics of degrees 0..2, ACN, no Condon-Shortley phase, of a unit
// vector in ambisonic axes (X forward, Y left, Z up).
void harmonics(const TRX::Vector3f& d, double* y) {
    const double X = d.x, Y = d.y, Z = d.z, s3 = std::sqrt(3.0);
    // Front (1,0,0) gives {1, 0, 0, 1, 0, 0, -0.5, 0, 0.866}, so only W, X and the two zonal and
    // sectoral second-degree terms are nonzero.
    const double values[9] = {
        1, Y, Z, X, s3 * X * Y, s3 * Y * Z, (3 * Z * Z - 1) / 2, s3 * X * Z, s3 / 2 * (X * X - Y * Y)};
    std::copy(values, values + 9, y);
}

// Rotates by angle radians about axis using Rodrigues' formula. The axis is normalised first, so
// {1, 2, 3} works as given. For axis (0,0,1) and a quarter turn, row 0 is (0,-1,0) and row 1 is
// (1,0,0).
TRX::Matrix3f rotationAbout(TRX::Vector3f axis, float angle) {
    axis = axis.Normalized();
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    TRX::Matrix3f r;
    const float x = axis.x, y = axis.y, z = axis.z;
    const float m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    // The rows are copied in order into r.M, so m[i][j] lands in r.M[i][j].
    std::copy(&m[0][0], &m[0][0] + 9, &r.M[0][0]);
    return r;
}

void expectRotatesHarmonics(const TRX::Matrix3f& M, int order, double tolerance) {
    // B is sized for every channel count, but only the blocks up to order are filled and read
    // here.
    AmbisonicRotationMatrix B(AmbisonicChannelCounts);
    calculateAmbisonicRotation(M, order, &B);
    const TRX::Matrix3f R = ambisonicAxesRotation(M);
    // The fixed seed makes all 20 directions the same on every run, and a normalised Gaussian
    // vector is evenly spread over the sphere.
    std::mt19937 gen(7);
    std::normal_distribution<float> normal;
    for (int trial = 0; trial < 20; ++trial) {
        const TRX::Vector3f d = TRX::Vector3f(normal(gen), normal(gen), normal(gen)).Normalized();
        double y[9], yRotated[9];
        harmonics(d, y);
        // The expected output is the harmonics of the turned direction, computed in double as the
        // reference.
        harmonics(R * d, yRotated);
        for (int l = 0; l <= order; ++l) {
            const SquareMatrix<float> block = B.block(l);
            // Degree l owns channels l*l to (l+1)*(l+1)-1; for l = 2 that is channels 4 to 8, read
            // through block indices i - 4.
            for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
                double sum = 0;
                for (int j = l * l; j < (l + 1) * (l + 1); ++j) {
                    sum += block[i - l * l][j - l * l] * y[j];
                }
                EXPECT_NEAR(sum, yRotated[i], tolerance) << "order " << order << " channel " << i;
            }
        }
    }
}

} // namespace

TEST(AmbisonicRotation, BlockMatrixRotatesTheHarmonics) {
    const TRX::Matrix3f rotations[] = {
        TRX::Matrix3f(),
        rotationAbout({0, 1, 0}, 0.7f),        // head turn: r22 of R is exactly 1
        rotationAbout({0, 0, 1}, 3.14159265f), // roll by half a turn
        rotationAbout({1, 0, 0}, 3.14159265f), // pitch by half a turn: r22 of R is -1
        rotationAbout({1, 2, 3}, 1.1f),
        rotationAbout({-0.3f, 0.2f, 1}, -2.5f),
    };
    for (const TRX::Matrix3f& M : rotations) {
        expectRotatesHarmonics(M, 1, 1e-5);
        // The stored 0.8660254 limits the second order's accuracy.
        expectRotatesHarmonics(M, 2, 2e-6 + 1e-5);
    }
}

// Filling the second degree must not change how the first degree is computed: the two 3x3 blocks
// must agree to 1e-5.
TEST(AmbisonicRotation, BothOrdersAgreeOnTheFirstDegree) {
    const TRX::Matrix3f M = rotationAbout({0.4f, -1, 0.2f}, 0.9f);
    AmbisonicRotationMatrix first(AmbisonicChannelCounts), second(AmbisonicChannelCounts);
    calculateAmbisonicRotation(M, 1, &first);
    calculateAmbisonicRotation(M, 2, &second);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(first.block(1)[i][j], second.block(1)[i][j], 1e-5f);
        }
    }
}

TEST(AmbisonicRotation, EulerSpecialBranches) {
    float euler[3];
    TRX::Matrix3f up = rotationAbout({0, 0, 1}, 0.5f);
    // Forcing M[2][2] to exactly 1 leaves no tilt, so the whole half-radian turn must come out in
    // euler[0] and euler[1] must be exactly zero.
    up.M[2][2] = 1.0f;
    calculateEulerAnglesZYZ(up, euler);
    EXPECT_NEAR(euler[0], 0.5f, 1e-6f);
    EXPECT_EQ(euler[1], 0.0f);
    TRX::Matrix3f down = rotationAbout({1, 0, 0}, 3.14159265f);
    // With exactly -1 the test expects exactly pi as a float in euler[1] and exactly zero in
    // euler[2].
    down.M[2][2] = -1.0f;
    calculateEulerAnglesZYZ(down, euler);
    EXPECT_EQ(euler[1], 3.1415927f);
    EXPECT_EQ(euler[2], 0.0f);
}

TEST(AmbisonicRotation, RotateSkipsZerosAndScalesBothParts) {
    // The dimensions are 2 ears, 4 channels (order 1) and 8 bins. Each value encodes its ear,
    // channel and bin, and the imaginary part -c marks the channel.
    MultiDimensionalBuffer<complex, 3> in, out;
    ASSERT_TRUE(in.init({2, 4, 8}));
    ASSERT_TRUE(out.init({2, 4, 8}));
    for (int ear = 0; ear < 2; ++ear) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 8; ++k) {
                in[ear][c][k] = {float(ear + c + k), float(-c)};
            }
        }
    }
    AmbisonicRotationMatrix swap(AmbisonicChannelCounts);
    swap.block(0)[0][0] = 2.0f;
    const float cyclic[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    swap.block(1).set(cyclic);
    rotateAmbisonicsByMatrix(in, 1, 8, swap, &out);
    for (int ear = 0; ear < 2; ++ear) {
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(out[ear][0][k].re, 2 * in[ear][0][k].re);
            EXPECT_EQ(out[ear][1][k].im, in[ear][2][k].im);
            EXPECT_EQ(out[ear][2][k].re, in[ear][3][k].re);
            EXPECT_EQ(out[ear][3][k].re, in[ear][1][k].re);
        }
    }
}
