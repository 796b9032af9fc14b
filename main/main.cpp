#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "main/arguments.h"
#include "main/console.h"
#include "main/diagnostics.h"
#include "main/menu.h"
#include "platform/console_output.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "platform/user_console.h"

namespace {

// Puts standard output's first buffer back under std::cout before the
// library flushes it at exit, when `output` is gone.
class output_guard {
 public:
  explicit output_guard(std::streambuf* output)
      : saved_(std::cout.rdbuf(output)) {}
  ~output_guard() { std::cout.rdbuf(saved_); }
  output_guard(const output_guard&) = delete;
  output_guard& operator=(const output_guard&) = delete;

 private:
  std::streambuf* saved_;
};

int run(int argc, char** argv) {
  const bool input_is_terminal = is_terminal(0);
  const bool output_is_terminal = is_terminal(1);
  if (answer_arguments(argc, argv, std::cout,
                       input_is_terminal && output_is_terminal)) {
    return 0;
  }
  // A result file may be a pipe whose reader goes away, or reach a file-size
  // limit: that write then fails like any other, where the signal would end
  // the program and lose every table.
  ignore_write_signals();
  // A terminal that takes no escape sequences (TERM=dumb) is never cleared
  // and shows no progress line, which erases itself by one.
  const bool sequences = terminal_takes_sequences();
  const std::vector<std::string> warnings = argument_warnings(argc, argv);
  console typed(
      input_is_terminal, output_is_terminal,
      [] { return system_signals().interrupted(); },
      [] { return system_signals().ending_signal() != 0; }, sequences);
  const bool errors_is_terminal = is_terminal(2);
  // A person at the terminal finds them above the first menu, whose
  // clearing would wipe them; elsewhere they come first, as they are.
  const bool above_menu = typed.talk() != nullptr && errors_is_terminal;
  if (!above_menu) {
    for (const std::string& warning : warnings) std::cerr << warning << '\n';
    std::cerr.flush();
  }
  const int status = run_menu(
      typed.input(), std::cout, std::cerr,
      input_is_terminal && output_is_terminal && sequences, errors_is_terminal,
      &system_signals(), &typed.terminal(), &typed, typed.talk(), !sequences,
      above_menu ? warnings : std::vector<std::string>());
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A menu, a usage or a version that cannot be shown ends the run at the
  // first failed write, as a failure: nothing else would tell.
  // Before the buffer is put in place: this call replaces std::cout's.
  std::ios::sync_with_stdio(false);
  descriptor_output output(1);
  const output_guard guard(&output);
  std::cout.exceptions(std::ios::badbit);
  try {
    return run(argc, argv);
  } catch (...) {
    // std::ios_base::failure, which two ABIs of the library spell apart.
    if (output.write_error() == 0) throw;
  }
  // Standard error is tied to standard output, which must not be flushed
  // again.
  std::cout.exceptions(std::ios::goodbit);
  // A reader that went away asked for no more; there is nothing to tell.
  if (output.write_error() != EPIPE) {
    std::cerr << diagnostic_line(std::string("standard output: ") +
                                 std::strerror(output.write_error()))
              << std::endl;
  }
  return 1;
}
