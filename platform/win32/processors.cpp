/*
 * Counts processors, giving 1 where hardware_concurrency returns 0 for unknown.
 */
#include "platform/processors.h"

#include <algorithm>
#include <thread>

unsigned processors_available() {
  return std::max(std::thread::hardware_concurrency(), 1U);
}
