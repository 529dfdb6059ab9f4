#include "utils/Timeline.h"

#include <chrono>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since the process started, from the kernel's start time, so
// the time before main (loading shared libraries) counts too.
double MsSinceProcessStart() {
    static const double startMs = [] {
        // A caller that wants sub-tick precision passes its own start, in
        // CLOCK_BOOTTIME milliseconds taken just before starting us.
        if (const char* t0 = getenv("FOLVANE_TIMELINE_T0")) {
            double v = strtod(t0, nullptr);
            if (v > 0) return v;
        }
        double ms = 0;
        FILE* f = fopen("/proc/self/stat", "r");
        if (f) {
            // Field 22 is the start time in clock ticks since boot; the
            // command name (field 2) may hold spaces, so skip past its ')'.
            char buf[1024];
            size_t n = fread(buf, 1, sizeof(buf) - 1, f);
            fclose(f);
            buf[n] = 0;
            char* p = buf;
            for (char* q = buf; *q; q++) {
                if (*q == ')') p = q + 1;
            }
            unsigned long long ticks = 0;
            int field = 2;
            for (char* tok = strtok(p, " "); tok; tok = strtok(nullptr, " ")) {
                if (++field == 22) {
                    ticks = strtoull(tok, nullptr, 10);
                    break;
                }
            }
            ms = ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
        }
        return ms;
    }();
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    double nowMs = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
    return startMs > 0 ? nowMs - startMs : 0;
}

}  // namespace

bool TimelineEnabled() {
    static const bool enabled = getenv("FOLVANE_TIMELINE") != nullptr;
    return enabled;
}

void TimelineMark(const char* step) {
    if (!TimelineEnabled()) {
        return;
    }
    fprintf(stderr, "timeline: %8.1f ms %s\n", MsSinceProcessStart(), step);
    fflush(stderr);
}

void TimelineMarkf(const char* fmt, ...) {
    if (!TimelineEnabled()) {
        return;
    }
    char step[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(step, sizeof(step), fmt, args);
    va_end(args);
    TimelineMark(step);
}

bool TimelineFirst(const char* key, int times) {
    if (!TimelineEnabled()) {
        return false;
    }
    static std::mutex access;
    static std::map<std::string, int> counts;
    std::lock_guard lock(access);
    return ++counts[key] <= times;
}
