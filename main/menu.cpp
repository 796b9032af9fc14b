#include "main/menu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "main/conversation.h"
#include "main/diagnostics.h"
#include "main/file_completion.h"
#include "main/progress.h"
#include "operations/combine.h"
#include "platform/console_input.h"
#include "platform/interrupt.h"
#include "platform/read_file.h"
#include "platform/terminal.h"
#include "table/console_word.h"
#include "table/format_hint.h"
#include "table/func.h"
#include "table/number_format.h"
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

std::string points_text(int count) {
  return count == 1 ? "1 point" : std::to_string(count) + " points";
}

// The first and the last abscissa of a table with points, joined by `to`;
// one of them where they are the same.
std::string range_text(const func& table, const char* to) {
  const std::string first = format_number(table.points.front().x);
  const std::string last = format_number(table.points.back().x);
  return first == last ? first : first + to + last;
}

// "y = 13.26·x − 1.18": the program's six digits, a true minus sign.
std::string line_text(const line_equation& line) {
  const std::string slope = format_number(line.slope);
  std::string intercept = format_number(line.intercept);
  const bool negative = intercept[0] == '-';
  if (negative) intercept.erase(0, 1);
  const std::string minus = "\u2212";
  return "y = " + (slope[0] == '-' ? minus + slope.substr(1) : slope) +
         "\u00b7x " + (negative ? minus : "+") + " " + intercept;
}

// A file name that is one of the menu's numbers: typed for the menu, most
// likely, while a file name was asked for.
bool is_menu_number(const std::string& name) {
  return name.size() == 1 && name[0] >= '1' && name[0] <= '7';
}

// `text` in lower case, byte by byte.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

bool is_yes(const std::string& answer) {
  const std::size_t start = answer.find_first_not_of(" \t\r\n");
  const std::size_t end = answer.find_last_not_of(" \t\r\n");
  const std::string word = lowercase(
      start == std::string::npos ? "" : answer.substr(start, end - start + 1));
  return word == "y" || word == "yes";
}

// What an option writes, in the question before writing it.
const char* result_words(const char* label) {
  const std::string option = label;
  if (option == "sum") return "the sum";
  if (option == "product") return "the product";
  if (option == "interpolation") return "the interpolated sum";
  return "the line";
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

// While work runs at the line editor's terminal, Ctrl-C keeps what was
// typed ahead: the terminal would flush it with the signal.
class typing_kept {
 public:
  explicit typing_kept(console_terminal* terminal) : terminal_(terminal) {
    if (terminal_ != nullptr) terminal_->keep_typing_on_interrupt(true);
  }
  typing_kept(const typing_kept&) = delete;
  typing_kept& operator=(const typing_kept&) = delete;
  ~typing_kept() {
    if (terminal_ != nullptr) terminal_->keep_typing_on_interrupt(false);
  }

 private:
  console_terminal* terminal_;
};

// The four tables of a run: the loaded operands and the latest results.
struct slots {
  func first;
  func second;
  func sum;
  func product;
};

// A table file loaded in this run, which a result must not replace unasked.
// `slot` is "first" or "second" while that slot holds its table, null once
// the slot was loaded from another file.
struct table_source {
  std::string name;
  const char* slot;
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

  int run(const std::vector<std::string>& startup) {
    pending_.insert(pending_.end(), startup.begin(), startup.end());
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
      // A pipe's numbers outside the menu do nothing, as they always have.
      if ((choice < 1 || choice > 7) && talking()) {
        report(table_words::shown(word), "choose 1 to 7; 7 ends tabfunc");
        continue;
      }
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

  // Whether the line editor reads the console: a person types every word
  // and can be asked before something is lost.
  bool editing() const { return talk_ != nullptr; }

  // A person at the terminal is told what succeeded, as the diagnostics
  // are.
  void confirm(const char* done, const std::string& name, const func& table,
               const std::string& more = "") {
    if (!talking()) return;
    pending_.push_back(printable(std::string(done) + " " + name + ": " +
                                 points_text(table.count) + more));
  }

  // One line of what the slots hold, above the menu, once any holds a
  // table: "first: a.txt, 3 points, x 0…2 · second: none · …".
  std::string slots_line() const {
    if (slots_.first.count == 0 && slots_.second.count == 0 &&
        slots_.sum.count == 0 && slots_.product.count == 0) {
      return "";
    }
    const auto loaded = [](const char* label, const func& table,
                           const std::string& name) {
      if (table.count == 0) return std::string(label) + ": none";
      return std::string(label) + ": " + name + ", " +
             points_text(table.count) + ", x " + range_text(table, "\u2026");
    };
    const auto computed = [](const char* label, const func& table) {
      return std::string(label) + ": " +
             (table.count == 0 ? std::string("none")
                               : points_text(table.count));
    };
    const std::string dot = " \u00b7 ";
    return printable(loaded("first", slots_.first, first_name_) + dot +
                     loaded("second", slots_.second, second_name_) + dot +
                     computed("sum", slots_.sum) + dot +
                     computed("product", slots_.product));
  }

  std::string not_a_number_reason(const std::string& word) const {
    if (!talking()) return "not a menu number";
    const std::string lower = lowercase(word);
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
  // taken: the next read would skip it. A line that the line editor has
  // yet to read counts as typed ahead unread (a blank one too): read now,
  // it would show above what the screen has still to tell, after the
  // prompt of the line before.
  bool input_waiting() {
    std::streambuf* buffer = console_.rdbuf();
    for (;;) {
      if (buffer == nullptr || buffer->in_avail() <= 0) return false;
      if (!line_in_hand()) return true;
      if (!is_space(buffer->sgetc())) return true;
      buffer->sbumpc();
    }
  }

  // Whether the next character comes from the line read last, not from
  // one the line editor would read, and show, only now.
  bool line_in_hand() const { return talk_ == nullptr || talk_->mid_line(); }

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
    std::vector<std::string> above = pending_;
    const std::string held = talking() ? slots_line() : "";
    if (!held.empty()) above.push_back(held);
    if (talk_ != nullptr) drawn_ = drawn_text(above);
    print_pending();
    if (!held.empty()) errors_ << held << '\n' << std::flush;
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

  // What `read` gives. At a terminal whose reads stop on Ctrl-C, Ctrl-C
  // while it waits sets *interrupted (left as it was otherwise) instead of
  // ending the program.
  template <class Read>
  auto stoppable(Read read, bool* interrupted) {
    if (terminal_ == nullptr || !terminal_->reads_stop_on_interrupt()) {
      return read();
    }
    listening guard(signals_, &ending_);
    const auto result = read();
    *interrupted = signals_.interrupted();
    return result;
  }

  // Reads the menu number. At a terminal whose reads stop on Ctrl-C, Ctrl-C
  // while the number is awaited sets *interrupted and drops the line;
  // elsewhere it ends the program as it always has.
  menu_word read_choice(int* choice, std::string* word, bool* interrupted) {
    return stoppable([&] { return read_menu_number(console_, choice, word); },
                     interrupted);
  }

  enum class name_word { usable, unusable, end, interrupted };

  // Reads the file-name word of the option `label`. Ctrl-C while the name
  // is awaited cancels the option, where the console's reads can be stopped.
  // A failed read that cut the word short counts as the end of the input; a
  // name too long to hand to the file system ends in "..." in every
  // diagnostic.
  name_word read_name(const char* label, std::string* name) {
    bool cut = false;
    bool interrupted = false;
    if (talk_ != nullptr) talk_->ask(name_prompt(label));
    const bool read = stoppable(
        [&] { return read_word(console_, longest_name_held, name, &cut); },
        &interrupted);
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
    // As Tab expands it; a pipe's names go to the file system as they are.
    if (editing()) *name = expand_home(*name);
    return name_word::usable;
  }

  // Takes a file name typed on the line of its option, but never one on a
  // later line, and never waits: for an option that asks for none.
  bool take_name_on_line(std::string* name) {
    std::streambuf* buffer = console_.rdbuf();
    for (;;) {
      if (buffer == nullptr || buffer->in_avail() <= 0 || !line_in_hand()) {
        return false;
      }
      const int c = buffer->sgetc();
      // The line's end is left for the next read, which skips it.
      if (c == '\n' || !is_space(c)) break;
      buffer->sbumpc();
    }
    if (buffer->sgetc() == '\n') return false;
    bool cut = false;
    if (!read_word(console_, longest_name_held, name, &cut)) return false;
    if (cut) {
      name->resize(quoted_word_length);
      *name += "...";
    }
    return true;
  }

  // Reads the rest of the console's line, the answer to a question. False
  // at the end of the input; *interrupted where Ctrl-C stopped the read.
  bool read_answer(std::string* answer, bool* interrupted) {
    constexpr std::size_t longest_answer = 80;
    const auto read_line = [&] {
      std::streambuf* buffer = console_.rdbuf();
      constexpr int end = std::char_traits<char>::eof();
      answer->clear();
      int c = buffer == nullptr ? end : buffer->sbumpc();
      if (c == end) {
        console_.setstate(std::ios::eofbit);
        return false;
      }
      while (c != end && c != '\n') {
        if (answer->size() < longest_answer) {
          answer->push_back(static_cast<char>(c));
        }
        c = buffer->sbumpc();
      }
      return true;
    };
    return stoppable(read_line, interrupted);
  }

  // The table files loaded in this run that `name` is (the same file,
  // through any path or link).
  std::vector<std::size_t> sources_at(const std::string& name) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      std::error_code failed;
      if (std::filesystem::equivalent(sources_[i].name, name, failed)) {
        found.push_back(i);
      }
    }
    return found;
  }

  void remember_source(const char* label, const std::string& name) {
    for (table_source& source : sources_) {
      if (source.slot != nullptr && std::string(source.slot) == label) {
        source.slot = nullptr;
      }
    }
    sources_.push_back({name, label});
    (std::string(label) == "first" ? first_name_ : second_name_) = name;
  }

  // What the table files at `found` hold, for a question: "the first
  // table", "the first and the second table", "a table loaded earlier".
  std::string held_text(const std::vector<std::size_t>& found) const {
    bool first = false;
    bool second = false;
    for (std::size_t i : found) {
      if (sources_[i].slot == nullptr) continue;
      (std::string(sources_[i].slot) == "first" ? first : second) = true;
    }
    if (first && second) return "the first and the second table";
    if (first) return "the first table";
    if (second) return "the second table";
    return "a table loaded earlier";
  }

  enum class reply { write, cancelled, ended };

  // Before a result replaces a table file loaded in this run, or makes a
  // file named like a menu number, the person at the terminal is asked;
  // anything but y cancels the write. An answer cannot be typed ahead.
  reply ask_before_writing(const char* label, const std::string& name,
                           const std::vector<std::size_t>& found) {
    std::string question;
    std::string refusal;
    std::error_code failed;
    if (!found.empty()) {
      const std::string held = held_text(found);
      question = name + " holds " + held + ": replace it? [y/N] ";
      refusal = "not written: it holds " + held;
    } else if (is_menu_number(name) && !std::filesystem::exists(name, failed)) {
      question = std::string("write ") + result_words(label) +
                 " to a new file named \"" + name + "\"? [y/N] ";
      refusal = "not written: \"" + name + "\" is a menu number";
    } else {
      return reply::write;
    }
    if (input_waiting()) {
      report(name, refusal);
      return reply::cancelled;
    }
    talk_->ask(printable(question));
    std::string typed;
    bool interrupted = false;
    const bool read = read_answer(&typed, &interrupted);
    if (interrupted) {
      console_.clear();
      report(name, "interrupted");
      return reply::cancelled;
    }
    if (!read || console_failed()) {
      report(name, "not written: end of input");
      return reply::ended;
    }
    if (!is_yes(typed)) {
      report(name, "not written");
      return reply::cancelled;
    }
    return reply::write;
  }

  // After an option was abandoned before its file name was read: takes the
  // name if it has been typed already, so that the next word read is a menu
  // number, but never waits for one.
  bool take_typed_name(const char* label, std::string* name) {
    // A name on a line of its own shows after the prompt it was typed for.
    if (talk_ != nullptr) talk_->ask(name_prompt(label));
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
              if (!both_loaded(why)) return func();
              func sum = add_tables(slots_.first, slots_.second, why, watch);
              tell_ranges(why);
              return sum;
            });
      case 4:
        return compute_and_write(&slots_.product, "product",
                                 [this](std::string* why, monitor watch) {
                                   if (!both_loaded(why)) return func();
                                   func product = multiply_tables(
                                       slots_.first, slots_.second, why, watch);
                                   tell_ranges(why);
                                   return product;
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
            nullptr, "fit",
            [this](std::string* why, monitor watch) {
              if (slots_.product.count > 0)
                return slots_.product.Approxy(why, watch, &fitted_);
              *why = "no product to approximate: choose option 4 first";
              return func();
            },
            &fitted_);
      default:
        return true;
    }
  }

  // A table file refused may be of another form than a table file: its
  // first lines tell which, and the reason says so.
  // A person at the terminal (`all`) is told every sign at once, and of a
  // file that is not text, only that.
  static std::string with_format_hint(const std::string& name,
                                      const std::string& why, bool all) {
    // A pipe or a device read again would wait, or lose what it gives.
    std::string start;
    if (!read_start_of_regular_file(name, format_hint_bytes, &start)) {
      return why;
    }
    std::istringstream head(start);
    if (all) return with_every_sign(why, read_format_signs(head));
    switch (guess_format_mistake(head)) {
      case format_mistake::result_file:
        return result_file_reason;
      case format_mistake::decimal_comma:
        return why + decimal_comma_hint;
      case format_mistake::comma_separated:
        return why + commas_hint;
      case format_mistake::header:
        return why + header_hint;
      case format_mistake::none:
        break;
    }
    return why;
  }

  static std::string with_every_sign(const std::string& why,
                                     const format_signs& signs) {
    if (signs.gzip) return "a gzip file, not a table file";
    if (signs.binary) return "a binary file, not a table file";
    // One reason, whatever the first x made of the count.
    std::string told = signs.result_file ? result_file_reason : why;
    if (signs.comment) told += "; a table file has no comment lines";
    if (signs.header) told += header_hint;
    if (signs.commas) told += commas_hint;
    if (signs.semicolons) {
      told += "; numbers are separated by spaces, not semicolons";
    }
    if (signs.decimal_comma) told += decimal_comma_hint;
    return told;
  }

  static constexpr const char* result_file_reason =
      "looks like a result file (x y lines, no point count); a table file "
      "starts with its point count";
  static constexpr const char* decimal_comma_hint =
      "; numbers take a decimal point, not a comma";
  static constexpr const char* commas_hint =
      "; numbers are separated by spaces, not commas";
  static constexpr const char* header_hint =
      "; a table file starts with its point count, with no header line";

  // Tables that share no grid point are told with their ranges, which
  // show why.
  void tell_ranges(std::string* why) const {
    if (*why != "no common grid point") return;
    *why += ": first table x " + range_text(slots_.first, " to ") +
            ", second table x " + range_text(slots_.second, " to ");
  }

  // The terminal whose typed-ahead keys Ctrl-C must keep during work: the
  // line editor's, which shows them when it reads them.
  console_terminal* typing_terminal() const {
    return editing() && terminal_ != nullptr &&
                   terminal_->reads_stop_on_interrupt()
               ? terminal_
               : nullptr;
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
        if (talking()) report(label, "not loaded: end of input");
        return false;
      case name_word::unusable:
      case name_word::interrupted:
        return true;
      case name_word::usable:
        break;
    }
    std::error_code failed;
    if (talking() && is_menu_number(name) &&
        !std::filesystem::exists(name, failed)) {
      report(name,
             "no such file; the option asks for a file name (Ctrl-C "
             "cancels it)");
      return true;
    }
    std::string why;
    try {
      listening guard(signals_, &ending_);
      const typing_kept typing(typing_terminal());
      progress_monitor monitor(signals_, progress_terminal(), name, terminal_,
                               editing());
      // A stopped load says "interrupted" and keeps the table it replaces; a
      // load that succeeds may still warn.
      const bool loaded = slot->input(name, &why, &monitor);
      // A table read with a warning keeps the reader's words, which name a
      // result file where they fit.
      if (!loaded && why != "interrupted") {
        why = with_format_hint(name, why, talking());
      }
      if (!loaded || !why.empty()) report(name, why);
      if (loaded) {
        remember_source(label, name);
        confirm("loaded", name, *slot);
      }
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
  bool compute_and_write(func* slot, const char* label, compute make,
                         const line_equation* line = nullptr) {
    func result;
    std::string why;
    bool interrupted = false;
    try {
      listening guard(signals_, &ending_);
      const typing_kept typing(typing_terminal());
      progress_monitor monitor(signals_, progress_terminal(), label, terminal_,
                               editing());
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
      report(take_typed_name(label, &name) ? name : label, "interrupted");
      return true;
    }
    std::string name;
    // At the terminal an option that cannot run says so at once and asks
    // for no file name; one typed on its line goes with it.
    if (editing() && result.count == 0) {
      report(take_name_on_line(&name) ? name : label,
             why.empty() ? "no result" : why);
      return true;
    }
    const name_word read = read_name(label, &name);
    if (read == name_word::end) {
      // No file is due any more, but what the option found is still told.
      if (!why.empty() || result.count == 0) {
        report(label, why.empty() ? "no result" : why);
      }
      if (talking()) report(label, "not written: end of input");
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
    const std::vector<std::size_t> found =
        editing() ? sources_at(name) : std::vector<std::size_t>();
    if (editing()) {
      switch (ask_before_writing(label, name, found)) {
        case reply::write:
          break;
        case reply::cancelled:
          return true;
        case reply::ended:
          return false;
      }
    }
    std::string write_why;
    try {
      listening guard(signals_, &ending_);
      const typing_kept typing(typing_terminal());
      progress_monitor monitor(signals_, progress_terminal(), name, terminal_,
                               editing());
      // A stopped write says "interrupted" and leaves the file as it was.
      if (!written->output(name, &write_why, &monitor)) {
        report(name, write_why);
      } else {
        // The file holds the result now, no longer the table.
        for (auto i = found.rbegin(); i != found.rend(); ++i) {
          sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(*i));
        }
        confirm("wrote", name, *written,
                line != nullptr ? "; " + line_text(*line) : "");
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
  // The files the first and the second table came from, as typed.
  std::string first_name_;
  std::string second_name_;
  std::vector<table_source> sources_;
  // The line of the latest fit, told when it is written.
  line_equation fitted_;
};

}  // namespace

int run_menu(std::istream& console, std::ostream& screen, std::ostream& errors,
             bool is_terminal, bool errors_is_terminal, work_signals* signals,
             console_terminal* terminal, const console_source* source,
             conversation* talk, bool plain_terminal,
             const std::vector<std::string>& startup) {
  return menu(console, screen, errors, is_terminal, errors_is_terminal,
              signals != nullptr ? *signals : quiet_signals(), terminal, source,
              talk, plain_terminal)
      .run(startup);
}
