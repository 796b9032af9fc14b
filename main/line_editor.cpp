#include "main/line_editor.h"

#include <histedit.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "main/diagnostics.h"
#include "main/file_completion.h"
#include "platform/console_input.h"
#include "platform/state_file.h"

namespace {

// Lines that the up arrow recalls, of this run and the ones before.
constexpr int history_lines = 500;
// The first line of a history file as libedit writes it, before the lines
// it keeps, each on a line of its own in its encoding.
constexpr const char* history_cookie = "_HiStOrY_V2_";
// Choices listed for an ambiguous Tab before the rest is only counted.
constexpr std::size_t listed_choices = 200;
// Columns assumed where the terminal does not tell its width.
constexpr int default_columns = 80;

// Characters a name takes on the screen: one for each UTF-8 sequence.
std::size_t shown_width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// How many names a row of `columns` takes when each is padded to the
// widest, and two spaces stand between them.
std::size_t names_across(const std::vector<std::string>& names, int columns) {
  std::size_t widest = 0;
  for (const std::string& name : names) {
    widest = std::max(widest, shown_width(name));
  }
  return std::max<std::size_t>(
      1, (static_cast<std::size_t>(std::max(columns, 1)) + 2) / (widest + 2));
}

std::size_t rows_in_columns(const std::vector<std::string>& names,
                            int columns) {
  const std::size_t across = names_across(names, columns);
  return (names.size() + across - 1) / across;
}

// The names in columns down the screen, as shells list them, each padded
// to the widest.
void list_in_columns(const std::vector<std::string>& names, int columns,
                     FILE* out) {
  std::size_t widest = 0;
  for (const std::string& name : names) {
    widest = std::max(widest, shown_width(name));
  }
  const std::size_t cell = widest + 2;
  const std::size_t across = names_across(names, columns);
  const std::size_t down = (names.size() + across - 1) / across;
  for (std::size_t row = 0; row < down; ++row) {
    std::string line;
    for (std::size_t column = 0; column < across; ++column) {
      const std::size_t at = column * down + row;
      if (at >= names.size()) break;
      if (!line.empty()) line.append(cell - shown_width(line) % cell, ' ');
      line += names[at];
    }
    std::fputs((line + "\n").c_str(), out);
  }
}

unsigned char list_completion(EditLine* editor) {
  const LineInfo* line = el_line(editor);
  const char* start = line->cursor;
  while (start > line->buffer && start[-1] != ' ' && start[-1] != '\t') {
    --start;
  }
  const std::string word(start, line->cursor);
  const file_completion completion = complete_file_name(word);
  if (!completion.word.empty()) {
    el_deletestr(editor, static_cast<int>(word.size()));
    if (el_insertstr(editor, completion.word.c_str()) != 0) return CC_ERROR;
  }
  if (!completion.insert.empty()) {
    return el_insertstr(editor, completion.insert.c_str()) == 0 ? CC_REFRESH
                                                                : CC_ERROR;
  }
  if (completion.choices.empty() && completion.untypable.empty()) {
    return completion.word.empty() ? CC_ERROR : CC_REFRESH;
  }
  FILE* out = nullptr;
  if (el_get(editor, EL_GETFP, 1, &out) != 0 || out == nullptr) return CC_ERROR;
  int columns = 0;
  if (el_get(editor, EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = default_columns;
  }
  std::fputc('\n', out);
  // Up to listed_choices of each kind, or all of them once the person
  // asked for all.
  const auto list = [&](std::size_t most, std::vector<std::string>* listed,
                        std::vector<std::string>* shown) {
    listed->clear();
    shown->clear();
    for (const std::string& choice : completion.choices) {
      if (listed->size() == most) break;
      // A name's bytes must not act on the terminal.
      listed->push_back(printable(choice));
    }
    for (const std::string& name : completion.untypable) {
      if (shown->size() == most) break;
      shown->push_back("\"" + printable(name) + "\"");
    }
  };
  std::vector<std::string> listed;
  std::vector<std::string> shown;
  list(listed_choices, &listed, &shown);
  std::size_t rows = rows_in_columns(listed, columns) +
                     (listed.size() < completion.choices.size() ? 1 : 0);
  if (!shown.empty()) rows += 1 + rows_in_columns(shown, columns);
  int lines = 0;
  if (el_get(editor, EL_GETTC, "li", &lines) != 0) lines = 0;
  // A list taller than the screen would push the menu out of sight.
  if (lines > 0 && rows >= static_cast<std::size_t>(lines)) {
    std::fprintf(out, "Display all %zu names? (y or n)",
                 completion.choices.size() + completion.untypable.size());
    std::fflush(out);
    char key = 0;
    const bool all =
        el_getc(editor, &key) == 1 && (key == 'y' || key == 'Y' || key == ' ');
    std::fputc('\n', out);
    if (!all) {
      std::fflush(out);
      return CC_REDISPLAY;
    }
    list(completion.choices.size() + completion.untypable.size(), &listed,
         &shown);
  }
  list_in_columns(listed, columns, out);
  if (listed.size() < completion.choices.size()) {
    std::fprintf(out, "(%zu more)\n",
                 completion.choices.size() - listed.size());
  }
  if (!shown.empty()) {
    std::fputs(
        "not listed above: a file name typed here is one word, and "
        "these hold whitespace:\n",
        out);
    list_in_columns(shown, columns, out);
  }
  std::fflush(out);
  return CC_REDISPLAY;
}

unsigned char complete(EditLine* editor, int) {
  // Nothing may be thrown through libedit, which would leave the terminal
  // raw: a list too large for memory is no completion.
  try {
    return list_completion(editor);
  } catch (const std::bad_alloc&) {
    return CC_ERROR;
  } catch (const std::length_error&) {
    return CC_ERROR;
  }
}

// The lines of a history file after its first, as libedit wrote them; none
// when it is not one (libedit would load nothing from it either).
std::vector<std::string> saved_lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t end = std::min(file.find('\n', at), file.size());
    lines.push_back(file.substr(at, end - at));
    at = end + 1;
  }
  if (lines.empty() || lines.front() != history_cookie) return {};
  lines.erase(lines.begin());
  return lines;
}

// Why a history folder or file was refused, as the warning says it.
const char* refusal_reason(state_file::refusal refused) {
  switch (refused) {
    case state_file::refusal::link:
      return "a symbolic link";
    case state_file::refusal::other_owner:
      return "owned by another user";
    case state_file::refusal::others_may_write:
      return "writable by other users";
    case state_file::refusal::none:
      break;
  }
  return "";
}

History* new_history() {
  History* made = history_init();
  HistEvent event;
  history(made, &event, H_SETSIZE, history_lines);
  history(made, &event, H_SETUNIQUE, 1);
  return made;
}

line_editor* editor_of(EditLine* editor) {
  void* self = nullptr;
  el_get(editor, EL_CLIENTDATA, &self);
  return static_cast<line_editor*>(self);
}

}  // namespace

const char* line_editor::prompt_of(EditLine* editor) {
  return editor_of(editor)->prompt_.c_str();
}

unsigned char line_editor::redraw(EditLine* editor, int) {
  const line_editor* self = editor_of(editor);
  FILE* out = nullptr;
  if (el_get(editor, EL_GETFP, 1, &out) != 0 || out == nullptr) return CC_ERROR;
  // Home and erase, as the menu clears it; without sequences the screen is
  // drawn again below what it shows.
  std::fputs(self->sequences_ ? "\x1b[H\x1b[2J" : "\n", out);
  std::fputs(self->screen_.c_str(), out);
  std::fflush(out);
  return CC_REDISPLAY;
}

line_editor::line_editor(const char* program, bool (*stop_asked)(),
                         bool (*end_asked)(), bool sequences,
                         std::string history_file)
    : editor_(nullptr),
      history_(new_history()),
      fresh_(new_history()),
      stop_asked_(stop_asked),
      end_asked_(end_asked),
      sequences_(sequences),
      history_file_(std::move(history_file)) {
  // File names typed in the user's own character set; where that is the
  // C locale's ASCII, in UTF-8, which a terminal sends for what ASCII lacks.
  const char* chosen = std::setlocale(LC_CTYPE, "");
  const std::string locale = chosen != nullptr ? chosen : "C";
  if (locale == "C" || locale == "POSIX") std::setlocale(LC_CTYPE, "C.UTF-8");
  editor_ = el_init(program, stdin, stdout, stderr);
  HistEvent event;
  if (!history_file_.empty()) {
    const std::size_t slash = history_file_.find_last_of('/');
    state_file::refusal refused = state_file::refusal::none;
    keeping_ =
        slash != std::string::npos &&
        kept_.open(history_file_.substr(0, slash),
                   history_file_.substr(slash + 1), &refused, &refused_name_);
    if (refused != state_file::refusal::none) {
      refused_why_ = std::string(refusal_reason(refused)) +
                     "; the history is off for this run";
    }
    // A missing or unreadable history is an empty one.
    const std::string readable = keeping_ ? kept_.reading_name() : "";
    if (!readable.empty()) history(history_, &event, H_LOAD, readable.c_str());
    kept_.done_reading();
  }
  el_set(editor_, EL_CLIENTDATA, this);
  el_set(editor_, EL_PROMPT, prompt_of);
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_HIST, history, history_);
  // libedit puts the terminal back as it was before a signal acts, the
  // default end of Ctrl-C at the menu included, and follows a resize.
  el_set(editor_, EL_SIGNAL, 1);
  el_set(editor_, EL_ADDFN, "tabfunc-complete", "Complete a file name",
         complete);
  el_set(editor_, EL_BIND, "^I", "tabfunc-complete", nullptr);
  el_set(editor_, EL_ADDFN, "tabfunc-redraw", "Draw the screen again", redraw);
  el_set(editor_, EL_BIND, "^L", "tabfunc-redraw", nullptr);
  // Ctrl-Left and Ctrl-Right as xterm and its kin send them.
  for (const char* left : {"\033[1;5D", "\033[5D", "\033O5D"}) {
    el_set(editor_, EL_BIND, left, "ed-prev-word", nullptr);
  }
  for (const char* right : {"\033[1;5C", "\033[5C", "\033O5C"}) {
    el_set(editor_, EL_BIND, right, "em-next-word", nullptr);
  }
  el_source(editor_, nullptr);
}

line_editor::~line_editor() {
  el_end(editor_);
  save_history();
  history_end(fresh_);
  history_end(history_);
}

bool line_editor::history_refused(std::string* name, std::string* why) const {
  if (refused_why_.empty()) return false;
  *name = refused_name_;
  *why = refused_why_;
  return true;
}

bool line_editor::save_history() {
  HistEvent event;
  if (!keeping_ || history(fresh_, &event, H_GETSIZE) != 0 || event.num <= 0) {
    return false;
  }
  const int fresh = event.num;
  // Nothing may be thrown from here, which runs in the destructor too.
  try {
    const bool saved =
        kept_.replace([&](const std::string& now, std::FILE* out) {
          // What other runs saved since, the oldest of it first dropped
          // where the 500 lines would be passed, then the lines of this run
          // in libedit's own encoding; libedit writes no first line of its
          // own after another.
          const std::vector<std::string> lines = saved_lines(now);
          const std::size_t kept = std::min(
              lines.size(),
              static_cast<std::size_t>(std::max(history_lines - fresh, 0)));
          if (std::fprintf(out, "%s\n", history_cookie) < 0) return false;
          for (std::size_t i = lines.size() - kept; i < lines.size(); ++i) {
            if (std::fprintf(out, "%s\n", lines[i].c_str()) < 0) return false;
          }
          return history(fresh_, &event, H_SAVE_FP, out) >= 0;
        });
    if (saved) history(fresh_, &event, H_CLEAR);
    return saved;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

line_editor::int_type line_editor::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    int length = 0;
    errno = 0;
    const char* text = el_gets(editor_, &length);
    if (text != nullptr && length > 0) {
      line_.assign(text, static_cast<std::size_t>(length));
      break;
    }
    const bool interrupted = errno == EINTR;
    if (length != 0 && interrupted && !stop_asked_()) continue;
    if (length != 0 && !interrupted) error_ = errno != 0 ? errno : EIO;
    // The terminal has gone, or hung up: the history is kept now, as a
    // second hang-up may end the program before its end comes.
    if (length != 0 && (!interrupted || end_asked_())) save_history();
    // Ctrl-D on an empty line, or a line dropped by Ctrl-C: what is printed
    // next (the shell's prompt, a diagnostic) starts a line of its own.
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return traits_type::eof();
  }
  std::string recalled = line_;
  while (!recalled.empty() &&
         (recalled.back() == '\n' || recalled.back() == '\r')) {
    recalled.pop_back();
  }
  if (recalled.find_first_not_of(" \t") != std::string::npos) {
    HistEvent event;
    history(history_, &event, H_ENTER, recalled.c_str());
    history(fresh_, &event, H_ENTER, recalled.c_str());
  }
  char* begin = &line_[0];
  setg(begin, begin, begin + line_.size());
  return traits_type::to_int_type(*gptr());
}

std::streamsize line_editor::showmanyc() {
  // Between reads the terminal is in its own line mode, which counts only
  // lines ended with Enter: reading one then does not wait.
  const long long pending = bytes_waiting(0);
  return pending > 0 ? static_cast<std::streamsize>(pending) : 0;
}
