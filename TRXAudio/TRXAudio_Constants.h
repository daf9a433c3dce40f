/*
 * These values fix the transform sizes, block minimums and result codes of the convolution filter,
 * and the order limit and formats of the ambisonic gain code. Changing one resizes or reroutes
 * that code.
 */
#pragma once

// Engine-wide enumerations and named constants.

enum TrxHQ_RESULT {
    TrxHQ_SUCCESS = 0,
    TrxHQ_RESULT_INVALID_PARAMETER = 1,
    TrxHQ_RESULT_INVALID_HANDLE = 2,
    TrxHQ_RESULT_BAD_ALLOC = 3,
    // ConvolutionFilter::setRotation returns this code unconditionally.
    TrxHQ_RESULT_UNINITIALIZED = 4,
};

enum InterpolationMethod {
    InterpolationMethod_ChooseNearest = 0,
    InterpolationMethod_Blend = 1,
    InterpolationMethod_BlendMinDelay = 2,
    InterpolationMethod_PhaseTruncation = 3,
    InterpolationMethod_PhaseLerp = 4,
    InterpolationMethod_NoPhase = 5,
};

enum AttenuationMode {
    AttenuationMode_None = 0,
    AttenuationMode_Fixed = 1,
    AttenuationMode_InverseSquared = 2,
};

enum TrxHQ_AmbisonicFormat {
    TrxHQ_AmbisonicFormat_None = 0,
    TrxHQ_AmbisonicFormat_FuMa = 1,
    TrxHQ_AmbisonicFormat_AmbiX = 2,
};

namespace TrxHQ {

enum ConvolutionMode {
    ConvolutionMode_Mono = 0,
    ConvolutionMode_Ambi = 1,
};

enum ListenerTransformMode {
    ListenerTransformMode_Normal = 0,
    ListenerTransformMode_PositionOnly = 1,
    ListenerTransformMode_RotationOnly = 2,
};

constexpr int MONO = 1;
constexpr int STEREO = 2;
constexpr int LEFT = 0;
constexpr int RIGHT = 1;
// The short convolution path transforms each 128-sample chunk together with the 128 samples before
// it, so FFT_BLOCK_SIZE_SHORT must stay 2 * HRTF_LENGTH. A mono filter's block is also at least
// HRTF_LENGTH.
constexpr int HRTF_LENGTH = 128;
constexpr int FFT_BLOCK_SIZE_SHORT = 256;
constexpr int SPECTRUM_LENGTH = 64;
// Order 2 gives (2 + 1)^2 = 9 channels, which is AMBISONIC_CHANNEL_MAXIMUM. The higher-order gain
// code returns without writing anything for any larger order.
constexpr int AMBISONIC_ORDER_MAXIMUM = 2;
constexpr int AMBISONIC_CHANNEL_MAXIMUM = 9;
constexpr int SH_HRTF_LENGTH = 256;
constexpr int SH_HRTF_MAX_ORDER = 8;
constexpr int IR_LENGTH_MAXIMUM = 32768;
constexpr float NORMALIZATION_GAIN = 0.4f;
constexpr float INSIDE_HEAD_RADIUS = 0.01f;
constexpr float SMALL_NUMBER = 1e-7f;
constexpr int SAMPLE_RATE_MINIMUM = 16000;
constexpr int SAMPLE_RATE_MAXIMUM = 48000;
constexpr float SPEED_OF_SOUND = 343.0f;
constexpr float HRTF_DELAY_DEFAULT = 45.0f;
constexpr int NO_WALL = -1;
constexpr int REFLECTION_SURFACE_COUNT = 6;
constexpr int DELAY_UNSET = -1;

} // namespace TrxHQ
