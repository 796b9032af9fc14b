#ifndef TABFUNC_TABLE_CONSOLE_WORD_H_
#define TABFUNC_TABLE_CONSOLE_WORD_H_

// The words of the console: a file name after a menu number. Here rather
// than beside the menu, as func::input() and func::output() read their file
// names themselves, and table/ may not include main/.

#include <cstddef>
#include <iosfwd>
#include <string>

/// Longest file name that is handed to the file system.
constexpr std::size_t max_file_name_length = 99;

/// Reads the next whitespace-delimited word, keeping its first `limit`
/// characters; the rest of the word is consumed and *cut set. Returns false
/// at the end of input before any character of a word.
bool read_word(std::istream& in, std::size_t limit, std::string* word,
               bool* cut);

#endif  // TABFUNC_TABLE_CONSOLE_WORD_H_
