// The Windows side of state_file: nothing is kept, as there is no line
// editor there to keep it for.

#include "platform/state_file.h"

state_file::~state_file() = default;

bool state_file::open(const std::string& folder, const std::string& name,
                      refusal* refused, std::string* refused_path) {
  static_cast<void>(folder);
  static_cast<void>(name);
  *refused = refusal::none;
  refused_path->clear();
  return false;
}

std::string state_file::reading_name() { return ""; }

void state_file::done_reading() {}

bool state_file::replace(
    const std::function<bool(const std::string& now, std::FILE* out)>& write) {
  static_cast<void>(write);
  return false;
}
