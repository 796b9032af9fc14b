#ifndef TABFUNC_TABLE_CONSOLE_WORD_H_
#define TABFUNC_TABLE_CONSOLE_WORD_H_

// The words of the console: a file name after a menu number. Here rather
// than beside the menu, as func::input() and func::output() read their file
// names themselves, and table/ may not include main/.

#include <cstddef>
#include <iosfwd>
#include <string>

/// Longest word held as a file name. A name is handed to the file system
/// as it is, however long, but no system takes a path of this length
/// (Linux: 4096 bytes, Windows: 32767 characters), so a longer word gets
/// the system's own reason without being held whole.
constexpr std::size_t longest_name_held = std::size_t{1} << 16;

/// Reads the next whitespace-delimited word, keeping its first `limit`
/// characters; the rest of the word is consumed and *cut set. Returns false
/// at the end of input before any character of a word.
bool read_word(std::istream& in, std::size_t limit, std::string* word,
               bool* cut);

#endif  // TABFUNC_TABLE_CONSOLE_WORD_H_
