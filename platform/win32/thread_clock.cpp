#include "platform/thread_clock.h"

// GetThreadTimes counts a thread's time at the clock's ticks, 15.6 ms
// apart, coarser than the windows it would time: none is given, and the
// callers take the wall clock alone.
double thread_processor_seconds() { return -1; }
