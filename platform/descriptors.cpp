#include "platform/descriptors.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

long long read_once(std::FILE* file, char* out, std::size_t wanted) {
#ifdef _WIN32
  return _read(_fileno(file), out, static_cast<unsigned>(wanted));
#else
  return ::read(fileno(file), out, wanted);
#endif
}

long long write_once(std::FILE* file, const char* text, std::size_t length) {
#ifdef _WIN32
  return _write(_fileno(file), text, static_cast<unsigned>(length));
#else
  return ::write(fileno(file), text, length);
#endif
}
