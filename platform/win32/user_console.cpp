#include "platform/user_console.h"

#include <cstdlib>

// A Windows console takes the sequences, or the screen is cleared through
// the console itself.
bool terminal_takes_sequences() { return true; }

std::string home_folder(const std::string& user) {
  // Another user's profile folder has no name to be found by.
  if (!user.empty()) return "";
  const char* profile = std::getenv("USERPROFILE");
  return profile != nullptr ? profile : "";
}
