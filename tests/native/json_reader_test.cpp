/*
 * Tests the JSON reader through parse, which reads one value with read_value and then requires
 * end_document, so trailing text fails. The conformance tests load a suite folder of .json files
 * and check them three ways. The first letter of each name sets the expected outcome, results are
 * compared with nlohmann::json::accept, and accepted documents are round-tripped through
 * write_compact. Table tests pin each error message with its line and column. Further tests cover
 * how strings are unescaped and scanned, what skip_value still checks, the numeric forms a Number
 * takes, and the wording of type, value, field and length errors. The last tests cover Value
 * objects and the buffer-filling overloads of next_key and read_string.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/json_value.h"
#include "common/json_writer.h"
#include "test_suites.h"

namespace pelvorn::json {
namespace {

// Upper bounds handed to read_unsigned, which rejects a larger integer as an invalid value.
constexpr uint64_t U32_MAX = 0xFFFFFFFFull;
constexpr uint64_t U64_MAX = ~uint64_t{0};

// The whole-document reading that requests and payloads get.
ReadResult<Value> parse(std::string_view text) {
  Reader r(text);
  ReadResult<Value> v = read_value(r);
  // PELVORN_TRY returns the error early. Without the end_document step, "[1] x" would be accepted.
  PELVORN_TRY(v);
  PELVORN_TRY(r.end_document());
  return v;
}

std::string parse_error(std::string_view text) {
  ReadResult<Value> v = parse(text);
  // "(accepted)" lets the tables list successes and error texts in one column.
  return v ? std::string("(accepted)") : v.error().describe();
}

std::string compact(const Value& v) {
  std::string out;
  write_compact(v, out);
  return out;
}

struct SuiteFile {
  std::string name;
  std::string text;
};

// Empty, after a failure that names the folder, when the suite is not there or holds no file.
std::vector<SuiteFile> suite_files() {
  std::vector<SuiteFile> files;
  const std::filesystem::path dir = pelvorn::testing::json_suite_dir();
  if (!pelvorn::testing::suite_is_present(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Non-.json entries are skipped, and their names never reach the first-letter switch. A kept
    // name ends in ".json", so f.name[0] exists.
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files.push_back({name, ss.str()});
  }
  if (files.empty()) ADD_FAILURE() << "no .json file in the test suite folder: " << dir.string();
  // Sorted because directory iteration order is unspecified, so failures are reported in a stable
  // order.
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return files;
}

TEST(JsonConformance, AcceptsEveryYRejectsEveryNAndSurvivesEveryI) {
  const std::vector<SuiteFile> files = suite_files();
  if (files.empty()) return;
  size_t y = 0, n = 0;
  for (const SuiteFile& f : files) {
    const bool accepted = parse(f.text).ok();
    // 'y' files must parse and 'n' files must fail. Any other file only has to be read without
    // crashing.
    switch (f.name[0]) {
      case 'y':
        ++y;
        EXPECT_TRUE(accepted) << f.name << ": " << parse_error(f.text);
        break;
      case 'n':
        ++n;
        EXPECT_FALSE(accepted) << f.name;
        break;
      default: break;  // implementation-defined: only must not crash
    }
  }
  // Minimum counts catch a folder that is mostly empty or is the wrong folder, which would
  // otherwise pass with few checks.
  EXPECT_GT(y, 90u);
  EXPECT_GT(n, 150u);
}

TEST(JsonConformance, AgreesWithAnIndependentParserOnTheSuite) {
  const std::vector<SuiteFile> files = suite_files();
  if (files.empty()) return;
  size_t compared = 0;
  for (const SuiteFile& f : files) {
    if (f.name[0] != 'y' && f.name[0] != 'n') continue;
    // The other parser takes a NUL byte for the end of its input.
    if (f.name == "n_multidigit_number_then_00.json") continue;
    ++compared;
    EXPECT_EQ(parse(f.text).ok(), nlohmann::json::accept(f.text)) << f.name;
  }
  // Guards against the loop silently comparing almost nothing.
  EXPECT_GT(compared, 250u);
}

TEST(JsonConformance, AcceptedDocumentsRewriteToTheSameCompactForm) {
  const std::vector<SuiteFile> files = suite_files();
  if (files.empty()) return;
  for (const SuiteFile& f : files) {
    ReadResult<Value> v = parse(f.text);
    if (!v) continue;
    // The writer's output must itself parse and rewrite identically, so compact form is both valid
    // input and stable.
    const std::string once = compact(*v);
    ReadResult<Value> again = parse(once);
    ASSERT_TRUE(again.ok()) << f.name << ": " << once;
    EXPECT_EQ(compact(*again), once) << f.name;
  }
}

TEST(JsonReader, SyntaxMessagesAndPositions) {
  // 127 levels of nesting are accepted and 128 are refused. The error column is that of the 128th
  // '['.
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[01]", "invalid number at line 1 column 3"},
      {"-a", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.7976931348623159e308]", "number out of range at line 1 column 24"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"[\"ok\", \"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 12"},
      {"{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{}\n\n}", "trailing characters at line 3 column 1"},
      {"{\n  \"a\": tx\n}", "expected ident at line 2 column 9"},
      {too_deep, "recursion limit exceeded at line 1 column 128"},
      {"{\"p\":" + too_deep + "}", "recursion limit exceeded at line 1 column 132"},
      {deep_ok, "(accepted)"},
      {"[1,2] \t\r\n", "(accepted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(JsonReader, StringsAreUnescapedAndChecked) {
  const struct {
    std::string text;
    std::string value;
  } cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xE2\x82\xAC \xF0\x9F\x98\x80\"", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\"" + std::string(100, 'x') + "\\n" + std::string(40, 'y') + "\"",
       std::string(100, 'x') + "\n" + std::string(40, 'y')},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    ReadResult<std::string> s = r.read_string("a string");
    ASSERT_TRUE(s.ok()) << c.text << ": " << s.error().describe();
    EXPECT_EQ(*s, c.value);
    EXPECT_TRUE(r.end_document().ok());
  }
}

// The scan of plain bytes works in blocks: a special byte at every place of a block and its tail
// must be found the same way.
TEST(JsonReader, SpecialBytesAreFoundAtEveryOffset) {
  // Offsets 0 to 69 with a 37-byte tail place each special byte at every position inside and
  // across scan blocks, and in the leftover tail.
  for (size_t at = 0; at < 70; ++at) {
    const std::string before(at, 'a'), after(37, 'b');
    const std::string euro = "\xE2\x82\xAC";
    auto read = [](const std::string& text) {
      Reader r(text);
      ReadResult<std::string> s = r.read_string("a string");
      return s ? *s : s.error().describe();
    };
    EXPECT_EQ(read("\"" + before + euro + after + "\""), before + euro + after) << at;
    EXPECT_EQ(read("\"" + before + "\\n" + after + "\""), before + "\n" + after) << at;
    // The string ends at the first unescaped quote. The rest is left unread because end_document
    // is not called here.
    EXPECT_EQ(read("\"" + before + "\"" + after), before) << at;
    // The column is the opening quote, plus `at` plain bytes, plus the control byte itself.
    const std::string column = std::to_string(at + 2);
    EXPECT_EQ(read("\"" + before + "\x1F" + after + "\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  column)
        << at;
    // Bad UTF-8 is reported once the string has ended.
    for (std::string bad : {"\xFF", "\xC0\x80", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
      const std::string text = "\"" + before + bad + after + "\"";
      // The column is the whole text's length, that is, the position just after the closing quote.
      EXPECT_EQ(read(text),
                "invalid unicode code point at line 1 column " + std::to_string(text.size()))
          << at;
    }
    EXPECT_EQ(find_string_special(before + "\\" + after), at);
    // Non-ASCII bytes are not special to find_string_special. With nothing found, it returns the
    // text's length: here before plus three bytes.
    EXPECT_EQ(find_string_special(before + euro), at + 3);
  }
}

// skip_value tolerates bad UTF-8, lone surrogates and out-of-range numbers such as 1e400, which a
// full read refuses.
TEST(JsonReader, SkippedValuesAreCheckedForSyntaxOnly) {
  // Neither UTF-8 nor surrogate pairing is judged in a skipped value ...
  for (std::string text : {"\"\\uDC00\"", "\"\\uD800x\"", "\"\xFF\xFE\"",
                           "{\"\xFF\":[1,{\"\\uD800\":null}]}", "[1e400,-1e999]"}) {
    Reader r(text);
    EXPECT_TRUE(r.skip_value().ok()) << text;
    EXPECT_TRUE(r.end_document().ok()) << text;
  }
  // ... but escapes' form, control characters, grammar and nesting are.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"[\"a\x01\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {std::string(128, '[') + std::string(128, ']'),
       "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    ReadStatus s = r.skip_value();
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().describe(), c.message);
  }
}

// Unsigned holds plain integers up to 2^64-1 and Negative holds those down to INT64_MIN; anything
// beyond falls back to Float. "-0" is Float so its sign survives. Underflow reads as zero, while
// 1e400 fails as out of range. d is set for every form.
TEST(JsonReader, NumberForms) {
  using F = Number::Form;
  const struct {
    std::string text;
    F form;
    uint64_t u;
    int64_t i;
    double d;
  } cases[] = {
      {"0", F::Unsigned, 0, 0, 0},
      {"18446744073709551615", F::Unsigned, U64_MAX, 0, 18446744073709551615.0},
      {"18446744073709551616", F::Float, 0, 0, 18446744073709551616.0},
      {"-3", F::Negative, 0, -3, -3},
      {"-9223372036854775808", F::Negative, 0, INT64_MIN, -9223372036854775808.0},
      {"-9223372036854775809", F::Float, 0, 0, -9223372036854775809.0},
      {"-0", F::Float, 0, 0, -0.0},
      {"1.5", F::Float, 0, 0, 1.5},
      {"1E3", F::Float, 0, 0, 1000},
      {"-2.5e-3", F::Float, 0, 0, -0.0025},
      {"1e-400", F::Float, 0, 0, 0},
      {"-1e-400", F::Float, 0, 0, -0.0},
      {"5e-324", F::Float, 0, 0, 4.9406564584124654e-324},
      {"2.2250738585072011e-308", F::Float, 0, 0, 2.2250738585072011e-308},
      {"1.7976931348623157e308", F::Float, 0, 0, 1.7976931348623157e308},
      {"0.00000000000000000000000000000000000000000000000000001e-300", F::Float, 0, 0, 0},
      {"123456789012345678901234567890", F::Float, 0, 0, 1.2345678901234568e29},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    ReadResult<Number> n = r.read_number("a number");
    ASSERT_TRUE(n.ok()) << c.text << ": " << n.error().describe();
    EXPECT_EQ(n->form, c.form) << c.text;
    if (c.form == F::Unsigned) {
      EXPECT_EQ(n->u, c.u) << c.text;
    }
    if (c.form == F::Negative) {
      EXPECT_EQ(n->i, c.i) << c.text;
    }
    EXPECT_EQ(n->d, c.d) << c.text;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared separately.
    EXPECT_EQ(std::signbit(n->d), std::signbit(c.d)) << c.text;
  }
}

// Floats always show a fractional part and never an exponent: 1e-7 is written out in full. 2^64 is
// written with the digits that round-trip, then zeros, giving 18446744073709552000.0.
TEST(JsonReader, DescribesNumbersForMessages) {
  using F = Number::Form;
  const struct {
    Number n;
    std::string text;
  } cases[] = {
      {{F::Unsigned, 5, 0, 5}, "integer `5`"},
      {{F::Negative, 0, -3, -3}, "integer `-3`"},
      {{F::Float, 0, 0, 1.5}, "floating point `1.5`"},
      {{F::Float, 0, 0, 1000}, "floating point `1000.0`"},
      {{F::Float, 0, 0, -0.0}, "floating point `-0.0`"},
      {{F::Float, 0, 0, 0.1}, "floating point `0.1`"},
      {{F::Float, 0, 0, 1e-7}, "floating point `0.0000001`"},
      {{F::Float, 0, 0, 123.456}, "floating point `123.456`"},
      {{F::Float, 0, 0, 18446744073709551616.0}, "floating point `18446744073709552000.0`"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_number(c.n), c.text);
}

// Reads a value of the wanted kind from the whole text and returns the error.
template <class Read>
std::string data_error(std::string_view text, Read read) {
  Reader r(text);
  auto result = read(r);
  return result ? std::string("(accepted)") : result.error().describe();
}

TEST(JsonReader, InvalidTypeMessages) {
  auto as_string = [](Reader& r) { return r.read_string("a string"); };
  auto as_u64 = [](Reader& r) { return r.read_unsigned(U64_MAX, "u64"); };
  auto as_map = [](Reader& r) { return r.begin_object("a map"); };
  // Scalars are reported at the column after the wrong value, e.g. null ends at 4. An array or
  // object is reported at column 0.
  EXPECT_EQ(data_error("null", as_string),
            "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(data_error(" true", as_string),
            "invalid type: boolean `true`, expected a string at line 1 column 5");
  EXPECT_EQ(data_error("5", as_string),
            "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(data_error("[1]", as_string),
            "invalid type: sequence, expected a string at line 1 column 0");
  EXPECT_EQ(data_error("{}", as_string), "invalid type: map, expected a string at line 1 column 0");
  EXPECT_EQ(data_error("\"x\"", as_u64),
            "invalid type: string \"x\", expected u64 at line 1 column 3");
  // The string is quoted in the message with its escapes written back out.
  EXPECT_EQ(data_error("\"a\\\"b\\n\"", as_u64),
            "invalid type: string \"a\\\"b\\n\", expected u64 at line 1 column 8");
  EXPECT_EQ(data_error("1.5", as_u64),
            "invalid type: floating point `1.5`, expected u64 at line 1 column 3");
  EXPECT_EQ(data_error("1e3", as_u64),
            "invalid type: floating point `1000.0`, expected u64 at line 1 column 3");
  EXPECT_EQ(data_error("[]", as_map), "invalid type: sequence, expected a map at line 1 column 0");
  // The found value must itself be well-formed.
  EXPECT_EQ(data_error("nil", as_string), "expected ident at line 1 column 2");
  EXPECT_EQ(data_error("?", as_string), "expected value at line 1 column 1");
  // In a record: the position is where the wrong value ended.
  EXPECT_EQ(data_error("{\"os_job_id\":null}",
                       [](Reader& r) -> ReadResult<std::string> {
                         PELVORN_TRY(r.begin_object("struct JobRecord"));
                         auto key = r.next_key();
                         PELVORN_TRY(key);
                         return r.read_string("a string");
                       }),
            "invalid type: null, expected a string at line 1 column 17");
}

TEST(JsonReader, InvalidValueMessages) {
  auto as = [](uint64_t max, const char* name) {
    return [=](Reader& r) { return r.read_unsigned(max, name); };
  };
  // A negative integer is a wrong value for u64, not a wrong type. An integer past 2^64-1 was
  // already read as Float, so it gets an invalid-type message instead.
  EXPECT_EQ(data_error("-1", as(U64_MAX, "u64")),
            "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(data_error("4294967296", as(U32_MAX, "u32")),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(data_error("4294967295", as(U32_MAX, "u32")), "(accepted)");
  EXPECT_EQ(data_error("18446744073709551615", as(U64_MAX, "u64")), "(accepted)");
  EXPECT_EQ(
      data_error("18446744073709551616", as(U64_MAX, "u64")),
      "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20");
}

// Reads an object's keys; a known key twice or a missing one is reported like a record reader does.
std::string read_fields(std::string_view text) {
  Reader r(text);
  auto run = [&]() -> ReadStatus {
    PELVORN_TRY(r.begin_object("struct HostLedger"));
    bool schema = false, jobs = false;
    for (;;) {
      auto key = r.next_key();
      PELVORN_TRY(key);
      if (!*key) break;
      // Unknown keys bind `seen` to `schema` only to have a reference; they are skipped before it
      // is used.
      bool& seen = **key == "schema" ? schema : **key == "jobs" ? jobs : schema;
      if (**key != "schema" && **key != "jobs") {
        PELVORN_TRY(r.skip_value());
        continue;
      }
      // Reported straight after the key, so the column is just past the repeated key's closing
      // quote, before its value is read.
      if (seen) return fail(r.error(duplicate_field(**key)));
      seen = true;
      PELVORN_TRY(r.skip_value());
    }
    // Missing fields are reported at the reader's position after the closing brace.
    if (!schema) return fail(r.error(missing_field("schema")));
    if (!jobs) return fail(r.error(missing_field("jobs")));
    return r.end_document();
  };
  ReadStatus s = run();
  return s ? std::string("(accepted)") : s.error().describe();
}

TEST(JsonReader, MissingAndDuplicateFieldMessages) {
  EXPECT_EQ(read_fields("{}"), "missing field `schema` at line 1 column 2");
  EXPECT_EQ(read_fields("{\"schema\":1}"), "missing field `jobs` at line 1 column 12");
  EXPECT_EQ(read_fields("{\"jobs\":{},\"jobs\":{}}"), "duplicate field `jobs` at line 1 column 17");
  // The duplicate is reported before whatever follows its key.
  EXPECT_EQ(read_fields("{\"schema\":1,\"schema\" x"),
            "duplicate field `schema` at line 1 column 21");
  EXPECT_EQ(read_fields("{\"x\":[1,{}],\"schema\":1,\"jobs\":{}} "), "(accepted)");
  EXPECT_EQ(read_fields("{\"schema\":1 , \"jobs\" : {} }"), "(accepted)");
}

TEST(JsonReader, InvalidLengthAndTrailingElements) {
  // A fixed-length record in array form with too few and too many elements.
  auto read_record = [](std::string_view text, size_t wanted) {
    Reader r(text);
    auto run = [&]() -> ReadStatus {
      PELVORN_TRY(r.begin_array("struct JobRecord with 6 elements"));
      for (size_t n = 0; n < wanted; ++n) {
        auto more = r.next_element();
        PELVORN_TRY(more);
        // The count in the message is the number of elements read before the array closed, e.g. 3
        // of the 6 wanted.
        if (!*more) return fail(r.error(invalid_length(n, "struct JobRecord with 6 elements")));
        PELVORN_TRY(r.skip_value());
      }
      // With elements left over, end_array meets a comma and reports trailing characters, not a
      // length error.
      PELVORN_TRY(r.end_array());
      return r.end_document();
    };
    ReadStatus s = run();
    return s ? std::string("(accepted)") : s.error().describe();
  };
  EXPECT_EQ(read_record("[\"a\",\"b\",\"c\"]", 6),
            "invalid length 3, expected struct JobRecord with 6 elements at line 1 column 13");
  EXPECT_EQ(read_record("[1,2,3]", 3), "(accepted)");
  EXPECT_EQ(read_record("[1,2,3,4]", 3), "trailing characters at line 1 column 8");
  EXPECT_EQ(read_record("[1 2]", 1), "trailing characters at line 1 column 4");
  EXPECT_EQ(read_record("[1,2,]", 2), "trailing comma at line 1 column 6");
  EXPECT_EQ(read_record("[1,2", 2), "EOF while parsing a list at line 1 column 4");
}

TEST(JsonReader, PeekTellsTheKindWithoutConsuming) {
  const struct {
    std::string text;
    Kind kind;
  } cases[] = {{" null", Kind::Null},   {"false", Kind::Bool}, {"-1", Kind::Number},
               {"\"s\"", Kind::String}, {"[]", Kind::Array},   {"{}", Kind::Object}};
  for (const auto& c : cases) {
    Reader r(c.text);
    // peek leaves the value in place, so skip_value still consumes all of it and end_document
    // succeeds.
    ASSERT_EQ(*r.peek(), c.kind);
    EXPECT_TRUE(r.skip_value().ok());
    EXPECT_TRUE(r.end_document().ok());
  }
}

TEST(JsonValue, ObjectsKeepTheLastOfARepeatedKeyInKeyOrder) {
  ReadResult<Value> v = parse(R"({"b":1,"a":[true,null,"x",-2,0.5],"b":{"c":{}}})");
  ASSERT_TRUE(v.ok());
  // A repeated key keeps its last value, and the object's keys come out sorted: "a" before "b".
  EXPECT_EQ(compact(*v), R"({"a":[true,null,"x",-2,0.5],"b":{"c":{}}})");
  const Object& o = *v->as_object();
  EXPECT_EQ(o.size(), 2u);
  EXPECT_EQ(o.at("b").kind(), Kind::Object);
}

TEST(JsonValue, ValueLeftUnreadIsSkippedByTheNextKey) {
  Reader r(R"({"a":[1,2],"b":"x"})");
  ASSERT_TRUE(r.begin_object("a map").ok());
  // Calling next_key again skips the unread array value of "a".
  EXPECT_EQ(**r.next_key(), "a");
  EXPECT_EQ(**r.next_key(), "b");
  EXPECT_EQ(*r.read_string("a string"), "x");
  EXPECT_FALSE(r.next_key()->has_value());
  EXPECT_TRUE(r.end_document().ok());
}

// The buffer overloads replace the old contents, even when the new value is empty. A failed read
// leaves the position out of .message.
TEST(JsonReader, BufferFormsReplaceWhatTheBufferHeld) {
  Reader r(R"({"long key with an \u00e9scape":"v\n","k":"","x":1})");
  ASSERT_TRUE(r.begin_object("a map").ok());
  std::string key = "old contents well past the small-string size";
  std::string value = "old contents well past the small-string size";
  ASSERT_TRUE(*r.next_key(key));
  EXPECT_EQ(key, "long key with an \xC3\xA9scape");
  ASSERT_TRUE(r.read_string(value, "a string").ok());
  EXPECT_EQ(value, "v\n");
  ASSERT_TRUE(*r.next_key(key));
  EXPECT_EQ(key, "k");
  ASSERT_TRUE(r.read_string(value, "a string").ok());
  EXPECT_EQ(value, "");
  ASSERT_TRUE(*r.next_key(key));
  ReadStatus wrong = r.read_string(value, "a string");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, "invalid type: integer `1`, expected a string");
  // At the end of the object, next_key(key) yields false rather than an error.
  EXPECT_FALSE(*r.next_key(key));
  EXPECT_TRUE(r.end_document().ok());
}

}  // namespace
}  // namespace pelvorn::json
