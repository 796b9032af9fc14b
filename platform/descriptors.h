#ifndef TABFUNC_PLATFORM_DESCRIPTORS_H_
#define TABFUNC_PLATFORM_DESCRIPTORS_H_

#include <cstddef>
#include <cstdio>
#include <functional>

/// One read or write call on the descriptor of an open file. It returns
/// what the system gives at once, such as the bytes a pipe holds, and
/// returns early on a signal, where stdio would wait for the whole amount;
/// -1 on failure, with errno set.
long long read_once(std::FILE* file, char* out, std::size_t wanted);
long long write_once(std::FILE* file, const char* text, std::size_t length);

/// read_once on a descriptor (0: standard input).
long long read_descriptor(int descriptor, char* out, std::size_t wanted);

/// Opens with `open_once`, which returns null with *error set to the errno
/// on failure. An open that a signal interrupts (EINTR: a pipe waiting for
/// its other end) is tried again while `go_on` says so; when it says stop,
/// *stopped is set. Null on failure, with *error set.
std::FILE* open_past_signals(
    const std::function<std::FILE*(int* error)>& open_once,
    const std::function<bool()>& go_on, int* error, bool* stopped);

#endif  // TABFUNC_PLATFORM_DESCRIPTORS_H_
