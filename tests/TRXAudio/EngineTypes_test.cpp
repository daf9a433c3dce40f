/*
 * Unit tests for small engine types: the random generator's sequence and seed handling,
 * AudioSettings defaults and room setting, vector and matrix helpers, MultiDimensionalBuffer
 * layout, PFFFT transforms and frequency-domain convolution, and process-wide settings. The PFFFT
 * tests run at four lengths and divide backward output by n, since a forward then backward pass
 * returns n times the input.
 */
#include "TRXAudio_AudioSettings.h"
#include "TRXAudio_Buffers.h"
#include "TRXAudio_Globals.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_PFFFT.h"
#include "TRXAudio_Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace TrxHQ;

// Worked step: from seed 42 the first state is 42 × 48271 = 2027382, read as about 0.000472; the
// state stays below 2^31, so every value lies in [0, 0.5).
TEST(RandomNumberGenerator, MinimalStandardSequence) {
    // The state follows s' = 48271 s mod (2^31 - 1), scaled by 2^-32.
    RandomNumberGenerator rng(42);
    uint64_t state = 42;
    for (int i = 0; i < 1000; ++i) {
        state = state * 48271 % 2147483647;
        const float value = rng.nextValue();
        EXPECT_EQ(value, static_cast<float>(static_cast<double>(state) / 4294967296.0)) << i;
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 0.5f);
    }
}

// Under that recurrence a state of 0 stays 0 and 2^31 − 1 reduces to 0, so both seeds must behave
// as seed 1 and give its sequence.
TEST(RandomNumberGenerator, ZeroAndModulusSeedsStartFromOne) {
    RandomNumberGenerator zero(0), modulus(2147483647), one(1);
    for (int i = 0; i < 10; ++i) {
        const float expected = one.nextValue();
        EXPECT_EQ(zero.nextValue(), expected);
        EXPECT_EQ(modulus.nextValue(), expected);
    }
}

TEST(AudioSettings, Defaults) {
    AudioSettings s;
    EXPECT_EQ(s.sampleRate(), 48000);
    EXPECT_EQ(s.audioBufferSize(), 1024);
    EXPECT_EQ(s.room().dimensions[0], 8.0f);
    EXPECT_EQ(s.room().dimensions[1], 3.0f);
    EXPECT_EQ(s.room().dimensions[2], 5.0f);
    for (float c : s.room().reflectionCoefficients) {
        EXPECT_EQ(c, 0.25f);
    }
    EXPECT_TRUE(s.sharedReverbEnabled());
    EXPECT_TRUE(s.reverbRandomizationEnabled());
}

// The numeric overload sets the dimensions and the six coefficients in the order right, left, up,
// down, forward, back, while the position and orientation from the earlier Room must survive bit
// for bit.
TEST(AudioSettings, SetRoomMapsWallsAndKeepsPlacement) {
    AudioSettings s;
    Room placed = s.room();
    placed.position = {1, 2, 3};
    placed.orientation.M[0][1] = 0.5f;
    s.setRoom(placed);
    s.setRoom(10, 4, 6, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f);
    const Room& r = s.room();
    EXPECT_EQ(r.dimensions[0], 10.0f);
    EXPECT_EQ(r.dimensions[1], 4.0f);
    EXPECT_EQ(r.dimensions[2], 6.0f);
    EXPECT_EQ(r.reflectionCoefficients[WallRight], 0.1f);
    EXPECT_EQ(r.reflectionCoefficients[WallLeft], 0.2f);
    EXPECT_EQ(r.reflectionCoefficients[WallUp], 0.3f);
    EXPECT_EQ(r.reflectionCoefficients[WallDown], 0.4f);
    EXPECT_EQ(r.reflectionCoefficients[WallForward], 0.5f);
    EXPECT_EQ(r.reflectionCoefficients[WallBack], 0.6f);
    EXPECT_EQ(std::memcmp(&r.position, &placed.position, sizeof r.position), 0);
    EXPECT_EQ(std::memcmp(&r.orientation, &placed.orientation, sizeof r.orientation), 0);
}

// A zero vector must stay zero with no NaN; (3, −4, 12) has length 13 and must normalize to unit
// length.
TEST(Vector3, NormalizedZeroStaysZeroAndUnitLengthOtherwise) {
    const TRX::Vector3f zero = TRX::Vector3f().Normalized();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    EXPECT_NEAR(TRX::Vector3f(3, -4, 12).Normalized().Length(), 1.0f, 1e-6f);
}

// a holds 1 to 9 row by row, so its first row times (1, −2, 0.5) gives 1 − 4 + 1.5 = −1.5.
TEST(Matrix3, ProductTransformAndTranspose) {
    TRX::Matrix3f a;
    float v = 1;
    for (auto& row : a.M) {
        for (float& e : row) {
            e = v++;
        }
    }
    const TRX::Vector3f x(1, -2, 0.5f);
    const TRX::Vector3f ax = a * x;
    EXPECT_FLOAT_EQ(ax.x, 1 - 4 + 1.5f);
    EXPECT_FLOAT_EQ(ax.y, 4 - 10 + 3);
    EXPECT_FLOAT_EQ(ax.z, 7 - 16 + 4.5f);
    // (A·Aᵀ)·x equals A·(Aᵀ·x).
    const TRX::Vector3f lhs = (a * a.Transposed()) * x;
    const TRX::Vector3f rhs = a * (a.Transposed() * x);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(lhs[i], rhs[i], 1e-4f);
    }
    EXPECT_EQ(TRX::Vector3f(1, 0, 0).Cross(TRX::Vector3f(0, 1, 0)).z, 1.0f);
}

// Extents {2, 3, 4} give 24 elements in row-major order, so [i][j][k] sits at 12i + 4j + k and
// [1][2][3] at 23; storage starts 16-byte aligned and zero-filled. For {2, 5}, [1][4] sits at 9.
TEST(MultiDimensionalBuffer, RowMajorSlicesAndZeroFill) {
    MultiDimensionalBuffer<complex, 3> buffer;
    ASSERT_TRUE(buffer.init({2, 3, 4}));
    EXPECT_EQ(buffer.capacity(), 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 16, 0u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(buffer.data()[i].re, 0.0f);
    }
    buffer[1][2][3].re = 7;
    EXPECT_EQ(buffer.data()[1 * 12 + 2 * 4 + 3].re, 7.0f);
    EXPECT_TRUE(buffer.init({2, 2, 2})); // a second init replaces the buffer
    EXPECT_EQ(buffer.capacity(), 8);

    MultiDimensionalBuffer<float, 2> planar;
    ASSERT_TRUE(planar.init({2, 5}));
    planar[1][4] = 3;
    EXPECT_EQ(planar.data()[9], 3.0f);
    EXPECT_EQ(planar.dimension(1), 5);
}

class PFFFTTest : public ::testing::TestWithParam<int> {
protected:
    static std::vector<float, std::allocator<float>> randomSignal(int n, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> dist(-1, 1);
        std::vector<float> v(n);
        for (float& x : v) {
            x = dist(gen);
        }
        return v;
    }

    // Holds sample memory from ka_AllocSamples for one test and frees it in the destructor.
    struct Aligned {
        explicit Aligned(int n) : p(ka_AllocSamples(n)) {}
        ~Aligned() { ka_FreeSamples(p); }
        float* p;
    };
};

// Forward then backward returns n times the input; the ordered forward transform puts the DC bin
// first, equal to the signal's sum.
TEST_P(PFFFTTest, RoundTripScaledByLength) {
    const int n = GetParam();
    PFFFT fft;
    ASSERT_TRUE(fft.init(n));
    const auto signal = randomSignal(n, 1);
    Aligned in(n), spectrum(n), out(n);
    std::copy(signal.begin(), signal.end(), in.p);
    fft.processForward(in.p, spectrum.p);
    fft.processBackward(spectrum.p, out.p);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out.p[i] / n, signal[i], 1e-5f) << i;
    }
    fft.processForwardOrdered(in.p, spectrum.p);
    double dc = 0;
    for (float x : signal) {
        dc += x;
    }
    EXPECT_NEAR(spectrum.p[0], dc, 1e-3);
    fft.processBackwardOrdered(spectrum.p, out.p);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out.p[i] / n, signal[i], 1e-5f) << i;
    }
}

// The reference is a direct O(n²) circular convolution in double; tolerances grow with √n.
TEST_P(PFFFTTest, ConvolveMatchesDirectCircularConvolution) {
    const int n = GetParam();
    PFFFT fft;
    ASSERT_TRUE(fft.init(n));
    const auto a = randomSignal(n, 2);
    const auto b = randomSignal(n, 3);
    std::vector<double> expected(n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            expected[(i + j) % n] += static_cast<double>(a[i]) * b[j];
        }
    }
    Aligned ta(n), tb(n), fa(n), fb(n), product(n), out(n);
    std::copy(a.begin(), a.end(), ta.p);
    std::copy(b.begin(), b.end(), tb.p);
    fft.processForward(ta.p, fa.p);
    fft.processForward(tb.p, fb.p);
    // Garbage in the destination must not matter.
    for (int i = 0; i < n; ++i) {
        product.p[i] = 1e6f;
    }
    auto* za = reinterpret_cast<complex*>(fa.p);
    auto* zb = reinterpret_cast<complex*>(fb.p);
    auto* zp = reinterpret_cast<complex*>(product.p);
    fft.convolveFrequencyDomain(za, zb, zp);
    fft.processBackward(zp, out.p);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out.p[i] / n, expected[i], 2e-4 * std::sqrt(n)) << i;
    }
    // Accumulating once more doubles the product.
    fft.convolveFrequencyDomainAccumulate(za, zb, zp);
    fft.processBackward(zp, out.p);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out.p[i] / n, 2 * expected[i], 4e-4 * std::sqrt(n)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PFFFTTest, ::testing::Values(32, 256, 1024, 96));

// Each failed init leaves no setup and N at 0, even right after another failure; 16 is accepted
// for complex transforms and 480 for real ones.
TEST(PFFFT, UnsupportedLengthsGiveNoSetup) {
    PFFFT fft;
    for (int n : {0, -32, 16, 100, 32 * 7}) {
        EXPECT_FALSE(fft.init(n)) << n;
        EXPECT_FALSE(fft.valid());
        EXPECT_EQ(fft.N, 0);
    }
    EXPECT_TRUE(PFFFT::isSupportedLength(16, PFFFT_COMPLEX));
    EXPECT_TRUE(PFFFT::isSupportedLength(480, PFFFT_REAL));
}

TEST(ProcessWideSettings, LoadValues) {
    EXPECT_TRUE(HRTF_ModeSHMangitudeEnabled.load());
    EXPECT_EQ(HRTF_SphericalHarmonicOrder.load(), 8);
    std::lock_guard<std::recursive_mutex> outer(gProcessMutex);
    std::lock_guard<std::recursive_mutex> inner(gProcessMutex); // recursive
}

TEST(HRTFContext, ConstructsWithDefaultSettings) {
    HRTFContext context;
    EXPECT_EQ(context.settings.sampleRate(), 48000);
    EXPECT_EQ(context.snowmanConfig.headRadius, 0.0f);
}
