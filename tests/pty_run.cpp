// Runs a program on a pseudo-terminal of its own, as from a terminal: its
// standard input, output and error are the terminal unless they are sent
// to or taken from a file. The text to type is written to the terminal at
// the start, or with --cue once the program has written MARK (to the
// terminal or the --out file), so that it waits for the user first; what
// the terminal shows is copied to a file.
//
// Usage: pty_run [--in FILE] [--out FILE] [--err FILE] [--cue MARK]
//                --type TEXT --screen FILE [--] PROGRAM [ARG...]
// Exits with the program's status (128 + N after signal N), 124 when it
// runs longer than 30 seconds, and 77 where no pseudo-terminal can be had.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int skipped = 77;
constexpr int timed_out = 124;
constexpr int longest_run_ms = 30000;
constexpr int poll_ms = 50;

[[noreturn]] void give_up(const std::string& what, int status) {
  std::fprintf(stderr, "pty_run: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(status);
}

int open_output(const char* name) {
  if (name == nullptr) return -1;
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) give_up(name, 2);
  return fd;
}

bool write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, text, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies what the terminal holds to `screen`, and adds it to `shown`;
// false once it has nothing more to give.
bool copy_screen(int master, int screen, std::string* shown) {
  char buffer[4096];
  const ssize_t got = read(master, buffer, sizeof buffer);
  if (got <= 0) return false;
  write_all(screen, buffer, static_cast<std::size_t>(got));
  shown->append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool file_holds(const char* name, const std::string& mark) {
  if (name == nullptr) return false;
  std::ifstream file(name, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  return text.find(mark) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  const char* err = nullptr;
  const char* typed = nullptr;
  const char* screen_name = nullptr;
  const char* cue = nullptr;
  int next = 1;
  for (; next + 1 < argc && argv[next][0] == '-'; next += 2) {
    const std::string option = argv[next];
    if (option == "--") {
      ++next;
      break;
    }
    if (option == "--in") {
      in = argv[next + 1];
    } else if (option == "--out") {
      out = argv[next + 1];
    } else if (option == "--err") {
      err = argv[next + 1];
    } else if (option == "--type") {
      typed = argv[next + 1];
    } else if (option == "--screen") {
      screen_name = argv[next + 1];
    } else if (option == "--cue") {
      cue = argv[next + 1];
    } else {
      break;
    }
  }
  if (next >= argc || typed == nullptr || screen_name == nullptr) {
    std::fprintf(stderr,
                 "usage: pty_run [--in FILE] [--out FILE] [--err FILE] "
                 "[--cue MARK] --type TEXT --screen FILE [--] PROGRAM "
                 "[ARG...]\n");
    return 2;
  }

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) give_up("no pseudo-terminal", skipped);
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    give_up("no pseudo-terminal", skipped);
  }
  const char* slave_name = ptsname(master);
  if (slave_name == nullptr) give_up("no pseudo-terminal", skipped);
  // Held open here too, so that the terminal stays up until the program's
  // output has all been read, whenever the program ends.
  const int held = open(slave_name, O_RDWR | O_NOCTTY);
  if (held < 0) give_up(slave_name, skipped);
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  ioctl(held, TIOCSWINSZ, &size);

  const int in_fd = in != nullptr ? open(in, O_RDONLY) : -1;
  if (in != nullptr && in_fd < 0) give_up(in, 2);
  const int out_fd = open_output(out);
  const int err_fd = open_output(err);
  const int screen = open_output(screen_name);

  const pid_t child = fork();
  if (child < 0) give_up("fork", 2);
  if (child == 0) {
    // A session of its own, whose controlling terminal is the slave.
    setsid();
    const int terminal = open(slave_name, O_RDWR);
    if (terminal < 0) _exit(126);
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(in_fd >= 0 ? in_fd : terminal, 0);
    dup2(out_fd >= 0 ? out_fd : terminal, 1);
    dup2(err_fd >= 0 ? err_fd : terminal, 2);
    for (const int fd :
         {terminal, in_fd, out_fd, err_fd, screen, master, held}) {
      if (fd > 2) close(fd);
    }
    execvp(argv[next], argv + next);
    _exit(127);
  }
  for (const int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }

  // The terminal keeps the lines until the program reads them.
  std::string shown;
  bool typing_due = true;
  const auto type_when_cued = [&] {
    if (!typing_due) return;
    if (cue != nullptr && shown.find(cue) == std::string::npos &&
        !file_holds(out, cue)) {
      return;
    }
    if (!write_all(master, typed, std::strlen(typed))) give_up("typing", 2);
    typing_due = false;
  };
  type_when_cued();

  int status = 0;
  bool ended = false;
  for (int waited = 0; !ended; waited += poll_ms) {
    if (waited > longest_run_ms) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::fprintf(stderr, "pty_run: %s ran longer than %d s\n", argv[next],
                   longest_run_ms / 1000);
      return timed_out;
    }
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, poll_ms) > 0) copy_screen(master, screen, &shown);
    type_when_cued();
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  // What the program wrote just before it ended.
  for (pollfd ready = {master, POLLIN, 0};
       poll(&ready, 1, 0) > 0 && copy_screen(master, screen, &shown);) {
  }
  close(screen);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
