#ifndef TABFUNC_MAIN_FILE_COMPLETION_H_
#define TABFUNC_MAIN_FILE_COMPLETION_H_

#include <string>
#include <string_view>
#include <vector>

/// What Tab does to the word before the cursor.
struct file_completion {
  /// When not empty, the word with its "~/" or "~user/" expanded, to stand
  /// in its place before `insert` is added.
  std::string word;
  /// The text to add after the word; empty when nothing can be added.
  std::string insert;
  /// When several names fit and they share nothing more: those names,
  /// sorted, a folder's with a trailing '/'.
  std::vector<std::string> choices;
  /// Names that fit but hold whitespace, which a file name typed at the
  /// menu cannot: sorted, listed beside the choices with a note.
  std::vector<std::string> untypable;
};

/// Completes `word` as the name of a file in the working directory or in
/// the folder that the word names up to its last '/'; "~/" and "~user/" at
/// its start are the home folders. One fitting name is completed whole,
/// with '/' after a folder and a space after a file; several give the part
/// they share. Names that start with '.' fit only a word whose last part
/// does; names with whitespace are never completed. A word that fits no
/// name but starts with the digits of a menu number ("1fi") is completed
/// after them.
file_completion complete_file_name(std::string_view word);

/// `word` with a leading "~/" or "~user/" in place of that home folder, as
/// Tab expands it; the word as it is when it has none or the folder is
/// unknown.
std::string expand_home(std::string_view word);

#endif  // TABFUNC_MAIN_FILE_COMPLETION_H_
