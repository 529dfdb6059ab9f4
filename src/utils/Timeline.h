// Start-up timing: with FOLVANE_TIMELINE set in the environment, each step
// prints the milliseconds since the process started to standard error, so a
// slow start can be read off and tests can wait for a step.
//
// Threading: any thread; lines are written whole.
#pragma once

void TimelineMark(const char* step);
