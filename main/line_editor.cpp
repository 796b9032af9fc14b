#include "main/line_editor.h"

#include <histedit.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <string>

#include "main/diagnostics.h"
#include "main/file_completion.h"
#include "platform/console_input.h"

namespace {

// Lines of the run that the up arrow recalls.
constexpr int history_lines = 500;
// Choices listed for an ambiguous Tab before the rest is only counted.
constexpr std::size_t listed_choices = 200;

// The menu line is the prompt: libedit adds none.
const char* no_prompt(EditLine*) { return ""; }

unsigned char complete(EditLine* editor, int) {
  const LineInfo* line = el_line(editor);
  const char* start = line->cursor;
  while (start > line->buffer && start[-1] != ' ' && start[-1] != '\t') {
    --start;
  }
  const file_completion completion =
      complete_file_name(std::string(start, line->cursor));
  if (!completion.insert.empty()) {
    return el_insertstr(editor, completion.insert.c_str()) == 0 ? CC_REFRESH
                                                                : CC_ERROR;
  }
  if (completion.choices.empty()) return CC_ERROR;
  FILE* out = nullptr;
  if (el_get(editor, EL_GETFP, 1, &out) != 0 || out == nullptr) return CC_ERROR;
  std::fputc('\n', out);
  std::size_t listed = 0;
  for (const std::string& choice : completion.choices) {
    if (listed == listed_choices) break;
    // A name's bytes must not act on the terminal.
    std::fputs((printable(choice) + "  ").c_str(), out);
    ++listed;
  }
  if (listed < completion.choices.size()) {
    std::fprintf(out, "(%zu more)", completion.choices.size() - listed);
  }
  std::fputc('\n', out);
  std::fflush(out);
  return CC_REDISPLAY;
}

}  // namespace

line_editor::line_editor(const char* program, bool (*stop_asked)())
    : editor_(nullptr), history_(history_init()), stop_asked_(stop_asked) {
  // File names typed in the user's own character set.
  std::setlocale(LC_CTYPE, "");
  editor_ = el_init(program, stdin, stdout, stderr);
  HistEvent event;
  history(history_, &event, H_SETSIZE, history_lines);
  history(history_, &event, H_SETUNIQUE, 1);
  el_set(editor_, EL_CLIENTDATA, this);
  el_set(editor_, EL_PROMPT, no_prompt);
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_HIST, history, history_);
  // libedit puts the terminal back as it was before a signal acts, the
  // default end of Ctrl-C at the menu included, and follows a resize.
  el_set(editor_, EL_SIGNAL, 1);
  el_set(editor_, EL_ADDFN, "tabfunc-complete", "Complete a file name",
         complete);
  el_set(editor_, EL_BIND, "^I", "tabfunc-complete", nullptr);
  el_source(editor_, nullptr);
}

line_editor::~line_editor() {
  el_end(editor_);
  history_end(history_);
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
    if (length == 0) return traits_type::eof();
    if (errno == EINTR && !stop_asked_()) continue;
    if (errno != EINTR) error_ = errno != 0 ? errno : EIO;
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
