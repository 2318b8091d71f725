// clock.cpp - the steady clock that InstanceOptions::call_timed reads around each call.

#include "sehost/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace sehost {

#ifdef _WIN32
uint64_t SteadyTicks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

uint64_t SteadyTicksPerSecond() {
    LARGE_INTEGER rate;
    QueryPerformanceFrequency(&rate);
    return uint64_t(rate.QuadPart);
}
#else
uint64_t SteadyTicks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become one nanosecond count: 2 s and 5 ns give 2000000005. The cast
    // comes before the multiplication so that the product is formed in 64 bits even where tv_sec
    // is narrower.
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t SteadyTicksPerSecond() { return 1000000000u; }
#endif

}  // namespace sehost
