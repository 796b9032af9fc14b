#ifndef TABFUNC_PLATFORM_READ_FILE_H_
#define TABFUNC_PLATFORM_READ_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

/// What a file opened for reading is, as its open descriptor tells.
struct read_file_facts {
  bool regular = false;     // a regular file, whose size is known
  std::uintmax_t size = 0;  // its size in bytes; 0 for anything else
};

/// Opens `name` for reading. On POSIX the name is walked one part at a
/// time as a result file's is, and a symbolic link met anywhere in it is
/// followed only where the kernel's protected-links rule would follow it
/// (EACCES otherwise); what *facts says is of the file opened. A folder
/// fails with EISDIR. Null on failure, with *error set to the errno
/// (EINTR: an open of a pipe that a signal interrupted, which may be tried
/// again).
std::FILE* open_for_reading(const std::string& name, read_file_facts* facts,
                            int* error);

/// The first bytes of `name`, up to `bytes` of them, where it is a regular
/// file opened as open_for_reading opens one, but without waiting: false
/// for a pipe, a device or anything that cannot be opened or read.
bool read_start_of_regular_file(const std::string& name, std::size_t bytes,
                                std::string* out);

#endif  // TABFUNC_PLATFORM_READ_FILE_H_
