#pragma once

// Stand-in for the macOS absolute-time clock on machines without it.
#include <cstdint>

struct mach_timebase_info_data_t {
    uint32_t numer;
    uint32_t denom;
};
using mach_timebase_info_t = mach_timebase_info_data_t*;

extern "C" uint64_t mach_absolute_time();
extern "C" int mach_timebase_info(mach_timebase_info_t info);
