#ifndef TABFUNC_PLATFORM_CONSOLE_INPUT_H_
#define TABFUNC_PLATFORM_CONSOLE_INPUT_H_

#include <cstddef>
#include <memory>
#include <streambuf>

/// Bytes the descriptor (standard input: 0) can give at once, without
/// waiting; 0 when that is not known.
long long bytes_waiting(int descriptor);

/// What a console stream buffer tells when its input has ended: whether a
/// read failed, so that the menu can tell a fault from the end of input.
class console_source {
 public:
  /// The errno of the read that failed and ended the input; 0 while none
  /// failed (also at a plain end of input).
  virtual int read_error() const = 0;

 protected:
  ~console_source() = default;
};

/// The console's input read straight from a descriptor (standard input:
/// 0). A read that fails ends the input as its end does, and keeps its
/// errno for read_error, where a file stream buffer would throw. A read cut
/// short by a signal is tried again. in_avail counts what the descriptor
/// holds without waiting, so typed words can be taken without blocking.
class descriptor_input : public std::streambuf, public console_source {
 public:
  explicit descriptor_input(int descriptor);

  int read_error() const override { return error_; }

 protected:
  int_type underflow() override;
  std::streamsize showmanyc() override;

 private:
  static constexpr std::size_t buffer_size = std::size_t{1} << 16;

  int descriptor_;
  int error_ = 0;
  bool ended_ = false;
  std::unique_ptr<char[]> buffer_;
};

#endif  // TABFUNC_PLATFORM_CONSOLE_INPUT_H_
