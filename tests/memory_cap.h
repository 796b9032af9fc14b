#ifndef TABFUNC_TESTS_MEMORY_CAP_H_
#define TABFUNC_TESTS_MEMORY_CAP_H_

#include <cstddef>

/// Sets the largest single allocation that the global operator new grants
/// in a program linked with memory_cap.cpp; a larger one fails with
/// std::bad_alloc. Returns the cap it replaces. The cap starts at
/// TABFUNC_MEMORY_CAP bytes when that is defined, and unlimited otherwise.
std::size_t set_memory_cap(std::size_t largest);

/// Whether an allocation above the cap fails with std::length_error instead,
/// as a vector's size limit does before any allocation where size_t has 32
/// bits. Returns the setting it replaces.
bool set_memory_cap_throws_length_error(bool length_error);

/// Holds a cap for as long as it lives.
class memory_cap {
 public:
  explicit memory_cap(std::size_t largest)
      : previous_(set_memory_cap(largest)) {}
  ~memory_cap() { set_memory_cap(previous_); }
  memory_cap(const memory_cap&) = delete;
  memory_cap& operator=(const memory_cap&) = delete;

 private:
  std::size_t previous_;
};

#endif  // TABFUNC_TESTS_MEMORY_CAP_H_
