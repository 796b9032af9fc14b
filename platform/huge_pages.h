#ifndef TABFUNC_PLATFORM_HUGE_PAGES_H_
#define TABFUNC_PLATFORM_HUGE_PAGES_H_

#include <cstddef>

/// Asks the system to back [begin, begin + bytes) with huge pages where it
/// offers them, so that filling a large table takes a fault per 2 MiB rather
/// than per 4 KiB; does nothing elsewhere. The memory stays valid either way.
void advise_huge_pages(void* begin, std::size_t bytes);

#endif  // TABFUNC_PLATFORM_HUGE_PAGES_H_
