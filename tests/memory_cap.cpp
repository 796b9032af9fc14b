// Linked into the fuzz targets that run operations, and into the tests of
// running out of memory: an allocation above the cap fails with
// std::bad_alloc, as it would on a machine with little memory. Without it a
// table that asks for a grid of a billion points would stop the fuzzer on its
// memory limit (AddressSanitizer's operator new never throws), where the
// program itself reports "out of memory" and goes on.
// Replacing the global operators costs the sanitizer its check that new and
// delete are paired; the aligned forms are left to it.

#include "tests/memory_cap.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

#ifdef TABFUNC_MEMORY_CAP
constexpr std::size_t initial_cap = TABFUNC_MEMORY_CAP;
#else
constexpr std::size_t initial_cap = std::numeric_limits<std::size_t>::max();
#endif

// Constant-initialised, so it holds before any allocation of the program.
std::atomic<std::size_t> largest_allocation{initial_cap};
std::atomic<bool> throws_length_error{false};

[[noreturn]] void fail() {
  if (throws_length_error.load(std::memory_order_relaxed)) {
    throw std::length_error("above the memory cap");
  }
  throw std::bad_alloc();
}

void* allocate(std::size_t size) noexcept {
  if (size > largest_allocation.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

std::size_t set_memory_cap(std::size_t largest) {
  return largest_allocation.exchange(largest, std::memory_order_relaxed);
}

bool set_memory_cap_throws_length_error(bool length_error) {
  return throws_length_error.exchange(length_error, std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) fail();
  return block;
}

void* operator new[](std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) fail();
  return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
