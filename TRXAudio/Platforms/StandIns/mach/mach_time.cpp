#include "mach/mach_time.h"

#include <ctime>

// Ticks are nanoseconds of the monotonic clock, as on x86 Macs.
extern "C" uint64_t mach_absolute_time() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

extern "C" int mach_timebase_info(mach_timebase_info_t info) {
    info->numer = 1;
    info->denom = 1;
    return 0;
}
