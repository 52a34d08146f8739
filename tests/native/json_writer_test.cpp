/*
 * Checks the JSON text helpers by building the expected text byte for byte. json_escape wraps a
 * string in quotes and appends it to an output buffer. write_compact renders a Value tree with
 * object members in key order and no white space. PrettyWriter is a streaming writer driven by
 * begin_object, key, value and end_object calls. It indents two spaces per level and keeps an
 * empty object as "{}".
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

namespace pelvorn::json {
namespace {

// Returns a fresh string, so every table case starts from an empty buffer; the append behaviour is
// tested separately below.
std::string escaped(std::string_view text) {
  std::string out;
  json_escape(text, out);
  return out;
}

TEST(JsonEscape, EscapesQuoteBackslashAndControlBytesOnly) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"\x01", "\"\\u0001\""},
      {"\x0B", "\"\\u000b\""},
      {"\x1B", "\"\\u001b\""},
      {"\x1F", "\"\\u001f\""},
      {"/", "\"/\""},
      {"\x7F", "\"\x7F\""},
      {"Dr\xC3\xBC"
       "cker \xE2\x82\xAC",
       "\"Dr\xC3\xBC"
       "cker \xE2\x82\xAC\""},
      {"\xFF", "\"\xFF\""},  // bytes are copied, not judged
  };
  // The streamed input names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.json) << c.text;
}

// json_escape appends after existing content instead of replacing it.
TEST(JsonEscape, AppendsToWhatIsThere) {
  std::string out = "x:";
  json_escape("y", out);
  EXPECT_EQ(out, "x:\"y\"");
}

TEST(JsonCompact, WritesMembersInKeyOrderWithoutWhiteSpace) {
  Object inner;
  inner.emplace("z", Value(nullptr));
  inner.emplace("a", Value(false));
  Object o;
  o.emplace("b", Value(Array{Value(uint64_t{1}), Value(Number{Number::Form::Negative, 0, -7, -7}),
                             Value(Number{Number::Form::Float, 0, 0, 1000}),
                             Value(Number{Number::Form::Float, 0, 0, 0.25}),
                             Value(Number{Number::Form::Float, 0, 0, 1e300})}));
  // A key is escaped like a value, and "a\"" sorts before "b".
  o.emplace("a\"", Value("t\n"));
  o.emplace("c", Value(std::move(inner)));
  o.emplace("d", Value(Object{}));
  o.emplace("e", Value(Array{}));
  std::string out;
  write_compact(Value(std::move(o)), out);
  EXPECT_EQ(out,
            "{\"a\\\"\":\"t\\n\",\"b\":[1,-7,1000.0,0.25,1e+300],\"c\":{\"a\":false,\"z\":null},"
            "\"d\":{},\"e\":[]}");
}

// The closing brace of the outer object goes on its own line with no line break after it. The
// empty "jobs" object is written as "{}" straight after its key.
TEST(JsonPretty, EmptyObjectStaysOnItsLine) {
  std::string out;
  PrettyWriter w(out);
  w.begin_object();
  w.key("schema");
  w.value(uint64_t{1});
  w.key("updated_at_ms");
  w.value(uint64_t{1700000000000});
  w.key("jobs");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"schema\": 1,\n"
            "  \"updated_at_ms\": 1700000000000,\n"
            "  \"jobs\": {}\n"
            "}");
}

// Each level adds two spaces, and a comma ends every member line but the last in its object. Keys
// are escaped like values, as "b\t" shows.
TEST(JsonPretty, NestedObjectsIndentTwoSpacesALevel) {
  std::string out;
  PrettyWriter w(out);
  w.begin_object();
  w.key("schema");
  w.value(uint64_t{1});
  w.key("jobs");
  w.begin_object();
  for (const char* id : {"a", "b\t"}) {
    w.key(id);
    w.begin_object();
    w.key("intent_id");
    w.value(std::string_view(id));
    w.key("os_job_id");
    w.value(std::string_view(""));
    w.key("updated_at_ms");
    // The largest uint64_t prints in full, with no exponent or rounding.
    w.value(uint64_t{18446744073709551615ull});
    w.end_object();
  }
  w.end_object();
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"schema\": 1,\n"
            "  \"jobs\": {\n"
            "    \"a\": {\n"
            "      \"intent_id\": \"a\",\n"
            "      \"os_job_id\": \"\",\n"
            "      \"updated_at_ms\": 18446744073709551615\n"
            "    },\n"
            "    \"b\\t\": {\n"
            "      \"intent_id\": \"b\\t\",\n"
            "      \"os_job_id\": \"\",\n"
            "      \"updated_at_ms\": 18446744073709551615\n"
            "    }\n"
            "  }\n"
            "}");
}

// A top-level object with no members is "{}" without any line breaks.
TEST(JsonPretty, TopLevelEmptyObject) {
  std::string out;
  PrettyWriter w(out);
  w.begin_object();
  w.end_object();
  EXPECT_EQ(out, "{}");
}

}  // namespace
}  // namespace pelvorn::json
