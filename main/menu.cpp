#include "main/menu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "main/conversation.h"
#include "main/diagnostics.h"
#include "main/progress.h"
#include "operations/combine.h"
#include "platform/console_input.h"
#include "platform/interrupt.h"
#include "platform/read_file.h"
#include "platform/terminal.h"
#include "table/console_word.h"
#include "table/format_hint.h"
#include "table/func.h"
#include "table/table_words.h"
#include "threads/thread_pool.h"

namespace {

constexpr const char* menu_lines[] = {
    "1 - Input name of file with meanings of the first function",
    "2 - Input name of file with meanings of the second function",
    "3 - Summarize functions",
    "4 - Multiply functions",
    "5 - Interpolate functions",
    "6 - Approximate functions",
    "7 - Exit",
};

constexpr double interpolation_step = 0.5;

// Longest piece of a bad word quoted back in a diagnostic: the table's rule.
constexpr std::size_t quoted_word_length = table_words::max_word_shown;

// Diagnostics shown above a menu that waits for the user; past these, one
// line tells how many earlier ones were left out.
constexpr std::size_t shown_diagnostics = 20;

// What the menu and each option's file name ask for, at a terminal.
constexpr const char* menu_prompt = "choice: ";

enum class menu_word { number, not_number, end };

using table_words::is_digit;
using table_words::is_space;

// Reads a menu number as formatted extraction of an int would: an optional
// sign and decimal digits, leaving what follows the digits in the input. A
// word that does not start with a number in the int range is consumed whole
// and returned in *word for the diagnostic, cut after one character more
// than is quoted, which tells that it was cut.
menu_word read_menu_number(std::istream& in, int* choice, std::string* word) {
  std::streambuf* buffer = in.rdbuf();
  constexpr int end = std::char_traits<char>::eof();
  int c = buffer->sgetc();
  while (c != end && is_space(c)) c = buffer->snextc();
  if (c == end) {
    in.setstate(std::ios::eofbit);
    return menu_word::end;
  }
  word->clear();
  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    word->push_back(static_cast<char>(c));
    c = buffer->snextc();
  }
  // The magnitude limit of the sign read: 2147483648 is in range only when
  // negative.
  const long long limit = negative ? 2147483648LL : 2147483647LL;
  long long magnitude = 0;
  bool digits = false;
  bool too_large = false;
  while (c != end && is_digit(c)) {
    digits = true;
    if (word->size() <= quoted_word_length)
      word->push_back(static_cast<char>(c));
    if (!too_large) {
      magnitude = magnitude * 10 + (c - '0');
      too_large = magnitude > limit;
    }
    c = buffer->snextc();
  }
  if (digits && !too_large) {
    *choice = static_cast<int>(negative ? -magnitude : magnitude);
    return menu_word::number;
  }
  while (c != end && !is_space(c)) {
    if (word->size() <= quoted_word_length)
      word->push_back(static_cast<char>(c));
    c = buffer->snextc();
  }
  if (c == end) in.setstate(std::ios::eofbit);
  return menu_word::not_number;
}

// Ctrl-C, SIGTERM and SIGHUP are noted rather than fatal for as long as
// this lives; a request to end is kept in *ending for after the option.
class listening {
 public:
  listening(work_signals& signals, int* ending)
      : signals_(signals), ending_(ending) {
    signals_.start_listening();
  }
  listening(const listening&) = delete;
  listening& operator=(const listening&) = delete;
  ~listening() {
    signals_.stop_listening();
    if (signals_.ending_signal() != 0) *ending_ = signals_.ending_signal();
  }

 private:
  work_signals& signals_;
  int* ending_;
};

// The four tables of a run: the loaded operands and the latest results.
struct slots {
  func first;
  func second;
  func sum;
  func product;
};

class menu {
 public:
  menu(std::istream& console, std::ostream& screen, std::ostream& errors,
       bool is_terminal, bool errors_is_terminal, work_signals& signals,
       console_terminal* terminal, const console_source* source,
       conversation* talk, bool plain_terminal)
      : console_(console),
        screen_(screen),
        errors_(errors),
        is_terminal_(is_terminal),
        errors_is_terminal_(errors_is_terminal),
        signals_(signals),
        terminal_(terminal),
        source_(source),
        talk_(talk),
        plain_terminal_(plain_terminal) {}

  int run() {
    // A thread count that cannot be used is told once, above the first menu.
    const std::string threads_problem = program_pool_problem();
    if (!threads_problem.empty()) report("TABFUNC_THREADS", threads_problem);
    // So is a history that is not the user's alone.
    std::string refused;
    std::string refused_why;
    if (talk_ != nullptr && talk_->history_refused(&refused, &refused_why)) {
      report(refused, refused_why);
    }
    for (;;) {
      show();
      int choice = 0;
      std::string word;
      bool interrupted = false;
      const menu_word read = read_choice(&choice, &word, &interrupted);
      if (ending_ != 0) return finish(128 + ending_);
      if (interrupted) {
        // The line being typed is dropped; the program and its tables stay.
        console_.clear();
        if (talking() && !told_how_to_end_) {
          report("interrupted", "7 or Ctrl-D ends tabfunc");
          told_how_to_end_ = true;
        }
        continue;
      }
      // A word that a failed read cut short is not acted on.
      if (read == menu_word::end || console_failed()) {
        return finish(EXIT_SUCCESS);
      }
      if (read == menu_word::not_number) {
        report(table_words::shown(word), not_a_number_reason(word));
        continue;
      }
      if (choice == 7) return finish(EXIT_SUCCESS);
      const bool go_on = run_option(choice);
      // SIGTERM or SIGHUP during the option, which has undone its work.
      if (ending_ != 0) return finish(128 + ending_);
      if (!go_on) return finish(EXIT_SUCCESS);
    }
  }

 private:
  bool console_failed() const {
    return source_ != nullptr && source_->read_error() != 0;
  }

  // Prints what is pending, however the run ends; a failed read of the
  // console is told last and makes the status 1.
  int finish(int status) {
    if (console_failed()) {
      report("standard input", std::strerror(source_->read_error()));
      if (status == EXIT_SUCCESS) status = EXIT_FAILURE;
    }
    print_pending();
    return status;
  }

  void print_pending() {
    for (const std::string& line : pending_) errors_ << line << '\n';
    errors_.flush();
    pending_.clear();
  }

  // Diagnostics wait for the next menu so that clearing the screen does not
  // wipe them before they are read.
  void report(const std::string& name, const std::string& why) {
    // The reason may quote a word of a table file.
    pending_.push_back(diagnostic_line(name + ": " + why));
  }

  // Whether a person at the terminal reads what the menu tells: the line
  // editor is in use and the diagnostics reach the terminal. A pipe or a
  // file is told only what it has always been told.
  bool talking() const { return talk_ != nullptr && errors_is_terminal_; }

  // A person at the terminal is told what succeeded, as the diagnostics
  // are.
  void confirm(const char* done, const std::string& name, const func& table) {
    if (!talking()) return;
    const std::string points =
        table.count == 1 ? "1 point" : std::to_string(table.count) + " points";
    pending_.push_back(
        printable(std::string(done) + " " + name + ": " + points));
  }

  std::string not_a_number_reason(const std::string& word) const {
    if (!talking()) return "not a menu number";
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (lower == "q" || lower == "quit" || lower == "exit") {
      return "not a menu number; 7 (or Ctrl-D) ends tabfunc";
    }
    if (lower == "help") {
      return "not a menu number; choose 1 to 7 as listed (man tabfunc tells "
             "more); 7 ends tabfunc";
    }
    return "not a menu number; choose 1 to 7; 7 ends tabfunc";
  }

  // Whether more than whitespace has been typed ahead, so that reading on
  // would not wait. The whitespace that can be taken without waiting is
  // taken: the next read would skip it.
  bool input_waiting() {
    std::streambuf* buffer = console_.rdbuf();
    for (;;) {
      if (buffer == nullptr || buffer->in_avail() <= 0) return false;
      if (!is_space(buffer->sgetc())) return true;
      buffer->sbumpc();
    }
  }

  // The screen is cleared only when the user is about to be waited for:
  // typed-ahead or piped input would see every diagnostic but the last
  // wiped at once. What was reported since the user last waited is shown
  // again above the cleared menu.
  void show() {
    const bool waits = is_terminal_ && !input_waiting();
    if (is_terminal_) keep_unseen();
    if (waits) {
      clear_screen(screen_);
      pending_.clear();
      if (left_out_ > 0) {
        pending_.push_back(diagnostic_line(
            "diagnostics: " + std::to_string(left_out_) +
            (left_out_ == 1 ? " earlier one" : " earlier ones") + " left out"));
      }
      pending_.insert(pending_.end(), unseen_.begin(), unseen_.end());
      unseen_.clear();
      left_out_ = 0;
    }
    if (talk_ != nullptr) drawn_ = drawn_text(pending_);
    print_pending();
    for (const char* line : menu_lines) screen_ << line << '\n' << std::flush;
    if (talk_ != nullptr) {
      talk_->showing(drawn_);
      talk_->ask(menu_prompt);
    }
  }

  // Adds what is pending to what the next menu that waits shows again,
  // keeping only the latest: a long pasted line of mistakes would hold them
  // all.
  void keep_unseen() {
    unseen_.insert(unseen_.end(), pending_.begin(), pending_.end());
    if (unseen_.size() <= shown_diagnostics) return;
    const std::size_t dropped = unseen_.size() - shown_diagnostics;
    unseen_.erase(unseen_.begin(),
                  unseen_.begin() + static_cast<std::ptrdiff_t>(dropped));
    left_out_ += dropped;
  }

  static std::string drawn_text(const std::vector<std::string>& above) {
    std::string text;
    for (const std::string& line : above) text += line + "\n";
    for (const char* line : menu_lines) text += std::string(line) + "\n";
    return text;
  }

  // Reads the menu number. At a terminal whose reads stop on Ctrl-C, Ctrl-C
  // while the number is awaited sets *interrupted and drops the line;
  // elsewhere it ends the program as it always has.
  menu_word read_choice(int* choice, std::string* word, bool* interrupted) {
    if (terminal_ == nullptr || !terminal_->reads_stop_on_interrupt()) {
      return read_menu_number(console_, choice, word);
    }
    listening guard(signals_, &ending_);
    const menu_word read = read_menu_number(console_, choice, word);
    *interrupted = signals_.interrupted();
    return read;
  }

  enum class name_word { usable, unusable, end, interrupted };

  // Reads the file-name word of the option `label`. Ctrl-C while the name
  // is awaited cancels the option, where the console's reads can be stopped.
  // A failed read that cut the word short counts as the end of the input; a
  // name too long to hand to the file system ends in "..." in every
  // diagnostic.
  name_word read_name(const char* label, std::string* name) {
    bool cut = false;
    bool read = false;
    bool interrupted = false;
    if (talk_ != nullptr) talk_->ask(name_prompt(label));
    if (terminal_ != nullptr && terminal_->reads_stop_on_interrupt()) {
      listening guard(signals_, &ending_);
      read = read_word(console_, longest_name_held, name, &cut);
      interrupted = signals_.interrupted();
    } else {
      read = read_word(console_, longest_name_held, name, &cut);
    }
    if (interrupted) {
      // The stopped read looked like the end of the input.
      console_.clear();
      report(read ? *name : label, "interrupted");
      return name_word::interrupted;
    }
    if (!read || console_failed()) return name_word::end;
    if (cut) {
      name->resize(quoted_word_length);
      *name += "...";
      report(*name, std::strerror(ENAMETOOLONG));
      return name_word::unusable;
    }
    if (name->find('\0') != std::string::npos) {
      // The file system would be handed only the part before it.
      report(*name, "file name holds a NUL character");
      return name_word::unusable;
    }
    return name_word::usable;
  }

  // After an option was abandoned before its file name was read: takes the
  // name if it has been typed already, so that the next word read is a menu
  // number, but never waits for one.
  bool take_typed_name(std::string* name) {
    std::streambuf* buffer = console_.rdbuf();
    for (;;) {
      if (buffer == nullptr || buffer->in_avail() <= 0) return false;
      if (!is_space(buffer->sgetc())) break;
      buffer->sbumpc();
    }
    bool cut = false;
    if (!read_word(console_, longest_name_held, name, &cut)) return false;
    if (cut) {
      name->resize(quoted_word_length);
      *name += "...";
    }
    return true;
  }

  static const char* name_prompt(const char* label) {
    const std::string option = label;
    if (option == "first") return "first table: ";
    if (option == "second") return "second table: ";
    if (option == "sum") return "sum to: ";
    if (option == "product") return "product to: ";
    if (option == "interpolation") return "interpolated sum to: ";
    return "line to: ";
  }

  // Where the progress line of long work goes, if anywhere.
  std::ostream* progress_terminal() const {
    // The line erases itself by an escape sequence.
    return errors_is_terminal_ && !plain_terminal_ ? &errors_ : nullptr;
  }

  // Runs options 1 to 6; others do nothing. False when the input ended
  // where a file name was expected.
  bool run_option(int choice) {
    using monitor = work_monitor*;
    switch (choice) {
      case 1:
        return load(&slots_.first, "first");
      case 2:
        return load(&slots_.second, "second");
      case 3:
        return compute_and_write(
            &slots_.sum, "sum", [this](std::string* why, monitor watch) {
              return both_loaded(why)
                         ? add_tables(slots_.first, slots_.second, why, watch)
                         : func();
            });
      case 4:
        return compute_and_write(&slots_.product, "product",
                                 [this](std::string* why, monitor watch) {
                                   return both_loaded(why)
                                              ? multiply_tables(slots_.first,
                                                                slots_.second,
                                                                why, watch)
                                              : func();
                                 });
      case 5:
        return compute_and_write(
            nullptr, "interpolation", [this](std::string* why, monitor watch) {
              if (slots_.sum.count > 0)
                return slots_.sum.Inter(interpolation_step, why, watch);
              *why = "no sum to interpolate: choose option 3 first";
              return func();
            });
      case 6:
        return compute_and_write(
            nullptr, "fit", [this](std::string* why, monitor watch) {
              if (slots_.product.count > 0)
                return slots_.product.Approxy(why, watch);
              *why = "no product to approximate: choose option 4 first";
              return func();
            });
      default:
        return true;
    }
  }

  // A table file refused may be of another form than a table file: its
  // first lines tell which, and the reason says so.
  static std::string with_format_hint(const std::string& name,
                                      const std::string& why) {
    // A pipe or a device read again would wait, or lose what it gives.
    std::string start;
    if (!read_start_of_regular_file(name, format_hint_bytes, &start)) {
      return why;
    }
    std::istringstream head(start);
    switch (guess_format_mistake(head)) {
      case format_mistake::result_file:
        // One reason, whatever the first x made of the count.
        return "looks like a result file (x y lines, no point count); a "
               "table file starts with its point count";
      case format_mistake::decimal_comma:
        return why + "; numbers take a decimal point, not a comma";
      case format_mistake::comma_separated:
        return why + "; numbers are separated by spaces, not commas";
      case format_mistake::header:
        return why +
               "; a table file starts with its point count, with no "
               "header line";
      case format_mistake::none:
        break;
    }
    return why;
  }

  bool both_loaded(std::string* why) const {
    if (slots_.first.count > 0 && slots_.second.count > 0) return true;
    *why = slots_.first.count > 0 ? "no second table: choose option 2 first"
           : slots_.second.count > 0
               ? "no first table: choose option 1 first"
               : "no tables: choose options 1 and 2 first";
    return false;
  }

  bool load(func* slot, const char* label) {
    std::string name;
    switch (read_name(label, &name)) {
      case name_word::end:
        return false;
      case name_word::unusable:
      case name_word::interrupted:
        return true;
      case name_word::usable:
        break;
    }
    std::string why;
    try {
      listening guard(signals_, &ending_);
      progress_monitor monitor(signals_, progress_terminal(), name, terminal_);
      // A stopped load says "interrupted" and keeps the table it replaces; a
      // load that succeeds may still warn.
      const bool loaded = slot->input(name, &why, &monitor);
      // A table read with a warning keeps the reader's words, which name a
      // result file where they fit.
      if (!loaded && why != "interrupted") why = with_format_hint(name, why);
      if (!loaded || !why.empty()) report(name, why);
      if (loaded) confirm("loaded", name, *slot);
    } catch (const std::bad_alloc&) {
      report(name, "out of memory");
    } catch (const std::length_error&) {
      // Where size_t has 32 bits a vector's size limit comes first.
      report(name, "out of memory");
    }
    return true;
  }

  // Computes a result; when it has points, keeps it in *slot (if any) and
  // writes it to the file named next. A result without points changes
  // neither a slot nor a file; nor does one that Ctrl-C abandoned.
  template <typename compute>
  bool compute_and_write(func* slot, const char* label, compute make) {
    func result;
    std::string why;
    bool interrupted = false;
    try {
      listening guard(signals_, &ending_);
      progress_monitor monitor(signals_, progress_terminal(), label, terminal_);
      result = make(&why, &monitor);
      // Ctrl-C at any time before the result is kept abandons it.
      interrupted = !monitor.keep_going(1);
    } catch (const std::bad_alloc&) {
      result = func();
      why = "out of memory";
    } catch (const std::length_error&) {
      result = func();
      why = "out of memory";
    }
    if (interrupted) {
      std::string name;
      report(take_typed_name(&name) ? name : label, "interrupted");
      return true;
    }
    std::string name;
    const name_word read = read_name(label, &name);
    if (read == name_word::end) {
      // No file is due any more, but what the option found is still told.
      if (!why.empty() || result.count == 0) {
        report(label, why.empty() ? "no result" : why);
      }
      return false;
    }
    // Cancelled: nothing written, no slot changed.
    if (read == name_word::interrupted) return true;
    const bool usable = read == name_word::usable;
    if (result.count == 0) {
      if (usable) report(name, why.empty() ? "no result" : why);
      return true;
    }
    // A result that was cut short is still written; the reason is a warning.
    if (!why.empty()) report(name, why);
    const func* written = &result;
    if (slot != nullptr) {
      *slot = std::move(result);
      written = slot;
    }
    if (!usable) return true;
    std::string write_why;
    try {
      listening guard(signals_, &ending_);
      progress_monitor monitor(signals_, progress_terminal(), name, terminal_);
      // A stopped write says "interrupted" and leaves the file as it was.
      if (!written->output(name, &write_why, &monitor)) {
        report(name, write_why);
      } else {
        confirm("wrote", name, *written);
      }
    } catch (const std::bad_alloc&) {
      report(name, "out of memory");
    } catch (const std::length_error&) {
      report(name, "out of memory");
    }
    return true;
  }

  std::istream& console_;
  std::ostream& screen_;
  std::ostream& errors_;
  const bool is_terminal_;
  const bool errors_is_terminal_;
  work_signals& signals_;
  console_terminal* terminal_;
  const console_source* source_;
  conversation* talk_;
  const bool plain_terminal_;
  // The SIGTERM or SIGHUP that came during the latest option; 0 for none.
  int ending_ = 0;
  std::vector<std::string> pending_;
  // Reported since the user last waited, to be shown again above the menu
  // that waits: the latest, and how many earlier ones were left out.
  std::vector<std::string> unseen_;
  std::size_t left_out_ = 0;
  // The screen as last drawn, for Ctrl-L.
  std::string drawn_;
  bool told_how_to_end_ = false;
  slots slots_;
};

}  // namespace

int run_menu(std::istream& console, std::ostream& screen, std::ostream& errors,
             bool is_terminal, bool errors_is_terminal, work_signals* signals,
             console_terminal* terminal, const console_source* source,
             conversation* talk, bool plain_terminal) {
  return menu(console, screen, errors, is_terminal, errors_is_terminal,
              signals != nullptr ? *signals : quiet_signals(), terminal, source,
              talk, plain_terminal)
      .run();
}
