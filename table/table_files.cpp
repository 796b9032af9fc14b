// The file operations of func: open by name, hand the stream to the text
// reader or writer, and turn a system failure into its errno phrase.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "table/func.h"
#include "table/table_text.h"

namespace {

void set_why(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
}

// The phrase for the errno of the call that just failed; some library paths
// fail without setting errno, and "Success" would be a lie.
std::string system_reason(int error, int fallback) {
  return std::strerror(error != 0 ? error : fallback);
}

bool is_folder(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::is_directory(name, ignored);
}

bool read_console_name(std::string* name) {
  bool cut = false;
  return read_word(std::cin, max_file_name_length, name, &cut) && !cut;
}

}  // namespace

void func::input() {
  std::string name;
  if (read_console_name(&name)) input(name, nullptr);
}

void func::output() {
  std::string name;
  if (read_console_name(&name)) output(name, nullptr);
}

bool func::input(const std::string& name, std::string* why) {
  // A folder opens for reading on POSIX and then reads as empty; say what it
  // is instead of "no point count".
  if (is_folder(name)) {
    set_why(why, std::strerror(EISDIR));
    return false;
  }
  std::ifstream in;
  errno = 0;
  in.open(name);
  if (!in.is_open()) {
    set_why(why, system_reason(errno, ENOENT));
    return false;
  }
  return read_table(in, this, why);
}

bool func::output(const std::string& name, std::string* why) const {
  std::ofstream out;
  errno = 0;
  out.open(name, std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    set_why(why, system_reason(errno, EACCES));
    return false;
  }
  errno = 0;
  if (!write_table(out, *this)) {
    set_why(why, system_reason(errno, EIO));
    return false;
  }
  errno = 0;
  out.close();
  if (out.fail()) {
    set_why(why, system_reason(errno, EIO));
    return false;
  }
  return true;
}
