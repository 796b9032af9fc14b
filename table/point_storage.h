#ifndef TABFUNC_TABLE_POINT_STORAGE_H_
#define TABFUNC_TABLE_POINT_STORAGE_H_

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/huge_pages.h"

/// The allocator of a table's points. Its storage comes from operator new,
/// and an element made without a value is left unset: a table is filled by
/// the code that sizes it, often on many threads, and zeroing it first would
/// touch every page on one.
template <typename T>
class point_allocator {
 public:
  using value_type = T;

  point_allocator() = default;
  template <typename U>
  point_allocator(const point_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }

  void deallocate(T* block, std::size_t) noexcept { ::operator delete(block); }

  template <typename U>
  void construct(U* place) noexcept(
      std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
  }

  friend bool operator==(const point_allocator&, const point_allocator&) {
    return true;
  }
  friend bool operator!=(const point_allocator&, const point_allocator&) {
    return false;
  }
};

/// Asks for huge pages under the whole capacity of `points`, when it is
/// large and before any of it is touched: only for storage that the pool's
/// workers fill, as they share the faults and their wait. On one thread the
/// advice does not pay: where the system compacts memory at fault time for
/// advised memory (defrag "madvise", the usual setting) a load waits on it,
/// and without that the kernel clears a huge page no faster than its small
/// ones.
template <typename T>
void advise_huge_storage(const std::vector<T, point_allocator<T>>& points) {
  // Below a few huge pages the advice would cover little of the block.
  constexpr std::size_t least = std::size_t{8} << 20;
  const std::size_t bytes = points.capacity() * sizeof(T);
  if (bytes >= least) {
    advise_huge_pages(const_cast<T*>(points.data()), bytes);
  }
}

#endif  // TABFUNC_TABLE_POINT_STORAGE_H_
