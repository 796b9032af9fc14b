#ifndef TABFUNC_PLATFORM_CONSOLE_OUTPUT_H_
#define TABFUNC_PLATFORM_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <streambuf>

/// The console's output written straight to a descriptor (standard output:
/// 1), each flush in full: a write cut short by a signal or taking part of
/// the bytes goes on with the rest. A write that fails ends the output and
/// keeps its errno for write_error; nothing is written after it.
class descriptor_output : public std::streambuf {
 public:
  explicit descriptor_output(int descriptor);

  /// The errno of the write that failed; 0 while none failed.
  int write_error() const { return error_; }

 protected:
  int_type overflow(int_type next) override;
  int sync() override;

 private:
  static constexpr std::size_t buffer_size = 4096;

  bool write_held();

  int descriptor_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
};

#endif  // TABFUNC_PLATFORM_CONSOLE_OUTPUT_H_
