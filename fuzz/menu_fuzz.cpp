// The whole menu loop on an arbitrary console stream, run in a fresh
// temporary folder that holds a few table files of every kind. Whatever
// names the stream holds, the sandbox keeps every file call inside that
// folder. The loop must end (at the end of the stream at the latest) with
// status 0, and every diagnostic is one "tabfunc: NAME: why" line without
// a control character, whatever bytes the console held. The first
// byte chooses whether the screen and the error stream are terminals (bits
// 0 and 1), and every how many polls of long work a Ctrl-C comes (bits 2 to
// 7; 0: never), on a clock that moves 0.3 s at every reading, so that
// progress lines are drawn and every option is stopped at every point.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/sandbox.h"
#include "main/menu.h"
#include "main/progress.h"
#include "platform/interrupt.h"

namespace {

struct table_file {
  const char* name;
  const char* text;
};

// Short names, so that the fuzzer finds them.
constexpr table_file table_files[] = {
    {"a", "3\n0 1\n1 3\n2 5\n"},
    {"b", "4\n1 2\n2 2\n3 2\n4 2\n"},
    {"c", "6\n0 2\n1 2.9\n2 4.2\n3 4.8\n4 6.1\n5 7.2\n"},
    {"d", "2\n10 1\n0 2\n"},
    {"e", ""},
    {"f", "1\n4 7\n"},
    {"g", "3\n0 1\n0.5 2\n1 3\n"},
    {"i", "3\n0 1e308\n1 -1e308\n2 1e-308\n"},
    {"j", "3\n0.5 1\n1.5 2\n2.5 3\n"},
    {"k", "6\n-3 1\n-2 2\n-1 3\n0 4\n1 5\n2 6\n"},
    {"l", "2000000000\n0 1\n"},
    {"m", "\x01\xff\x7f garbage\n"},
    {"n", "3\n5 1\n5 2\n5 3\n"},
    {"o", "2\n-2147483649 1\n2147483648 2\n"},
};

// Ctrl-C at every `period`-th poll while the menu listens, and a clock
// that runs fast.
class scripted_signals : public work_signals {
 public:
  explicit scripted_signals(int period) : period_(period) {}

  void start_listening() override {
    listening_ = true;
    noted_ = false;
  }
  void stop_listening() override { listening_ = false; }
  bool interrupted() override {
    if (listening_ && period_ > 0 && ++polls_ % period_ == 0) noted_ = true;
    return noted_;
  }
  double seconds() override { return clock_ += 0.3; }

 private:
  const int period_;
  bool listening_ = false;
  bool noted_ = false;
  long polls_ = 0;
  double clock_ = 0;
};

// Output that is thrown away.
class null_buffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool is_table_name(const std::string& name) {
  for (const table_file& file : table_files) {
    if (name == file.name) return true;
  }
  return false;
}

// Brings the folder back to the tables alone. What a run added is removed
// and a table it overwrote is written again, but an unchanged table is left
// in place: creating and removing files costs far more than reading them.
void lay_out_folder() {
  namespace fs = std::filesystem;
  const std::string& folder = sandbox::folder();
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!is_table_name(name) && name != "s")
      fs::remove_all(entry.path(), error);
  }
  for (const table_file& file : table_files) {
    const std::string path = folder + "/" + file.name;
    if (content(path) != file.text) {
      std::ofstream(path, std::ios::binary) << file.text;
    }
  }
  // A folder, for the names that are folders; a run may write into it.
  const std::string sub = folder + "/s";
  if (!fs::is_directory(sub, error) || !fs::is_empty(sub, error)) {
    fs::remove_all(sub, error);
    fs::create_directory(sub, error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const bool is_terminal = (data[0] & 1) != 0;
  const bool errors_is_terminal = (data[0] & 2) != 0;
  scripted_signals signals(data[0] >> 2);
  std::istringstream console(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  null_buffer discard;
  std::ostream screen(&discard);
  std::ostringstream errors;

  lay_out_folder();
  int status;
  {
    sandbox::guard guard;
    status = run_menu(console, screen, errors, is_terminal, errors_is_terminal,
                      &signals);
  }
  fuzz_require(status == 0, "the menu ends with status 0");

  std::istringstream lines(errors.str());
  const std::string erase = progress_erase;
  for (std::string line; std::getline(lines, line);) {
    // A progress line is overwritten in place; what stays is what follows
    // its last erasure.
    const std::size_t erased = line.rfind(erase);
    if (erased != std::string::npos) line.erase(0, erased + erase.size());
    if (line.empty()) continue;
    fuzz_require(line.rfind("tabfunc: ", 0) == 0 &&
                     line.find(": ", 9) != std::string::npos,
                 "a diagnostic is one \"tabfunc: NAME: why\" line");
    for (const char c : line) {
      const unsigned char byte = static_cast<unsigned char>(c);
      fuzz_require(byte >= 0x20 && byte != 0x7f,
                   "a diagnostic holds no control character");
    }
  }
  return 0;
}
