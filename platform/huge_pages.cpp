// Huge pages for large point arrays: on Linux transparent huge pages, which
// a system set to "madvise" grants only to memory that asks for them;
// elsewhere there is nothing to ask.

#include "platform/huge_pages.h"

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

void advise_huge_pages(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto size = static_cast<std::uintptr_t>(page);
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  // madvise takes whole pages; the block's own first and last ones may be
  // shared with other memory and are left as they are.
  const std::uintptr_t first = (start + size - 1) / size * size;
  const std::uintptr_t last = (start + bytes) / size * size;
  if (last <= first) return;
  // Advice only: a kernel without huge pages refuses it, and nothing changes.
  ::madvise(static_cast<char*>(begin) + (first - start), last - first,
            MADV_HUGEPAGE);
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}
