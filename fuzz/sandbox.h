#ifndef TABFUNC_FUZZ_SANDBOX_H_
#define TABFUNC_FUZZ_SANDBOX_H_

#include <string>

// A fresh temporary folder that a fuzzed run of the program cannot leave.
// While a guard is alive, every call of the open, fopen, freopen, creat and
// truncate families (the ways to create, truncate or read a file) whose path
// does not resolve inside the folder fails with EACCES, whatever the program
// makes of the words it reads. The calls are interposed in the fuzz binary
// itself; the program is not changed.
namespace sandbox {

/// The folder's canonical absolute path; made on first use, removed at exit.
const std::string& folder();

/// Removes everything inside the folder.
void clear_folder();

/// True when `path`, taken relative to `dirfd` (AT_FDCWD for the working
/// folder) unless absolute, names the folder or a path inside it, reached
/// without passing through a symbolic link.
bool allows(const char* path, int dirfd);

/// While alive: the working folder is the sandbox folder, and file calls on
/// paths outside it fail with EACCES. The previous working folder comes
/// back when the guard ends.
class guard {
 public:
  guard();
  ~guard();
  guard(const guard&) = delete;
  guard& operator=(const guard&) = delete;

 private:
  std::string previous_;
};

}  // namespace sandbox

#endif  // TABFUNC_FUZZ_SANDBOX_H_
