/*
 * Formats each Android log call into a 1024-byte line and hands it to the test sink when one is
 * set, otherwise to standard error.
 */
#include "android/log.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<AndroidLogSink> gSink{nullptr};
}

void androidLogStandIn_SetSink(AndroidLogSink sink) {
    gSink.store(sink);
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    char text[1024];
    int written = std::vsnprintf(text, sizeof text, fmt, ap);
    if (AndroidLogSink sink = gSink.load()) {
        sink(prio, tag, text);
    } else {
        std::fprintf(stderr, "%d %s: %s\n", prio, tag, text);
    }
    return written;
}
