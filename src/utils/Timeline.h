// Start-up timing: with FOLVANE_TIMELINE set in the environment, each step
// prints the milliseconds since the process started to standard error, so a
// slow start can be read off and tests can wait for a step.
//
// Threading: any thread; lines are written whole.
#pragma once

bool TimelineEnabled();
void TimelineMark(const char* step);
// A step with details, printf-style.
void TimelineMarkf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Only the first `times` calls with the same `key` print (the first tiles,
// the first paint), so steps repeated while the program runs stay quiet.
bool TimelineFirst(const char* key, int times = 1);
