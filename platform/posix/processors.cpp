#include "platform/processors.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

unsigned processors_available() {
  unsigned count = std::thread::hardware_concurrency();
#ifdef __linux__
  // taskset and container limits bind the process to fewer processors than
  // the machine has; threads beyond them only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int bound = CPU_COUNT(&set);
    if (bound > 0 && (count == 0 || static_cast<unsigned>(bound) < count)) {
      count = static_cast<unsigned>(bound);
    }
  }
#endif
  return std::max(count, 1U);
}
