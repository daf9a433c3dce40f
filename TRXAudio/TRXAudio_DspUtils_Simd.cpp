/*
 * Vector forms of the block operations. Each splits its length at the largest multiple of one
 * pass, runs a templated loop over that part, and hands the rest to the Scalar version at offset
 * pointers. The aligned loop variant is picked only when every pointer of the call is aligned;
 * otherwise the whole block uses unaligned loads and stores. Per-pass arithmetic is passed in as a
 * lambda. A stateful lambda such as the ramp's travels by reference through every pass, so its
 * running gains carry from one pass to the next.
 */
#include "TRXAudio_DspUtils.h"
#include "TRXAudio_Simd.h"

namespace TrxHQ {
namespace Dsp {

namespace {

constexpr size_t kNumSampsPerIteration = 16;
constexpr size_t kNumItemsPerIteration = 8;
constexpr size_t kNumVectorsPerIteration = 2;
constexpr size_t kLanes = Simd::kLanes;
// This is the number of vectors per 16-sample pass; peakLoop folds exactly four of them, so kLanes
// must give four.
constexpr size_t kVectorsPerPass = kNumSampsPerIteration / kLanes;

using V = Simd::Lanes;
using v4f32 = V::F;

// The aligned loop's forms; on NEON both are the same instructions.
template <bool kAligned> v4f32 load(const float* p) {
    return kAligned ? V::load(p) : V::loadu(p);
}
template <bool kAligned> void store(float* p, v4f32 v) {
    if (kAligned) {
        V::store(p, v);
    } else {
        V::storeu(p, v);
    }
}

// Every pass loads all its inputs before it stores, so an output may be one
// of the inputs. `op` maps (a, b) lanes to the output lanes.
template <bool kAligned, typename Op>
void binaryLoop(const float* pa, const float* pb, float* pout, size_t count, Op op) {
    // count must be a multiple of 16, or the last pass reads and writes past the block. Every
    // caller passes a rounded-down length.
    for (size_t i = 0; i < count; i += kNumSampsPerIteration) {
        v4f32 a[kVectorsPerPass], b[kVectorsPerPass];
        for (size_t k = 0; k < kVectorsPerPass; ++k) {
            a[k] = load<kAligned>(pa + i + k * kLanes);
            b[k] = load<kAligned>(pb + i + k * kLanes);
        }
        for (size_t k = 0; k < kVectorsPerPass; ++k) {
            store<kAligned>(pout + i + k * kLanes, op(a[k], b[k]));
        }
    }
}

template <typename Op> void binaryBlock(const float* pa, const float* pb, float* pout, size_t count, Op op) {
    // A single misaligned pointer sends the whole block through the unaligned forms.
    if (Simd::isAligned(pa) && Simd::isAligned(pb) && Simd::isAligned(pout)) {
        binaryLoop<true>(pa, pb, pout, count, op);
    } else {
        binaryLoop<false>(pa, pb, pout, count, op);
    }
}

// `op` maps the k-th input vector of a pass to its output vector; it is
// called for k = 0..3 in every pass, in that order.
template <bool kAligned, typename Op> void unaryLoop(const float* pin, float* pout, size_t count, Op& op) {
    // op is a reference, so the same object, with any state it has changed, serves every pass.
    for (size_t i = 0; i < count; i += kNumSampsPerIteration) {
        v4f32 in[kVectorsPerPass];
        for (size_t k = 0; k < kVectorsPerPass; ++k) {
            in[k] = load<kAligned>(pin + i + k * kLanes);
        }
        for (size_t k = 0; k < kVectorsPerPass; ++k) {
            store<kAligned>(pout + i + k * kLanes, op(k, in[k]));
        }
    }
}

template <typename Op> void unaryBlock(const float* pin, float* pout, size_t count, Op& op) {
    if (Simd::isAligned(pin) && Simd::isAligned(pout)) {
        unaryLoop<true>(pin, pout, count, op);
    } else {
        unaryLoop<false>(pin, pout, count, op);
    }
}

template <bool kAligned> v4f32 peakLoop(const float* pin, size_t count) {
    v4f32 peaks[kVectorsPerPass];
    for (v4f32& peak : peaks) {
        // Starting at zero makes an empty block report a peak of 0, the same as the scalar form.
        peak = V::set(0.0f);
    }
    for (size_t i = 0; i < count; i += kNumSampsPerIteration) {
        for (size_t k = 0; k < kVectorsPerPass; ++k) {
            // Each vector slot keeps its own running maximum per lane; they are folded together
            // only once, after the loop.
            peaks[k] = V::max(peaks[k], V::abs(load<kAligned>(pin + i + k * kLanes)));
        }
    }
    return V::max(V::max(peaks[0], peaks[1]), V::max(peaks[2], peaks[3]));
}

// Interleaving covers whole multiples of this many items per stream.
size_t interleavedVectorItems(size_t num32bitItems) {
    // With four lanes: 100 items give 25 vectors, which round down to 24, so 96 items take the
    // vector path and 4 go to the scalar one. The vector part is always a multiple of 32 items.
    const size_t numVecIters = roundDownPow2(num32bitItems / kLanes, kNumItemsPerIteration);
    return numVecIters * kLanes;
}

template <bool kAligned>
void interleaveLoop(const float* pin0, const float* pin1, float* pout, size_t count) {
    // Each step takes 8 items from each stream, two vectors apiece, and writes 16 floats starting
    // at 2 × i.
    for (size_t i = 0; i < count; i += kNumItemsPerIteration) {
        v4f32 a[kNumVectorsPerIteration], b[kNumVectorsPerIteration];
        for (size_t k = 0; k < kNumVectorsPerIteration; ++k) {
            a[k] = load<kAligned>(pin0 + i + k * kLanes);
            b[k] = load<kAligned>(pin1 + i + k * kLanes);
        }
        for (size_t k = 0; k < kNumVectorsPerIteration; ++k) {
            const auto z = V::zip(a[k], b[k]);
            // zip's lo half holds items i..i+1 of both streams, alternating, and hi holds the next
            // two. They are stored back to back to keep the pair order.
            store<kAligned>(pout + 2 * (i + k * kLanes), z.lo);
            store<kAligned>(pout + 2 * (i + k * kLanes) + kLanes, z.hi);
        }
    }
}

template <bool kAligned> void deinterleaveLoop(const float* pin, float* pout0, float* pout1, size_t count) {
    for (size_t i = 0; i < count; i += kNumItemsPerIteration) {
        v4f32 in[2 * kNumVectorsPerIteration];
        for (size_t k = 0; k < 2 * kNumVectorsPerIteration; ++k) {
            // There are four input vectors per step, which hold 8 interleaved pairs starting at
            // float 2 × i.
            in[k] = load<kAligned>(pin + 2 * i + k * kLanes);
        }
        for (size_t k = 0; k < kNumVectorsPerIteration; ++k) {
            // unzip puts the even floats (stream 0) in lo and the odd floats (stream 1) in hi.
            const auto u = V::unzip(in[2 * k], in[2 * k + 1]);
            store<kAligned>(pout0 + i + k * kLanes, u.lo);
            store<kAligned>(pout1 + i + k * kLanes, u.hi);
        }
    }
}

} // namespace

void accumulateSignals(const float* pin, float* pout, size_t nsamps) {
    const size_t first = roundDownPow2(nsamps, kNumSampsPerIteration);
    // pout is both the second input and the output. This is allowed because binaryLoop loads each
    // pass fully before storing it. The add order out + in matches the scalar pout[i] + pin[i].
    binaryBlock(pin, pout, pout, first, [](v4f32 in, v4f32 out) { return V::add(out, in); });
    Scalar::accumulateSignals(pin + first, pout + first, nsamps - first);
}

void addSignals(const float* pin0, const float* pin1, float* pout, size_t nsamps) {
    const size_t first = roundDownPow2(nsamps, kNumSampsPerIteration);
    binaryBlock(pin0, pin1, pout, first, [](v4f32 a, v4f32 b) { return V::add(a, b); });
    Scalar::addSignals(pin0 + first, pin1 + first, pout + first, nsamps - first);
}

void mixMono(const float* pin, float* pout, size_t nsamps, float gain) {
    // Returning before any access keeps a zero gain from touching pout at all, even when pin holds
    // NaN or infinity.
    if (gain == 0.0f) {
        return;
    }
    const size_t first = roundDownPow2(nsamps, kNumSampsPerIteration);
    const v4f32 vgain = V::set(gain);
    binaryBlock(pin, pout, pout, first,
                [vgain](v4f32 in, v4f32 out) { return V::add(out, V::mul(in, vgain)); });
    Scalar::mixMono(pin + first, pout + first, nsamps - first, gain);
}

void ampMono(const float* pin, float* pout, size_t nsamps, float gain) {
    const size_t first = roundDownPow2(nsamps, kNumSampsPerIteration);
    const v4f32 vgain = V::set(gain);
    // The vector index is unused, since every lane gets the same gain.
    auto scale = [vgain](size_t, v4f32 in) { return V::mul(in, vgain); };
    unaryBlock(pin, pout, first, scale);
    Scalar::ampMono(pin + first, pout + first, nsamps - first, gain);
}

float rampMono(const float* pin, float* pout, size_t nsamps, float gainStart, float gainSlope) {
    if (gainSlope == 0.0f) {
        ampMono(pin, pout, nsamps, gainStart);
        return gainStart;
    }
    const size_t first = roundDownPow2(nsamps, kNumSampsPerIteration);
    const v4f32 start = V::set(gainStart);
    const v4f32 slope = V::set(gainSlope);
    v4f32 gains[kVectorsPerPass];
    for (size_t k = 0; k < kVectorsPerPass; ++k) {
        // Lane j of vector k starts at gainStart + gainSlope × (4k + j), built exactly as in the
        // scalar loop. The table is loaded unaligned because its alignment is not guaranteed.
        gains[k] = V::add(start, V::mul(slope, load<false>(s_SimdIncTable + k * kLanes)));
    }
    const v4f32 stride = V::set(static_cast<float>(kNumSampsPerIteration) * gainSlope);
    // The lambda holds its own copy of the gains, and mutable lets each call advance vector k by
    // one pass. The ramp reaches the loop by reference, so the advance carries across passes.
    auto ramp = [gains, stride](size_t k, v4f32 in) mutable {
        const v4f32 out = V::mul(in, gains[k]);
        gains[k] = V::add(gains[k], stride);
        return out;
    };
    unaryBlock(pin, pout, first, ramp);
    // The lane gains are not read back. The tail and the return value come from rampRemainder's
    // fresh recomputation at first.
    return Scalar::rampRemainder(pin, pout, first, nsamps, gainStart, gainSlope);
}

float getPeakLevelMono(const float* pin, size_t nsamps) {
    const size_t first = roundDownPow2(nsamps, kNumSampsPerIteration);
    // The aligned loop is chosen on pin alone, since peakLoop only reads.
    const v4f32 peaks = Simd::isAligned(pin) ? peakLoop<true>(pin, first) : peakLoop<false>(pin, first);
    const float vectorPeak = V::maxLane(peaks);
    const float tailPeak = Scalar::getPeakLevelMono(pin + first, nsamps - first);
    // The vector peak of an empty vector part is 0, so a tail-only block gets the scalar result.
    return tailPeak > vectorPeak ? tailPeak : vectorPeak;
}

void interleave2x32(const void* pin0, const void* pin1, void* pout, size_t num32bitItems) {
    const size_t first = interleavedVectorItems(num32bitItems);
    const float* in0 = static_cast<const float*>(pin0);
    const float* in1 = static_cast<const float*>(pin1);
    float* out = static_cast<float*>(pout);
    if (Simd::isAligned(in0) && Simd::isAligned(in1) && Simd::isAligned(out)) {
        interleaveLoop<true>(in0, in1, out, first);
    } else {
        interleaveLoop<false>(in0, in1, out, first);
    }
    // The output offset doubles first because each item becomes a pair in the interleaved buffer.
    Scalar::interleave2x32(in0 + first, in1 + first, out + 2 * first, num32bitItems - first);
}

void deinterleave2x32(const void* pin, void* pout0, void* pout1, size_t num32bitItems) {
    const size_t first = interleavedVectorItems(num32bitItems);
    const float* in = static_cast<const float*>(pin);
    float* out0 = static_cast<float*>(pout0);
    float* out1 = static_cast<float*>(pout1);
    if (Simd::isAligned(in) && Simd::isAligned(out0) && Simd::isAligned(out1)) {
        deinterleaveLoop<true>(in, out0, out1, first);
    } else {
        deinterleaveLoop<false>(in, out0, out1, first);
    }
    // Likewise, the interleaved input is advanced by 2 × first floats.
    Scalar::deinterleave2x32(in + 2 * first, out0 + first, out1 + first, num32bitItems - first);
}

} // namespace Dsp
} // namespace TrxHQ
