#ifndef TABFUNC_THREADS_THREAD_TIME_H_
#define TABFUNC_THREADS_THREAD_TIME_H_

#include "platform/thread_clock.h"

/// The processor time the calling thread has run, in seconds, for the rooms
/// above that name no platform header: negative where the system keeps none
/// fine enough (platform/thread_clock.h).
inline double thread_run_seconds() { return thread_processor_seconds(); }

#endif  // TABFUNC_THREADS_THREAD_TIME_H_
