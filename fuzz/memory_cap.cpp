// Linked into the fuzz targets that run operations: an allocation above a
// fixed size fails with std::bad_alloc, as it would on a machine with little
// memory. Without it a table that asks for a grid of a billion points would
// stop the fuzzer on its memory limit (AddressSanitizer's operator new never
// throws), where the program itself reports "out of memory" and goes on.
// Replacing the global operators costs the sanitizer its check that new and
// delete are paired; the aligned forms are left to it.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t largest_allocation = std::size_t{32} << 20;

void* allocate(std::size_t size) noexcept {
  if (size > largest_allocation) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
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
