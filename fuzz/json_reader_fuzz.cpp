// Any bytes: the reader either fails cleanly, with one of its syntax messages at a position inside
// the text, or yields a value whose compact form reads back to the same compact form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/json_value.h"
#include "common/json_writer.h"
#include "fuzz_support.h"

namespace {

using namespace pelvorn::json;
using pelvorn::fuzzing::check;
using pelvorn::fuzzing::check_position;
using pelvorn::fuzzing::read_document;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Reader reader(text);
  ReadResult<Value> value = read_value(reader);
  ReadStatus end = value ? reader.end_document() : ReadStatus(pelvorn::ok_unit);
  if (!value || !end) {
    const ReadError& e = value ? end.error() : value.error();
    check_position(e, text);
    // Reading a general value knows no fields or types, only the syntax.
    check(!e.message.starts_with("missing field") && !e.message.starts_with("invalid type"));
    // Skipping checks less than reading, so it must accept at least what reading accepts; here
    // it only has to stay safe.
    Reader skipper(text);
    (void)skipper.skip_value();
    return 0;
  }
  Reader skipper(text);
  check(skipper.skip_value() && skipper.end_document());  // skipping is the laxer check

  std::string once;
  write_compact(*value, once);
  Value again;
  check(read_document(once, again));
  std::string twice;
  write_compact(again, twice);
  check(once == twice);
  return 0;
}
