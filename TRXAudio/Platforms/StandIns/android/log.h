#pragma once

// Stand-in for the Android log library on machines without it.
#include <cstdarg>

#define ANDROID_LOG_INFO 4

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);

// Test hook: while set, every line goes to the sink instead of standard error.
using AndroidLogSink = void (*)(int prio, const char* tag, const char* text);
void androidLogStandIn_SetSink(AndroidLogSink sink);
