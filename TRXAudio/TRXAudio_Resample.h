#pragma once

namespace TrxHQ {

// Polyphase low-pass for 48000 -> 44100 Hz: 147 phases of 24 taps
// (interpolation by 147, decimation by 160). Generated at build time.
constexpr int KERNEL_LENGTH = 3528;
constexpr int POLYPHASE_INTERPOLATION = 147;
constexpr int POLYPHASE_DECIMATION = 160;
constexpr int PADDING = 25;
constexpr int DISPLACEMENT = 11;
extern const float polyPhaseIR[KERNEL_LENGTH];

// Brings a response given at srcRate to destRate in its own buffer. The result
// covers the duration of `length` samples at 48 kHz (a set's responses are
// stored that long at any rate); the buffer is zero behind it. A 128-tap 48 kHz
// response bound for 44100 Hz takes the polyphase filter when highQuality is
// set, everything else linear interpolation. Allocates nothing.
void resampleInPlace(float* ir, int length, int srcRate, int destRate, bool highQuality);

} // namespace TrxHQ
