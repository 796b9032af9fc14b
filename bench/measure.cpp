// Runs one command with standard input from a file and standard output
// discarded, and prints its wall time in seconds and its peak resident
// memory in MiB (from the child's rusage). Exits non-zero when the command
// fails. Usage: bench_measure INPUT COMMAND [ARG...]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    const int in = open(argv[1], O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
      std::perror(argv[1]);
      _exit(127);
    }
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 1;
    }
  }
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_measure: %s failed (status %d)\n", argv[2],
                 status);
    return 1;
  }
  // ru_maxrss is in KiB on Linux.
  std::printf("%.4f %.1f\n", wall.count(),
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
