#ifndef TABFUNC_PLATFORM_PROCESSORS_H_
#define TABFUNC_PLATFORM_PROCESSORS_H_

/// The processors the program may run on, at least 1:
/// std::thread::hardware_concurrency, less where the process is bound to
/// fewer (taskset, a container's limit; Linux only).
unsigned processors_available();

#endif  // TABFUNC_PLATFORM_PROCESSORS_H_
