#ifndef TABFUNC_PLATFORM_THREAD_CLOCK_H_
#define TABFUNC_PLATFORM_THREAD_CLOCK_H_

/// The processor time the calling thread has run, in seconds from any fixed
/// start; negative where the system keeps none fine enough to time a few
/// milliseconds. A thread that is stopped, or waits for a processor that
/// another process holds, adds nothing to it.
double thread_processor_seconds();

#endif  // TABFUNC_PLATFORM_THREAD_CLOCK_H_
