/*
 * Works out what can be added to a partly typed file name. complete_file_name expands a leading
 * "~", then complete_in_folder reads the folder the word names and compares its entries with the
 * part after the last slash. The result is text to insert or a list of choices, with names that
 * hold whitespace kept apart. Nothing is cached, so each call sees the folder as it is then.
 */
#include "main/file_completion.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "platform/user_console.h"

namespace {

namespace fs = std::filesystem;

bool has_whitespace(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
  });
}

// A UTF-8 continuation byte: a shared prefix must not end inside a
// character.
bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

file_completion complete_in_folder(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  // The slash stays with the folder, so that "/x" is looked up in "/" and not in the working
  // folder; "sub/a" splits into "sub/" and "a".
  const std::string folder(
      slash == std::string_view::npos ? "" : word.substr(0, slash + 1));
  const std::string start(
      slash == std::string_view::npos ? word : word.substr(slash + 1));

  std::vector<std::string> names;
  std::vector<std::string> shown;
  std::vector<std::string> untypable;
  std::error_code failed;
  fs::directory_iterator entries(folder.empty() ? "." : folder,
                                 fs::directory_options::skip_permission_denied,
                                 failed);
  // An error on opening or advancing ends the loop without an exception, and the names found so
  // far are still used.
  for (const fs::directory_iterator end; !failed && entries != end;
       entries.increment(failed)) {
    const std::string name = entries->path().filename().string();
    if (name.compare(0, start.size(), start) != 0) continue;
    // Hidden names are offered only once the dot itself has been typed.
    if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
    if (has_whitespace(name)) {
      untypable.push_back(name);
      continue;
    }
    // With an error code a dangling link does not throw; it counts as a file.
    std::error_code ignored;
    // Through a link too: a link to a folder is completed as a folder.
    const bool folder_entry = entries->is_directory(ignored);
    names.push_back(name);
    shown.push_back(folder_entry ? name + "/" : name + " ");
  }
  file_completion completion;
  std::sort(untypable.begin(), untypable.end());
  completion.untypable = std::move(untypable);
  if (names.empty()) return completion;
  if (names.size() == 1) {
    // The insertion includes the closing "/" or space: "fi" with only first.txt present gives
    // "rst.txt ".
    completion.insert = shown.front().substr(start.size());
    return completion;
  }
  // The prefix common to all names can only shrink, so comparing each with the first is enough:
  // sum1.txt and sum2.txt share "sum", and "s" gets "um".
  const std::string& first = names.front();
  std::size_t shared = first.size();
  for (const std::string& name : names) {
    std::size_t i = 0;
    while (i < shared && i < name.size() && name[i] == first[i]) ++i;
    shared = i;
  }
  // If the whole first name is shared there is no next byte to look at, hence the second test.
  while (shared > start.size() && shared < first.size() &&
         continues_character(first[shared])) {
    --shared;
  }
  if (shared > start.size()) {
    completion.insert = first.substr(start.size(), shared - start.size());
    return completion;
  }
  // The space marks a finished file name for insertion only; in a list it goes, while the "/" of a
  // folder stays.
  for (std::string& name : shown) {
    if (name.back() == ' ') name.pop_back();
  }
  std::sort(shown.begin(), shown.end());
  completion.choices = std::move(shown);
  return completion;
}

bool completes_something(const file_completion& completion) {
  return !completion.insert.empty() || !completion.choices.empty() ||
         !completion.untypable.empty();
}

}  // namespace

// Without a slash the word stays as typed, since the name after "~" may be unfinished. "~/x" asks
// for the home folder of "", "~u/x" for that of "u"; if none is found the word is returned
// unchanged.
std::string expand_home(std::string_view word) {
  const std::size_t slash = word.find('/');
  if (word.empty() || word[0] != '~' || slash == std::string_view::npos) {
    return std::string(word);
  }
  const std::string home = home_folder(std::string(word.substr(1, slash - 1)));
  if (home.empty()) return std::string(word);
  // "/" as the home folder: "~/x" is "/x", not "//x".
  const std::string folder =
      home.back() == '/' ? home.substr(0, home.size() - 1) : home;
  return folder + std::string(word.substr(slash));
}

file_completion complete_file_name(std::string_view word) {
  const std::string expanded = expand_home(word);
  if (expanded != word) {
    file_completion completion = complete_in_folder(expanded);
    completion.word = expanded;
    return completion;
  }
  file_completion completion = complete_in_folder(word);
  if (completes_something(completion)) return completion;
  // The number of a menu choice may be typed right before the name: "1fir" is tried as "fir". The
  // whole word goes first, so a file whose own name starts with a digit is still found. A word of
  // digits alone leaves no name to complete.
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits == word.size()) return completion;
  return complete_in_folder(word.substr(digits));
}
