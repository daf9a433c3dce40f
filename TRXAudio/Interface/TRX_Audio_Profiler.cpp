/*
 * Forwards the profiler switches and the sound counts to the context's profiler. Every call goes
 * through withProfiler, which refuses a null context or profiler and catches any exception. Two of
 * the entries have C linkage and two have C++ linkage.
 */
#include "TRXAudio_Profiler.h"
#include "TRX_Audio.h"
#include "TRX_Audio_Context.h"

// The profiler switches reach the profiler without the context lock: it
// guards itself, and the game may switch it from any thread.

namespace {

// Unlike the other guards, this does not test ACSources, returns trxError_AudioUnknown rather than
// the invalid-parameter code, and logs nothing.
template <typename Call> trxResult withProfiler(trxAudioContext Context, Call&& call) {
    return trxaBoundary([&]() -> trxResult {
        if (!Context || !Context->Profiler) {
            return trxError_AudioUnknown;
        }
        return call(*Context->Profiler);
    });
}

} // namespace

extern "C" {

TRX_EXPORT trxResult trxAudio_SetProfilerEnabled(trxAudioContext Context, int Enabled) {
    return withProfiler(Context, [&](AudioProfiler& profiler) { return profiler.SetEnabled(Enabled); });
}

TRX_EXPORT trxResult trxAudio_SetProfilerPort(trxAudioContext Context, int portNumber) {
    return withProfiler(Context, [&](AudioProfiler& profiler) { return profiler.SetPort(portNumber); });
}

} // extern "C"

// Declared outside the extern "C" block, so this entry and the next have C++ linkage.
TRX_EXPORT trxResult trxAudioProfilerSetNumSpatializedSounds(trxAudioContext Context, int numSounds) {
    return withProfiler(Context,
                        [&](AudioProfiler& profiler) { return profiler.SetNumSpatializedSounds(numSounds); });
}

TRX_EXPORT trxResult trxAudioProfilerSetNumAmbisonicSounds(trxAudioContext Context, int numSounds) {
    return withProfiler(Context,
                        [&](AudioProfiler& profiler) { return profiler.SetNumAmbisonicSounds(numSounds); });
}
