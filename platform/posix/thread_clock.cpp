/*
 * Reads the calling thread's processor clock as seconds, or gives -1 where it is missing or fails.
 */
#include "platform/thread_clock.h"

#include <time.h>

double thread_processor_seconds() {
#ifdef CLOCK_THREAD_CPUTIME_ID
  timespec now{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) {
    return static_cast<double>(now.tv_sec) +
           static_cast<double>(now.tv_nsec) * 1e-9;
  }
#endif
  return -1;
}
