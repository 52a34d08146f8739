// Any bytes: the reader either fails cleanly or yields a value whose compact form reads back to
// the same compact form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/json_value.h"
#include "common/json_writer.h"

namespace {

using namespace pelvorn::json;

bool read_document(std::string_view text, Value& out) {
  Reader reader(text);
  ReadResult<Value> value = read_value(reader);
  if (!value) return false;
  if (!reader.end_document()) return false;
  out = std::move(*value);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value;
  if (!read_document(text, value)) {
    // Skipping checks less than reading, so it must accept at least what reading accepts; here
    // it only has to stay safe.
    Reader skipper(text);
    (void)skipper.skip_value();
    return 0;
  }
  Reader skipper(text);
  if (!skipper.skip_value() || !skipper.end_document()) abort();  // skipping is the laxer check

  std::string once;
  write_compact(value, once);
  Value again;
  if (!read_document(once, again)) abort();
  std::string twice;
  write_compact(again, twice);
  if (once != twice) abort();
  return 0;
}
