/*
 * Finds home folders and whether escape sequences work: on POSIX from the environment, then the
 * password database; on Windows from USERPROFILE, sequences being taken as given.
 */
#include "platform/user_console.h"

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

bool terminal_takes_sequences() {
#ifdef _WIN32
  return true;
#else
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
#endif
}

std::string home_folder(const std::string& user) {
#ifdef _WIN32
  if (!user.empty()) return "";
  const char* profile = std::getenv("USERPROFILE");
  return profile != nullptr ? profile : "";
#else
  if (user.empty()) {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so the password entry is tried.
    if (home != nullptr && *home != '\0') return home;
  }
  const struct passwd* entry =
      user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
#endif
}
