// Swaps two names in a folder again and again, each swap one step of the
// system (renameat2 with RENAME_EXCHANGE), as an attacker racing a program
// between its look at a name and its use of it would.
//
// Usage: swap_names A B [COUNT]
// Swaps COUNT times (for ever without it, until killed); a swap that fails
// because a name is missing for a moment is tried again. Exits 77 where
// the system has no such rename, 2 on any other failure of the first.

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: swap_names A B [COUNT]\n");
    return 2;
  }
  const long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;
  for (long done = 0; count < 0 || done < count; ++done) {
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0 ||
        errno == ENOENT) {
      continue;
    }
    if (done > 0) continue;
    std::fprintf(stderr, "swap_names: %s\n", std::strerror(errno));
    return errno == ENOSYS || errno == EINVAL ? 77 : 2;
  }
  return 0;
}
