/*
 * Looks up TERM and HOME in the environment, with the password database behind HOME.
 */
#include "platform/user_console.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool terminal_takes_sequences() {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

std::string home_folder(const std::string& user) {
  if (user.empty()) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
  }
  // The next lookup may overwrite the entry, so its folder is copied into the returned string at
  // once.
  const struct passwd* entry =
      user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}
