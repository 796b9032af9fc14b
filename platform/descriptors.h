#ifndef TABFUNC_PLATFORM_DESCRIPTORS_H_
#define TABFUNC_PLATFORM_DESCRIPTORS_H_

#include <cstddef>
#include <cstdio>

/// One read or write call on the descriptor of an open file. It returns
/// what the system gives at once, such as the bytes a pipe holds, and
/// returns early on a signal, where stdio would wait for the whole amount;
/// -1 on failure, with errno set.
long long read_once(std::FILE* file, char* out, std::size_t wanted);
long long write_once(std::FILE* file, const char* text, std::size_t length);

#endif  // TABFUNC_PLATFORM_DESCRIPTORS_H_
