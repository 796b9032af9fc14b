#ifndef TABFUNC_TESTS_PORTABLE_TEST_UTIL_H_
#define TABFUNC_TESTS_PORTABLE_TEST_UTIL_H_

#include <cstddef>
#include <string>

// What the unit tests need from the system beyond the standard library,
// on POSIX and on Windows alike.

/// Makes a fresh folder "PREFIX-XXXXXX" in the system's temporary folder and
/// returns its path; empty when none could be made.
std::string make_temporary_folder(const std::string& prefix);

/// How many file descriptors the process has open.
std::size_t open_descriptor_count();

/// Makes `path` a device that is always full, like /dev/full: a node of its
/// own. A test writes there, never to /dev/full itself, which a faulty build
/// run as root could replace with a file. False where no node can be made
/// (Windows, a user without the right, a file system without devices).
bool make_full_device(const std::string& path);

#endif  // TABFUNC_TESTS_PORTABLE_TEST_UTIL_H_
