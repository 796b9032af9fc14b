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

/// read_once and write_once on a descriptor (0: standard input, 1:
/// standard output).
long long read_descriptor(int descriptor, char* out, std::size_t wanted);
long long write_descriptor(int descriptor, const char* text,
                           std::size_t length);

/// After a read or write that failed with EAGAIN (a descriptor left in
/// non-blocking mode by the program that started this one): waits until
/// the descriptor can be read, or written with `for_writing`. True when
/// the call may be tried again (also after a signal); false where the
/// platform cannot wait, or the wait failed.
bool wait_until_ready(int descriptor, bool for_writing);

/// Whether `error` says that a descriptor in non-blocking mode had nothing
/// to give or take.
bool would_block(int error);

/// Opens with `open_once`, which returns null with *error set to the errno
/// on failure. An open that a signal interrupts (EINTR: a pipe waiting for
/// its other end) is tried again while `go_on` says so; when it says stop,
/// *stopped is set. Null on failure, with *error set.
std::FILE* open_past_signals(
    const std::function<std::FILE*(int* error)>& open_once,
    const std::function<bool()>& go_on, int* error, bool* stopped);

#endif  // TABFUNC_PLATFORM_DESCRIPTORS_H_
