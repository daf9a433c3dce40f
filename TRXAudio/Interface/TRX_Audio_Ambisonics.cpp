/*
 * Exposes the spectrum analyzer and ambisonic stream engines through C-linkage entry points, plus
 * a stateless quad binaural cross-fade and a mono-to-ambisonic encoder. Most entry points run
 * their body as a lambda inside trxaBoundary, check their arguments first, report a refusal
 * through trxaInvalidParameter with the matching function text, and return 0 on success. Handles
 * are raw pointers: an analyzer handle is cast straight to the engine analyzer, and a stream
 * handle owns an engine stream plus two per-ear output buffers, which are freed together.
 * Orientation calls flip z between the interface frame (front = -z) and the engine frame. Stream
 * processing holds the context lock around the engine call.
 */
#include "TRX_Audio_Ambisonics.h"

#include "TRXAudio_Ambisonics.h"
#include "TRXAudio_HRTFContext.h"
#include "TRXAudio_Profiler.h"
#include "TRXAudio_SpectrumAnalyzer.h"
#include "TRX_Audio_Context.h"

#include <cmath>
#include <memory>

namespace {

// Quarter, three-quarter and full turns in radians, as floats; the quad cross-fade measures angles
// against these.
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kThreeQuarterTurns = 4.712389f;
constexpr float kFullTurn = 6.2831855f;

// Each text pairs an exported name with its signature and is handed to trxaInvalidParameter, so a
// refusal names the entry point that made it.
const char* const kCreateAnalyzerFn = TRXA_FUNCTION_TEXT(
    "trxAudio_CreateSpectrumAnalyzer", "trxResult trxAudio_CreateSpectrumAnalyzer(int, int, int, void**)");
const char* const kDestroyAnalyzerFn =
    TRXA_FUNCTION_TEXT("trxAudio_DestroySpectrumAnalyzer",
                       "trxResult trxAudio_DestroySpectrumAnalyzer(trxAudioSpectrumAnalyzer)");
const char* const kResetAnalyzerFn = TRXA_FUNCTION_TEXT(
    "trxAudio_ResetSpectrumAnalyzer", "trxResult trxAudio_ResetSpectrumAnalyzer(trxAudioSpectrumAnalyzer)");
const char* const kAnalyzerProcessFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SpectrumAnalyzerProcessBufferInterleaved",
    "trxResult trxAudio_SpectrumAnalyzerProcessBufferInterleaved(trxAudioSpectrumAnalyzer, const float*, "
    "int)");
const char* const kAnalyzerSpectrumFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SpectrumAnalyzerGetSpectrumInterleaved",
    "trxResult trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(trxAudioSpectrumAnalyzer, float*)");
const char* const kAnalyzerCoefsFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients",
    "trxResult trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(trxAudioSpectrumAnalyzer, "
    "float, float, float, float*)");
const char* const kAnalyzerAmbisonicFn =
    TRXA_FUNCTION_TEXT("trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic",
                       "trxResult trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(trxAudioSpectrumAnalyzer, "
                       "const float*, float*)");
const char* const kInternalContextFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetInternalContext", "trxResult trxAudio_GetInternalContext(trxAudioContext, void**)");
const char* const kCreateStreamFn = TRXA_FUNCTION_TEXT(
    "trxAudio_CreateAmbisonicStream",
    "trxResult trxAudio_CreateAmbisonicStream(trxAudioContext, int, int, trxAudioAmbisonicFormat, "
    "int, trxAudioAmbisonicStream_**)");
const char* const kResetStreamFn = TRXA_FUNCTION_TEXT(
    "trxAudio_ResetAmbisonicStream", "trxResult trxAudio_ResetAmbisonicStream(trxAudioAmbisonicStream)");
const char* const kDestroyStreamFn = TRXA_FUNCTION_TEXT(
    "trxAudio_DestroyAmbisonicStream", "trxResult trxAudio_DestroyAmbisonicStream(trxAudioAmbisonicStream)");
const char* const kProcessStreamFn =
    TRXA_FUNCTION_TEXT("trxAudio_ProcessAmbisonicStreamInterleaved",
                       "trxResult trxAudio_ProcessAmbisonicStreamInterleaved(trxAudioContext, "
                       "trxAudioAmbisonicStream, const float*, float*, int)");
const char* const kSetOrientationFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SetAmbisonicOrientation",
    "trxResult trxAudio_SetAmbisonicOrientation(trxAudioAmbisonicStream, float, float, float, "
    "float, float, float)");
const char* const kGetOrientationFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetAmbisonicOrientation",
    "trxResult trxAudio_GetAmbisonicOrientation(trxAudioAmbisonicStream, float*, float*, float*, "
    "float*, float*, float*)");
const char* const kSetLayoutFn = TRXA_FUNCTION_TEXT(
    "trxAudio_SetAmbisonicSpeakerLayout",
    "trxResult trxAudio_SetAmbisonicSpeakerLayout(trxAudioAmbisonicStream, trxAudioAmbisonicSpeakerLayout)");
const char* const kGetLayoutFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetAmbisonicSpeakerLayout",
    "trxResult trxAudio_GetAmbisonicSpeakerLayout(trxAudioAmbisonicStream, trxAudioAmbisonicSpeakerLayout*)");
const char* const kSpeakerCountFn =
    TRXA_FUNCTION_TEXT("trxAudio_GetAmbisonicSpeakerCount",
                       "trxResult trxAudio_GetAmbisonicSpeakerCount(trxAudioAmbisonicStream, int*)");
const char* const kSpeakerPositionFn = TRXA_FUNCTION_TEXT(
    "trxAudio_GetAmbisonicSpeakerPosition",
    "trxResult trxAudio_GetAmbisonicSpeakerPosition(trxAudioAmbisonicStream, int, float*, float*, float*)");
const char* const kMonoToAmbisonicFn = TRXA_FUNCTION_TEXT(
    "trxAudio_MonoToAmbisonic", "trxResult trxAudio_MonoToAmbisonic(const float*, float, float, float, "
                                "trxAudioAmbisonicFormat, int, float*, int)");

TrxHQ::SpectrumAnalyzer* analyzerOf(trxAudioSpectrumAnalyzer handle) {
    // Unchecked cast: the handle must be one returned by trxAudio_CreateSpectrumAnalyzer and not
    // yet destroyed.
    return static_cast<TrxHQ::SpectrumAnalyzer*>(handle);
}

bool orderSupported(int order) {
    // Only first and second order are accepted, both for streams and for mono encoding.
    return order == 1 || order == 2;
}

// Tested as unsigned, so that a negative value is out of range as well.
bool formatKnown(const trxAudioAmbisonicFormat& format) {
    // AmbiX is the highest accepted value; for example -1 becomes 4294967295 and fails the test.
    return static_cast<uint32_t>(trxaRawValue(format)) <= trxAudioAmbisonicFormat_AmbiX;
}

// The stream keeps its layout as the enumeration, which cannot hold every
// value a caller may pass; the layouts and Mono cover every decoding.
bool layoutKnown(const trxAudioAmbisonicSpeakerLayout& layout) {
    // The range check runs before setSpeakerLayout, so an out-of-range integer never reaches the
    // stream.
    const int32_t value = trxaRawValue(layout);
    return value >= trxAudioAmbisonicSpeakerLayout_Mono &&
           value <= trxAudioAmbisonicSpeakerLayout_20PointElectron;
}

TrxHQ_AmbisonicFormat engineFormat(trxAudioAmbisonicFormat format) {
    // Every known format other than AmbiX maps to FuMa.
    return format == trxAudioAmbisonicFormat_AmbiX ? TrxHQ_AmbisonicFormat_AmbiX : TrxHQ_AmbisonicFormat_FuMa;
}

bool streamReady(trxAudioAmbisonicStream stream) {
    // A null handle, or one whose engine stream is null, is refused; destroying needs only a
    // non-null handle.
    return stream != nullptr && stream->AAStream != nullptr;
}

// Deleting a null member does nothing, so a stream whose construction stopped part way can be
// passed here as well.
void destroyStream(trxAudioAmbisonicStream_* stream) {
    delete stream->AAStream;
    delete[] stream->AAOutBufferLeft;
    delete[] stream->AAOutBufferRight;
    delete stream;
}

// Lets unique_ptr free a half-built stream through destroyStream if a later allocation throws.
struct StreamDeleter {
    void operator()(trxAudioAmbisonicStream_* stream) const { destroyStream(stream); }
};

// The two renderings that bracket the look direction and how far it lies
// from the first towards the second.
struct QuadSegment {
    // Index into the four renderings (0 forward, 1 right, 2 back, 3 left) of the one the fade
    // starts from.
    int from;
    // Angle in radians at which the fade is entirely on `from`.
    float base;
};

// Look angle clockwise from the front (-z) seen from above, in [0, 2 pi].
float lookAngle(float x, float z) {
    // With x = 0, z = -1 this gives 0 (front); with x = 1, z = 0 it gives pi/2 (right).
    float angle = std::atan2(x, -z);
    // Negative results come from the left half: x = -1, z = 0 gives -pi/2, which becomes 3pi/2.
    if (angle < 0.0f) {
        angle += kFullTurn;
    }
    return angle;
}

// Quarter index by truncation; the last quarter also takes a full turn.
QuadSegment quadSegment(float angle) {
    // Example: an angle of 2.0 gives 1.27 quarters, so {1, pi/2}. An angle of exactly 2 pi gives 4
    // quarters, which also lands on {3, 3pi/2} and yields a fade factor of 1.
    const float quarters = angle / kQuarterTurn;
    if (quarters >= 3.0f) {
        return {3, kThreeQuarterTurns};
    }
    if (quarters >= 2.0f) {
        return {2, 2.0f * kQuarterTurn};
    }
    if (quarters >= 1.0f) {
        return {1, kQuarterTurn};
    }
    return {0, 0.0f};
}

} // namespace

extern "C" {

TRX_EXPORT trxResult trxAudio_CreateSpectrumAnalyzer(int ChannelCount, int WindowLength, int Overlap,
                                                     trxAudioSpectrumAnalyzer* pSpectrumAnalyzer) {
    return trxaBoundary([&]() -> trxResult {
        // The analyzer's own test also refuses an overlap of a whole window
        // (its hop would be zero frames) and lengths its FFT cannot transform.
        if (WindowLength <= 0 || ChannelCount <= 0 || Overlap < 0 || Overlap > WindowLength ||
            pSpectrumAnalyzer == nullptr ||
            !TrxHQ::SpectrumAnalyzer::isValidConfiguration(ChannelCount, WindowLength, Overlap)) {
            return trxaInvalidParameter(kCreateAnalyzerFn);
        }
        *pSpectrumAnalyzer = new TrxHQ::SpectrumAnalyzer(ChannelCount, WindowLength, Overlap);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_DestroySpectrumAnalyzer(trxAudioSpectrumAnalyzer SpectrumAnalyzer) {
    return trxaBoundary([&]() -> trxResult {
        if (SpectrumAnalyzer == nullptr) {
            return trxaInvalidParameter(kDestroyAnalyzerFn);
        }
        // The handle dangles afterwards; any further call with it is undefined.
        delete analyzerOf(SpectrumAnalyzer);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_ResetSpectrumAnalyzer(trxAudioSpectrumAnalyzer SpectrumAnalyzer) {
    return trxaBoundary([&]() -> trxResult {
        if (SpectrumAnalyzer == nullptr) {
            return trxaInvalidParameter(kResetAnalyzerFn);
        }
        analyzerOf(SpectrumAnalyzer)->reset();
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerProcessBufferInterleaved(
    trxAudioSpectrumAnalyzer SpectrumAnalyzer, const float* Buffer, int LengthFrames) {
    return trxaBoundary([&]() -> trxResult {
        // The buffer's size is not checked here; processBuffer reads LengthFrames frames from it.
        if (trxaAnyNull({SpectrumAnalyzer, Buffer}) || LengthFrames <= 0) {
            return trxaInvalidParameter(kAnalyzerProcessFn);
        }
        analyzerOf(SpectrumAnalyzer)->processBuffer(Buffer, LengthFrames);
        return 0;
    });
}

TRX_EXPORT trxResult
trxAudio_SpectrumAnalyzerGetSpectrumInterleaved(trxAudioSpectrumAnalyzer SpectrumAnalyzer, float* Spectrum) {
    return trxaBoundary([&]() -> trxResult {
        if (trxaAnyNull({SpectrumAnalyzer, Spectrum})) {
            return trxaInvalidParameter(kAnalyzerSpectrumFn);
        }
        // Spectrum must be sized by the caller for the analyzer's channels and window; nothing is
        // checked here.
        analyzerOf(SpectrumAnalyzer)->getSpectrumMultiChannel(Spectrum);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerCalculateAmbisonicCoefficients(
    trxAudioSpectrumAnalyzer SpectrumAnalyzer, float DirectionX, float DirectionY, float DirectionZ,
    float* Coefs) {
    return trxaBoundary([&]() -> trxResult {
        // The coefficients written here are meant to be passed to
        // trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic afterwards.
        if (trxaAnyNull({Coefs, SpectrumAnalyzer})) {
            return trxaInvalidParameter(kAnalyzerCoefsFn);
        }
        analyzerOf(SpectrumAnalyzer)
            ->calculateAmbisonicCoefficients({DirectionX, DirectionY, DirectionZ}, Coefs);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SpectrumAnalyzerGetSpectrumAmbisonic(trxAudioSpectrumAnalyzer SpectrumAnalyzer,
                                                                   const float* Coefs, float* Spectrum) {
    return trxaBoundary([&]() -> trxResult {
        if (trxaAnyNull({SpectrumAnalyzer, Spectrum, Coefs})) {
            return trxaInvalidParameter(kAnalyzerAmbisonicFn);
        }
        analyzerOf(SpectrumAnalyzer)->getSpectrumAmbisonic(Coefs, Spectrum);
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetInternalContext(trxAudioContext Context, void** InternalContext) {
    return trxaBoundary([&]() -> trxResult {
        // A context without its internal state is refused rather than returning a null pointer.
        if (trxaAnyNull({Context, InternalContext}) || Context->ZHQState == nullptr) {
            return trxaInvalidParameter(kInternalContextFn);
        }
        *InternalContext = Context->ZHQState->trevix_hq_context;
        return 0;
    });
}

// Each input holds NumSamples interleaved stereo frames rendered for a
// listener facing forward, right, back and left; Dst gets the cross-fade of
// the two that bracket the look direction's azimuth.
TRX_EXPORT trxResult trxAudio_ProcessQuadBinaural(const float* ForwardLR, const float* RightLR,
                                                  const float* BackLR, const float* LeftLR,
                                                  float LookDirectionX, float /*LookDirectionY*/,
                                                  float LookDirectionZ, int NumSamples, float* Dst) {
    // Runs outside trxaBoundary and returns the error code directly, without naming the function.
    if (trxaAnyNull({ForwardLR, RightLR, BackLR, LeftLR, Dst})) {
        return trxError_AudioInvalidParam;
    }
    // Clockwise order from the front, matching lookAngle; the (from + 1) % 4 below wraps left back
    // to forward.
    const float* const quarters[4] = {ForwardLR, RightLR, BackLR, LeftLR};
    const float angle = lookAngle(LookDirectionX, LookDirectionZ);
    const QuadSegment segment = quadSegment(angle);
    const float* from = quarters[segment.from];
    const float* to = quarters[(segment.from + 1) % 4];
    // Fraction of a quarter turn past `base`, in [0, 1]; for an angle of 2.0 it is (2.0 - 1.5708)
    // / 1.5708, about 0.27.
    const float t = (angle - segment.base) / kQuarterTurn;
    // Two floats per stereo frame; a zero or negative NumSamples writes nothing.
    const size_t count = NumSamples > 0 ? 2 * static_cast<size_t>(NumSamples) : 0;
    for (size_t i = 0; i < count; ++i) {
        // Linear cross-fade: at t = 0.27 the output is 73 percent of `from` and 27 percent of
        // `to`.
        Dst[i] = t * to[i] + (1.0f - t) * from[i];
    }
    return 0;
}

// The sample rate is accepted but not used.
TRX_EXPORT trxResult trxAudio_CreateAmbisonicStream(trxAudioContext Context, int /*SampleRate*/,
                                                    int AudioBufferLength, trxAudioAmbisonicFormat format,
                                                    int order, trxAudioAmbisonicStream* pAmbisonicStream) {
    return trxaBoundary([&]() -> trxResult {
        // Orders other than 1 and 2, unknown formats and empty buffers are refused before anything
        // is allocated.
        if (!trxaContextReady(Context) || !orderSupported(order) || pAmbisonicStream == nullptr ||
            !formatKnown(format) || AudioBufferLength < 1) {
            return trxaInvalidParameter(kCreateStreamFn);
        }
        // All members start null, so the deleter can free the stream whatever step throws below.
        std::unique_ptr<trxAudioAmbisonicStream_, StreamDeleter> stream(
            new trxAudioAmbisonicStream_{nullptr, nullptr, nullptr});
        // Each ear's buffer holds AudioBufferLength floats, one per frame; processing refuses
        // larger blocks for this reason.
        stream->AAOutBufferLeft = new float[AudioBufferLength];
        stream->AAOutBufferRight = new float[AudioBufferLength];
        // The engine stream is tied to the context's internal state and made for the same block
        // length as the buffers.
        stream->AAStream = new TrxHQ::AmbisonicStream(Context->ZHQState->trevix_hq_context, AudioBufferLength,
                                                      order, engineFormat(format));
        *pAmbisonicStream = stream.release();
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_ResetAmbisonicStream(trxAudioAmbisonicStream AmbisonicStream) {
    return trxaBoundary([&]() -> trxResult {
        if (!streamReady(AmbisonicStream)) {
            return trxaInvalidParameter(kResetStreamFn);
        }
        AmbisonicStream->AAStream->reset();
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_DestroyAmbisonicStream(trxAudioAmbisonicStream AmbisonicStream) {
    return trxaBoundary([&]() -> trxResult {
        // Unlike the other stream calls, a stream with a null engine stream is still freed.
        if (AmbisonicStream == nullptr) {
            return trxaInvalidParameter(kDestroyStreamFn);
        }
        destroyStream(AmbisonicStream);
        return 0;
    });
}

// The stream's outputs and scratch hold one block of the length it was made
// for; longer blocks are refused.
TRX_EXPORT trxResult trxAudio_ProcessAmbisonicStreamInterleaved(trxAudioContext Context,
                                                                trxAudioAmbisonicStream AmbisonicStream,
                                                                const float* Src, float* Dst,
                                                                int NumSamples) {
    return trxaBoundary([&]() -> trxResult {
        // A block of zero frames passes the checks and copies nothing back.
        if (trxaAnyNull({Dst, Src, Context}) || !streamReady(AmbisonicStream) || NumSamples < 0 ||
            NumSamples > AmbisonicStream->AAStream->bufferLength()) {
            return trxaInvalidParameter(kProcessStreamFn);
        }
        trxAudioAmbisonicStream_& stream = *AmbisonicStream;
        // The decoding time counts into the profiler's load figure.
        Context->Profiler->BeginScopeTrace();
        {
            // The stream reads the listener, the current data set and the head
            // model, which the game thread writes under this lock.
            trxAudioContextLock lock(Context->ACLock);
            // Decodes into the stream's per-ear buffers, which are then interleaved outside the
            // lock.
            stream.AAStream->process(Src, stream.AAOutBufferLeft, stream.AAOutBufferRight, NumSamples);
        }
        // Left samples go to even indices and right samples to odd ones, so Dst must hold 2 *
        // NumSamples floats.
        for (size_t i = 0; i < static_cast<size_t>(NumSamples); ++i) {
            Dst[2 * i] = stream.AAOutBufferLeft[i];
            Dst[2 * i + 1] = stream.AAOutBufferRight[i];
        }
        Context->Profiler->EndScopeTrace();
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetAmbisonicOrientation(trxAudioAmbisonicStream AmbisonicStream,
                                                      float LookDirectionX, float LookDirectionY,
                                                      float LookDirectionZ, float UpDirectionX,
                                                      float UpDirectionY, float UpDirectionZ) {
    return trxaBoundary([&]() -> trxResult {
        if (!streamReady(AmbisonicStream)) {
            return trxaInvalidParameter(kSetOrientationFn);
        }
        // The z components are negated to turn the interface frame (front = -z) into the engine
        // frame; GetAmbisonicOrientation negates them back, so set and get round-trip.
        AmbisonicStream->AAStream->setOrientation({LookDirectionX, LookDirectionY, -LookDirectionZ},
                                                  {UpDirectionX, UpDirectionY, -UpDirectionZ});
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAmbisonicOrientation(trxAudioAmbisonicStream AmbisonicStream,
                                                      float* pLookDirectionX, float* pLookDirectionY,
                                                      float* pLookDirectionZ, float* pUpDirectionX,
                                                      float* pUpDirectionY, float* pUpDirectionZ) {
    return trxaBoundary([&]() -> trxResult {
        if (!streamReady(AmbisonicStream) || trxaAnyNull({pLookDirectionX, pLookDirectionY, pLookDirectionZ,
                                                          pUpDirectionX, pUpDirectionY, pUpDirectionZ})) {
            return trxaInvalidParameter(kGetOrientationFn);
        }
        TRX::Vector3f look, up;
        // The engine returns vectors in its own frame; z is negated below on the way out.
        AmbisonicStream->AAStream->getOrientation(&look, &up);
        *pLookDirectionX = look.x;
        *pLookDirectionY = look.y;
        *pLookDirectionZ = -look.z;
        *pUpDirectionX = up.x;
        *pUpDirectionY = up.y;
        *pUpDirectionZ = -up.z;
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_SetAmbisonicSpeakerLayout(trxAudioAmbisonicStream AmbisonicStream,
                                                        trxAudioAmbisonicSpeakerLayout Layout) {
    return trxaBoundary([&]() -> trxResult {
        // setSpeakerLayout is reached only for a ready stream and an in-range layout; its own
        // refusal is reported the same way.
        if (!streamReady(AmbisonicStream) || !layoutKnown(Layout) ||
            !AmbisonicStream->AAStream->setSpeakerLayout(Layout)) {
            return trxaInvalidParameter(kSetLayoutFn);
        }
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerLayout(trxAudioAmbisonicStream AmbisonicStream,
                                                        trxAudioAmbisonicSpeakerLayout* Layout) {
    return trxaBoundary([&]() -> trxResult {
        if (Layout == nullptr || !streamReady(AmbisonicStream)) {
            return trxaInvalidParameter(kGetLayoutFn);
        }
        *Layout = AmbisonicStream->AAStream->speakerLayout();
        return 0;
    });
}

TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerCount(trxAudioAmbisonicStream AmbisonicStream, int* Count) {
    return trxaBoundary([&]() -> trxResult {
        // Speaker indices for trxAudio_GetAmbisonicSpeakerPosition are checked by the stream, not
        // against this count.
        if (!streamReady(AmbisonicStream) || Count == nullptr) {
            return trxaInvalidParameter(kSpeakerCountFn);
        }
        *Count = AmbisonicStream->AAStream->speakerCount();
        return 0;
    });
}

// Engine frame (front = +z): the speaker's point turned by the stream's orientation.
TRX_EXPORT trxResult trxAudio_GetAmbisonicSpeakerPosition(trxAudioAmbisonicStream AmbisonicStream,
                                                          int SpeakerIndex, float* PositionX,
                                                          float* PositionY, float* PositionZ) {
    return trxaBoundary([&]() -> trxResult {
        // Written by getSpeakerPosition inside the condition; the outputs are set only if that
        // call succeeds.
        TRX::Vector3f position;
        if (!streamReady(AmbisonicStream) || trxaAnyNull({PositionX, PositionY, PositionZ}) ||
            !AmbisonicStream->AAStream->getSpeakerPosition(SpeakerIndex, &position)) {
            return trxaInvalidParameter(kSpeakerPositionFn);
        }
        *PositionX = position.x;
        *PositionY = position.y;
        *PositionZ = position.z;
        return 0;
    });
}

// The direction is in the interface frame (front = -z) and passed on as it is.
TRX_EXPORT trxResult trxAudio_MonoToAmbisonic(const float* InMono, float DirectionX, float DirectionY,
                                              float DirectionZ, trxAudioAmbisonicFormat Format,
                                              int AmbisonicOrder, float* OutAmbisonic, int NumSamples) {
    return trxaBoundary([&]() -> trxResult {
        // Needs no context or stream; only the arguments are checked before encoding.
        if (trxaAnyNull({OutAmbisonic, InMono}) || !orderSupported(AmbisonicOrder) || !formatKnown(Format) ||
            NumSamples <= 0) {
            return trxaInvalidParameter(kMonoToAmbisonicFn);
        }
        // The static encoder writes NumSamples samples for the given format and order into
        // OutAmbisonic, whose size is not checked here.
        TrxHQ::AmbisonicStream::monoToAmbisonic(InMono, {DirectionX, DirectionY, DirectionZ},
                                                engineFormat(Format), AmbisonicOrder, OutAmbisonic,
                                                NumSamples);
        return 0;
    });
}

} // extern "C"
