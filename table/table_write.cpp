// The serial table writer: the result file's lines of table_words.h,
// gathered in a large buffer.

#include <memory>
#include <ostream>

#include "table/table_text.h"
#include "table/table_words.h"

namespace {

// The writer's buffer: large blocks keep the cost per call out of the way.
constexpr std::size_t write_buffer_size = std::size_t{1} << 20;

}  // namespace

bool write_table(std::ostream& out, const func& table) {
  const std::unique_ptr<char[]> buffer(new char[write_buffer_size]);
  char* const begin = buffer.get();
  char* const limit = begin + write_buffer_size - table_words::max_line_length;
  char* next = begin;
  for (const point& p : table.points) {
    if (next > limit) {
      if (!out.write(begin, next - begin)) return false;
      next = begin;
    }
    next = table_words::format_line(p, next);
  }
  out.write(begin, next - begin);
  out.flush();
  return out.good();
}
