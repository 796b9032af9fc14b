#ifndef TABFUNC_TABLE_POINT_STORAGE_H_
#define TABFUNC_TABLE_POINT_STORAGE_H_

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/huge_pages.h"

/// The allocator of a table's points. Its storage comes from operator new,
/// huge pages asked for when large, and an element made without a value is
/// left unset: a table is filled by the code that sizes it, often on many
/// threads, and zeroing it first would touch every page on one.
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
    const std::size_t bytes = n * sizeof(T);
    void* const block = ::operator new(bytes);
    if (bytes >= huge_page_least) advise_huge_pages(block, bytes);
    return static_cast<T*>(block);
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

 private:
  // Below a few huge pages the advice would cover little of the block.
  static constexpr std::size_t huge_page_least = std::size_t{8} << 20;
};

#endif  // TABFUNC_TABLE_POINT_STORAGE_H_
