/* The interface header as a C99 caller sees it, built with pedantic warnings
   as errors, and a few calls linked against the library: one block of one
   source rendered, the shared reverberation mixed, a refusal returned. */

#include "TRX_Audio.h"

#include <stdio.h>

/* The same length sets the context's buffer length and the size of every buffer allocated in main,
   so each buffer holds exactly one configured block. */
enum { kBlock = 256 };

/* Returns 1 on a mismatch and 0 otherwise, so callers can add the results straight into a failure
   count; both codes are printed as ints so an unexpected refusal can be read from stderr. */
static int check(const char* what, trxResult got, trxResult expected) {
    if (got != expected) {
        fprintf(stderr, "%s returned %d, expected %d\n", what, (int)got, (int)expected);
        return 1;
    }
    return 0;
}

static int renderOneBlock(trxAudioContext context, float* src, float* left, float* right) {
    uint32_t status = 0;
    int failures = 0;
    int i;
    for (i = 0; i < kBlock; ++i) {
        /* A square wave with a 32-sample period: samples 0 to 15 are +0.5 and 16 to 31 are -0.5,
           so the block is never silent and the source is expected to report Working. */
        src[i] = (i % 32) < 16 ? 0.5f : -0.5f;
    }
    failures +=
        check("trxAudio_SetAudioSourcePos", trxAudio_SetAudioSourcePos(context, 0, 1.0f, 0.0f, -1.0f), 0);
    failures += check("trxAudio_Enable", trxAudio_Enable(context, trxAudioEnable_LateReverberation, 1), 0);
    failures += check("trxAudio_SpatializeMonoSourceLR",
                      trxAudio_SpatializeMonoSourceLR(context, 0, 0, &status, left, right, src), 0);
    if (status != trxAudioSpatializationStatus_Working) {
        fprintf(stderr, "status %u after a block with input\n", (unsigned)status);
        ++failures;
    }
    status = 0;
    failures += check("trxAudio_MixInSharedReverbLR",
                      trxAudio_MixInSharedReverbLR(context, 0, &status, left, right), 0);
    /* The context was created with room for one source, so index 1 is one past the last valid
       index; the call must return trxError_AudioInvalidParam. */
    failures += check("an index out of range",
                      trxAudio_SpatializeMonoSourceLR(context, 1, 0, &status, left, right, src),
                      trxError_AudioInvalidParam);
    return failures;
}

int main(void) {
    trxAudioContextConfiguration config;
    trxAudioContext context = NULL;
    float* src = trxAudio_AllocSamples(kBlock);
    float* left = trxAudio_AllocSamples(kBlock);
    float* right = trxAudio_AllocSamples(kBlock);
    int failures = 0;

    /* acc_Size carries the structure's own size, as the fixture's config helper does. */
    config.acc_Size = (uint32_t)sizeof config;
    config.acc_MaxNumSources = 1;
    config.acc_SampleRate = 48000;
    config.acc_BufferLength = kBlock;
    failures += check("trxAudio_CreateContext", trxAudio_CreateContext(&context, &config), 0);
    /* Rendering is skipped if creation or any allocation failed; a creation failure has already
       been counted, and the cleanup calls below run in every case. */
    if (context != NULL && src != NULL && left != NULL && right != NULL) {
        failures += renderOneBlock(context, src, left, right);
    }
    trxAudio_DestroyContext(context);
    trxAudio_FreeSamples(src);
    trxAudio_FreeSamples(left);
    trxAudio_FreeSamples(right);
    /* The exit status is nonzero if any check failed, so a test runner can judge the program by
       its exit code alone. */
    return failures == 0 ? 0 : 1;
}
