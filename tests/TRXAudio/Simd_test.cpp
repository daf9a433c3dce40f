/*
 * Checks that the target's SIMD backend, Lanes, gives bit-identical results to the plain
 * ScalarLanes. Each operation is written once as a generic lambda (LANE_OP) and run on both
 * backends over consecutive pairs of generated inputs. Results are compared as raw 32-bit words,
 * so signed zeros and NaN payloads count. Float arithmetic uses normal values only, integer
 * operations take arbitrary patterns, and comparisons add NaN and infinities. Separate tests pin
 * the lane order of the moves and the choice of instruction set.
 */
#include "TRXAudio_Simd.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace TrxHQ::Simd;

namespace {

// Up to eight 32-bit results of one operation, as bits.
using Words = std::array<uint32_t, 8>;

// memcpy reads the bits without breaking aliasing rules, keeping NaN payloads and -0 distinct.
uint32_t bitsOf(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

template <class O> Float4 lanesOf(typename O::F v) {
    Float4 r;
    O::storeu(r.lane, v);
    return r;
}

// Four lanes fill the first four words; the rest stay zero from brace initialisation.
template <class O> Words words(typename O::F v) {
    const Float4 f = lanesOf<O>(v);
    return {bitsOf(f.lane[0]), bitsOf(f.lane[1]), bitsOf(f.lane[2]), bitsOf(f.lane[3])};
}
// Integer lanes go through asFloat and are compared as words.
template <class O> Words words(typename O::I v) {
    return words<O>(O::asFloat(v));
}
template <class O> Words words(typename O::Pair p) {
    const Words lo = words<O>(p.lo), hi = words<O>(p.hi);
    return {lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
}
// For single-float results such as maxLane, only the first word is set.
template <class O> Words words(float x) {
    return {bitsOf(x)};
}

// Normal values over a wide range of magnitudes, with exact zeros and small
// integers: where ARMv7 NEON (which flushes denormals) and IEEE agree. With
// `nonFinite`, some lanes are NaN or infinite.
std::vector<Float4> normalInputs(bool nonFinite) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.0f, -7.5f, 0.5f, 1e9f, -2e9f, NAN, -inf, inf};
    // pick runs 0..15. Below 9 it takes a finite special; with nonFinite, 9..11 add NaN and
    // ±infinity. Otherwise it takes ±[1, 2) × 2^e with e in -30..30.
    const int specialCount = nonFinite ? 12 : 9;
    std::vector<Float4> inputs;
    for (int n = 0; n < 400; ++n) {
        Float4 v;
        for (float& x : v.lane) {
            const int pick = static_cast<int>(random() % 16);
            x = pick < specialCount
                    ? specials[pick]
                    : (random() % 2 ? -1.0f : 1.0f) * std::ldexp(mantissa(random), exponent(random));
        }
        inputs.push_back(v);
    }
    return inputs;
}

// Any 32-bit pattern: NaN payloads, infinities, denormals. Only for integer
// operations.
std::vector<Float4> rawInputs() {
    std::mt19937 random(23);
    std::vector<Float4> inputs;
    for (int n = 0; n < 400; ++n) {
        Float4 v;
        for (float& x : v.lane) {
            const uint32_t bits = random();
            std::memcpy(&x, &bits, sizeof x);
        }
        inputs.push_back(v);
    }
    return inputs;
}

// Runs `op` on the target's lanes and on the plain lanes for every pair of
// consecutive inputs and expects the same bits.
template <typename Op> void expectBackendsAgree(const char* name, const std::vector<Float4>& inputs, Op op) {
    // Binary operations see inputs i and i + 1: 399 pairs, and ASSERT stops at the first mismatch.
    for (size_t i = 0; i + 1 < inputs.size(); ++i) {
        const Words native = op(Lanes{}, inputs[i], inputs[i + 1]);
        const Words scalar = op(ScalarLanes{}, inputs[i], inputs[i + 1]);
        ASSERT_EQ(native, scalar) << name << ", inputs " << i << " and " << i + 1;
    }
}

template <class O> typename O::F in(const Float4& a) {
    return O::loadu(a.lane);
}
template <class O> typename O::I bits(const Float4& a) {
    return O::asInt(in<O>(a));
}

// The backend object only supplies its type O, and the casts silence unused-parameter warnings for
// unary bodies.
#define LANE_OP(body)                                                                                        \
    [](auto lanes, const Float4& a, const Float4& b) {                                                       \
        using O = decltype(lanes);                                                                           \
        (void)a;                                                                                             \
        (void)b;                                                                                             \
        return words<O>(body);                                                                               \
    }

} // namespace

// Clamped to ±2.1e9 before truncate, inside int32's ±2.147e9.
TEST(SimdLanes, ArithmeticRoundsAsThePlainLanes) {
    const std::vector<Float4> normal = normalInputs(false);
    expectBackendsAgree("add", normal, LANE_OP(O::add(in<O>(a), in<O>(b))));
    expectBackendsAgree("sub", normal, LANE_OP(O::sub(in<O>(a), in<O>(b))));
    expectBackendsAgree("mul", normal, LANE_OP(O::mul(in<O>(a), in<O>(b))));
    expectBackendsAgree("abs", normal, LANE_OP(O::abs(in<O>(a))));
    // Between +0 and -0 the instruction sets pick differently.
    std::vector<Float4> unsignedZeros = normal;
    for (Float4& v : unsignedZeros) {
        for (float& x : v.lane) {
            // x == 0 holds for both zeros, so every -0 becomes +0.
            x = x == 0.0f ? 0.0f : x;
        }
    }
    expectBackendsAgree("min", unsignedZeros, LANE_OP(O::min(in<O>(a), in<O>(b))));
    expectBackendsAgree("max", unsignedZeros, LANE_OP(O::max(in<O>(a), in<O>(b))));
    expectBackendsAgree("maxLane", unsignedZeros, LANE_OP(O::maxLane(in<O>(a))));
    // set broadcasts lane 1 of a to every lane.
    expectBackendsAgree("set", normal, LANE_OP(O::set(a.lane[1])));
    // Only values inside the integer range: out of it SSE and NEON differ.
    expectBackendsAgree("truncate", unsignedZeros,
                        LANE_OP(O::truncate(O::min(O::max(in<O>(a), O::set(-2.1e9f)), O::set(2.1e9f)))));
}

TEST(SimdLanes, IntegerLanesAgreeForAnyPattern) {
    const std::vector<Float4> raw = rawInputs();
    expectBackendsAgree("and", raw, LANE_OP(O::andi(bits<O>(a), bits<O>(b))));
    expectBackendsAgree("or", raw, LANE_OP(O::ori(bits<O>(a), bits<O>(b))));
    expectBackendsAgree("xor", raw, LANE_OP(O::xori(bits<O>(a), bits<O>(b))));
    expectBackendsAgree("andnot", raw, LANE_OP(O::andnoti(bits<O>(a), bits<O>(b))));
    expectBackendsAgree("addi", raw, LANE_OP(O::addi(bits<O>(a), bits<O>(b))));
    expectBackendsAgree("subi", raw, LANE_OP(O::subi(bits<O>(a), bits<O>(b))));
    expectBackendsAgree("seti", raw, LANE_OP(O::seti(static_cast<int32_t>(bitsOf(a.lane[2])))));
    // 23 is the float mantissa width, so the shifts move bits between the exponent and mantissa
    // fields.
    expectBackendsAgree("shiftLeft", raw, LANE_OP(O::template shiftLeft<23>(bits<O>(a))));
    expectBackendsAgree("shiftRight", raw, LANE_OP(O::template shiftRight<23>(bits<O>(a))));
    expectBackendsAgree("toFloat", raw, LANE_OP(O::toFloat(bits<O>(a))));
    // For random patterns the low two bits equal 1 in about a quarter of lanes.
    expectBackendsAgree("equali", raw, LANE_OP(O::equali(O::andi(bits<O>(a), O::seti(3)), O::seti(1))));
}

// A NaN compares false, so notGreater is true for it.
TEST(SimdLanes, ComparisonsAndSelectAgreeWithNonFiniteLanes) {
    const std::vector<Float4> mixed = normalInputs(true);
    expectBackendsAgree("less", mixed, LANE_OP(O::less(in<O>(a), in<O>(b))));
    expectBackendsAgree("greater", mixed, LANE_OP(O::greater(in<O>(a), in<O>(b))));
    expectBackendsAgree("notGreater", mixed, LANE_OP(O::notGreater(in<O>(a), in<O>(b))));
    // select takes a where a < b and -0 elsewhere, so a wrong mask shows in the bits.
    expectBackendsAgree("select", mixed,
                        LANE_OP(O::select(O::less(in<O>(a), in<O>(b)), in<O>(a), O::set(-0.0f))));
}

// The lane orders written out, for both sets of lanes; pure moves keep every
// bit, NaN payloads included.
template <class O> void expectLaneOrders() {
    // Eight distinct NaN patterns let each output word name its source lane; a move that changed a
    // payload would show.
    alignas(16) float p[8];
    for (int k = 0; k < 8; ++k) {
        const uint32_t bits = 0x7F800001u + static_cast<uint32_t>(k); // signalling NaNs
        std::memcpy(&p[k], &bits, sizeof bits);
    }
    const auto lanes = [&](std::initializer_list<int> order) {
        Words w{};
        int i = 0;
        for (int k : order) {
            w[i++] = bitsOf(p[k]);
        }
        return w;
    };
    // a comes from the aligned load of lanes 0..3, b from the unaligned load of lanes 4..7.
    const typename O::F a = O::load(p), b = O::loadu(p + 4);
    EXPECT_EQ(words<O>(O::reverse(a)), lanes({3, 2, 1, 0}));
    EXPECT_EQ(words<O>(O::zip(a, b)), lanes({0, 4, 1, 5, 2, 6, 3, 7}));
    EXPECT_EQ(words<O>(O::unzip(a, b)), lanes({0, 2, 4, 6, 1, 3, 5, 7}));
    EXPECT_EQ(words<O>(O::loadUnzipped(p)), lanes({0, 2, 4, 6, 1, 3, 5, 7}));

    alignas(16) float out[9] = {};
    // storeu then overwrites out[5..8] with a, so out[0..4] check the interleave and out[5..8] the
    // unaligned store.
    O::storeZipped(out, a, b);
    O::storeu(out + 5, a); // lanes 5..8 unaligned
    float expected[9] = {p[0], p[4], p[1], p[5], p[2], p[0], p[1], p[2], p[3]};
    // memcmp compares bits, since NaNs never compare equal by value.
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST(SimdLanes, LaneOrderOfTheMoves) {
    expectLaneOrders<ScalarLanes>();
    expectLaneOrders<Lanes>();
}

// A slip in the feature tests would fall back to the plain lanes unnoticed.
TEST(SimdLanes, TheTargetsInstructionSetIsChosen) {
    // Exactly one backend flag is set.
    EXPECT_EQ(TRX_SIMD_SSE + TRX_SIMD_NEON + TRX_SIMD_SCALAR, 1);
#if defined(__SSE2__) && !defined(TRX_SIMD_FORCE_SCALAR)
    EXPECT_TRUE(TRX_SIMD_SSE);
#endif
#if (defined(__ARM_NEON) || defined(__ARM_NEON__)) && !defined(TRX_SIMD_FORCE_SCALAR)
    EXPECT_TRUE(TRX_SIMD_NEON);
#endif
}
