#pragma once

// The record behind an ambisonic-stream handle; not exported.

namespace TrxHQ {
class AmbisonicStream;
} // namespace TrxHQ

// The stream and the planar outputs that the interleaved call decodes into,
// all owned by the record.
struct trxAudioAmbisonicStream_ {
    TrxHQ::AmbisonicStream* AAStream;
    float* AAOutBufferLeft;  // the stream's block length
    float* AAOutBufferRight; // the stream's block length
};
