// The ledger document: its exact text form and the host's strict reading of it.
#include "ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pelvorn {
namespace {

// Reads in binary mode so the exact bytes, line breaks included, are compared. A missing file
// fails the test and yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PELVORN_SOURCE_DIR) + "/tests/fixtures/ledger/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The digest is a fixed 64-character hex value. os_job_id and the error fields keep their
// defaults.
JobRecord record(std::string id, std::string state, uint64_t created, uint64_t updated) {
  JobRecord r;
  r.intent_id = std::move(id);
  r.payload_sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  r.state = std::move(state);
  r.printer = "Front Desk";
  r.created_at_ms = created;
  r.updated_at_ms = updated;
  return r;
}

// The ledger that tests/fixtures/ledger/awkward.json holds.
HostLedger awkward_ledger() {
  HostLedger l;
  l.schema = 1;
  l.updated_at_ms = 1765800123456;
  JobRecord a = record("intent-1", "FAILED", 1765800000000, 1765800123456);
  a.printer = "Front \"Desk\" \\ Tab\there \x1b \xC3\x89tiquette \xE6\xA8\x99\xE7\xB1\xA4 /\x7f";
  a.error_code = "PRINTER_UNAVAILABLE";
  a.error_message = "line1\nline2\r\b\f\x01\x1f";
  JobRecord b;
  b.intent_id = "intent-1\xC3\xA9";
  b.payload_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  b.state = "SUBMITTED";
  b.printer = "Back Office";
  b.os_job_id = "12";
  b.created_at_ms = 0;
  b.updated_at_ms = 18446744073709551615ull;
  l.jobs[a.intent_id] = a;
  l.jobs[b.intent_id] = b;
  return l;
}

// Counts line breaks plus one, so text of n lines without a final break gives n.
size_t line_count(const std::string& s) {
  size_t n = 1;
  for (char c : s) n += c == '\n';
  return n;
}

// The five lines follow the layout of the PrettyWriter test: an opening brace, schema,
// updated_at_ms, an empty jobs object and a closing brace.
TEST(LedgerText, EmptyLedgerIsFiveLinesWithoutFinalLineBreak) {
  HostLedger l;
  l.updated_at_ms = 1765800000000;
  std::string text = serialize_ledger(l);
  EXPECT_EQ(text, fixture("empty.json"));
  EXPECT_EQ(line_count(text), 5u);
  EXPECT_NE(text.back(), '\n');
}

TEST(LedgerText, AwkwardStringsMatchFixture) {
  std::string text = serialize_ledger(awkward_ledger());
  EXPECT_EQ(text, fixture("awkward.json"));
  // Two jobs: seventeen lines for the first, eleven more for the second.
  EXPECT_EQ(line_count(text), 28u);
}

TEST(LedgerText, OneJobIsSeventeenLines) {
  HostLedger l;
  l.jobs["k"] = record("k", "SUBMITTED", 1, 2);
  EXPECT_EQ(line_count(serialize_ledger(l)), 17u);
}

// Byte order puts "B" (0x42) before "a", "a" before "ab", "ab" before "b", and the key led by 0xC3
// last. The test finds each key's line and checks that the positions ascend.
TEST(LedgerText, JobsAreWrittenInByteOrderOfTheirKeys) {
  HostLedger l;
  for (const char* k : {"b", "\xC3\xA9", "a", "ab", "B"}) l.jobs[k] = record(k, "FAILED", 1, 1);
  std::string text = serialize_ledger(l);
  std::vector<size_t> at;
  for (const char* k : {"\"B\": {", "\"a\": {", "\"ab\": {", "\"b\": {", "\"\xC3\xA9\": {"})
    at.push_back(text.find(k));
  for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

// Parsing a fixture and writing it back must give identical bytes. A second parse must give an
// equal ledger.
TEST(LedgerText, RoundTripGivesTheSameBytes) {
  for (const std::string& name : {std::string("empty.json"), std::string("awkward.json")}) {
    std::string first = fixture(name);
    auto parsed = parse_host_ledger(first);
    ASSERT_TRUE(parsed.ok()) << name;
    std::string second = serialize_ledger(*parsed);
    EXPECT_EQ(second, first) << name;
    auto again = parse_host_ledger(second);
    ASSERT_TRUE(again.ok()) << name;
    EXPECT_EQ(*again, *parsed) << name;
  }
  auto parsed = parse_host_ledger(fixture("awkward.json"));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, awkward_ledger());
}

TEST(LedgerText, NewLedgerHasSchemaOneAndNoJobs) {
  HostLedger l = new_host_ledger();
  EXPECT_EQ(l.schema, 1u);
  EXPECT_TRUE(l.jobs.empty());
}

// The six required members of a record, as JSON text.
const std::vector<std::pair<std::string, std::string>> REQUIRED = {
    {"intent_id", R"("i")"}, {"payload_sha256", R"("p")"}, {"state", R"("SUBMITTED")"},
    {"printer", R"("q")"},   {"created_at_ms", "1"},       {"updated_at_ms", "2"}};

// The minimal record with one member's value replaced (nullopt leaves the member out) and more
// members appended.
std::string record_with(const std::string& name, std::optional<std::string> value,
                        const std::string& more = "") {
  // out.size() > 1 means a member was already written, so a comma is needed. The check still works
  // when the left-out member is the first one.
  std::string out = "{";
  for (const auto& [k, v] : REQUIRED) {
    if (k == name && !value) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + (k == name ? *value : v);
  }
  if (!more.empty()) out += "," + more;
  return out + "}";
}
// The empty name matches no member, so all six are written before the extras.
std::string record_plus(const std::string& more) { return record_with("", std::nullopt, more); }
// The minimal valid record used by most cases.
const std::string R = record_plus("");

// An object-form document with schema 1 and updated_at_ms 5 around the given jobs text.
std::string doc_with_jobs(const std::string& jobs) {
  return R"({"schema":1,"updated_at_ms":5,"jobs":)" + jobs + "}";
}
std::string doc_with_record(const std::string& rec) {
  return doc_with_jobs(R"({"i":)" + rec + "}");
}
// depth opening brackets followed by the same number of closing ones.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
  std::string name;
  std::string text;
  bool accepted;
};

// Only acceptance is checked, not error codes. The array form must hold exactly schema, time and
// jobs. White space is only space, tab, CR and LF, and no byte may follow the value. Required
// members appear once, while unknown ones may repeat but must be well formed. Times are plain
// non-negative integers up to the uint64_t maximum, with schema limited to 32 bits. A record is an
// object or an array of 7 to 9 values. Texts must be valid UTF-8 without raw control bytes.
TEST(LedgerReading, RulesTable) {
  std::vector<Case> cases = {
      {"object form", doc_with_jobs("{}"), true},
      {"members in any order", R"({"jobs":{},"updated_at_ms":5,"schema":1})", true},
      {"array form", R"([1,5,{}])", true},
      {"array form, two values", R"([1,5])", false},
      {"array form, four values", R"([1,5,{},0])", false},
      {"leading and trailing white space", " \t\r\n" + doc_with_jobs("{}") + " \t\r\n", true},
      {"empty file", "", false},
      {"white space only", " \n\t\r", false},
      {"byte-order mark", "\xEF\xBB\xBF" + doc_with_jobs("{}"), false},
      {"form feed is not white space", "\f" + doc_with_jobs("{}"), false},
      {"top-level string", R"("ledger")", false},
      {"top-level null", "null", false},
      {"trailing byte", doc_with_jobs("{}") + "x", false},
      {"trailing second document", doc_with_jobs("{}") + "{}", false},
      {"truncated", doc_with_jobs("{}").substr(0, 20), false},
      {"missing schema", R"({"updated_at_ms":5,"jobs":{}})", false},
      {"missing updated_at_ms", R"({"schema":1,"jobs":{}})", false},
      {"missing jobs", R"({"schema":1,"updated_at_ms":5})", false},
      {"schema 2 parses", R"({"schema":2,"updated_at_ms":5,"jobs":{}})", true},
      {"schema 0", R"({"schema":0,"updated_at_ms":5,"jobs":{}})", true},
      {"schema u32 max", R"({"schema":4294967295,"updated_at_ms":5,"jobs":{}})", true},
      {"schema above u32", R"({"schema":4294967296,"updated_at_ms":5,"jobs":{}})", false},
      {"schema negative", R"({"schema":-1,"updated_at_ms":5,"jobs":{}})", false},
      {"schema string", R"({"schema":"1","updated_at_ms":5,"jobs":{}})", false},
      {"schema null", R"({"schema":null,"updated_at_ms":5,"jobs":{}})", false},
      {"schema fraction", R"({"schema":1.0,"updated_at_ms":5,"jobs":{}})", false},
      {"updated_at_ms u64 max", R"({"schema":1,"updated_at_ms":18446744073709551615,"jobs":{}})",
       true},
      {"updated_at_ms above u64", R"({"schema":1,"updated_at_ms":18446744073709551616,"jobs":{}})",
       false},
      {"updated_at_ms exponent", R"({"schema":1,"updated_at_ms":1e3,"jobs":{}})", false},
      {"updated_at_ms minus zero", R"({"schema":1,"updated_at_ms":-0,"jobs":{}})", false},
      {"duplicate schema", R"({"schema":1,"schema":1,"updated_at_ms":5,"jobs":{}})", false},
      {"duplicate updated_at_ms", R"({"schema":1,"updated_at_ms":5,"updated_at_ms":5,"jobs":{}})",
       false},
      {"duplicate jobs", R"({"schema":1,"updated_at_ms":5,"jobs":{},"jobs":{}})", false},
      {"unknown top-level key",
       R"({"schema":1,"extra":[1,{"a":null}],"updated_at_ms":5,"jobs":{}})", true},
      {"unknown key twice", R"({"x":1,"schema":1,"x":2,"updated_at_ms":5,"jobs":{}})", true},
      {"unknown value malformed", R"({"schema":1,"x":[1,],"updated_at_ms":5,"jobs":{}})", false},
      {"jobs array", doc_with_jobs("[]"), false},
      {"jobs null", doc_with_jobs("null"), false},
      {"jobs string", doc_with_jobs(R"("")"), false},
      {"record object", doc_with_record(R), true},
      {"record null", doc_with_record("null"), false},
      {"record number", doc_with_record("7"), false},
      {"record with optionals",
       doc_with_record(record_plus(R"("os_job_id":"3","error_code":"E","error_message":"m")")),
       true},
      {"os_job_id null", doc_with_record(record_plus(R"("os_job_id":null)")), false},
      {"error_code null", doc_with_record(record_plus(R"("error_code":null)")), false},
      {"error_message number", doc_with_record(record_plus(R"("error_message":5)")), false},
      {"printer null", doc_with_record(record_with("printer", "null")), false},
      {"state number", doc_with_record(record_with("state", "1")), false},
      {"created_at_ms 1.5", doc_with_record(record_with("created_at_ms", "1.5")), false},
      {"created_at_ms 1e3", doc_with_record(record_with("created_at_ms", "1e3")), false},
      {"created_at_ms -1", doc_with_record(record_with("created_at_ms", "-1")), false},
      {"created_at_ms u64 max",
       doc_with_record(record_with("created_at_ms", "18446744073709551615")), true},
      {"updated_at_ms above u64",
       doc_with_record(record_with("updated_at_ms", "18446744073709551616")), false},
      {"updated_at_ms string", doc_with_record(record_with("updated_at_ms", R"("2")")), false},
      {"record duplicate known key", doc_with_record(record_plus(R"("state":"x")")), false},
      {"record duplicate optional key",
       doc_with_record(record_plus(R"("error_code":"","error_code":"")")), false},
      {"record unknown key", doc_with_record(record_plus(R"("copies":{"n":[2]})")), true},
      {"record array of 7", doc_with_record(R"(["i","p","s","q","",1,2])"), true},
      {"record array of 8", doc_with_record(R"(["i","p","s","q","",1,2,"E"])"), true},
      {"record array of 9", doc_with_record(R"(["i","p","s","q","",1,2,"E","m"])"), true},
      {"record array of 6", doc_with_record(R"(["i","p","s","q","",1])"), false},
      {"record array of 10", doc_with_record(R"(["i","p","s","q","",1,2,"E","m","x"])"), false},
      {"record array with null", doc_with_record(R"(["i","p","s","q",null,1,2])"), false},
      {"record array with time as text", doc_with_record(R"(["i","p","s","q","","1",2])"), false},
      {"invalid UTF-8 in a text", doc_with_record("[\"i\",\"p\",\"s\",\"\xFF\",\"\",1,2]"), false},
      {"unpaired surrogate escape in a text", doc_with_record(R"(["i","p","s","\ud800","",1,2])"),
       false},
      {"control character in a text", doc_with_record("[\"i\",\"p\",\"s\",\"a\tb\",\"\",1,2]"),
       false},
      {"job key with escapes", doc_with_jobs(R"({"a\"\\\u00e9":)" + R + "}"), true},
      {"duplicate job key", doc_with_jobs(R"({"i":)" + R + R"(,"i":)" + R + "}"), true},
      // The document is the first level, so an unknown member's value may nest 126 deep.
      {"127 levels", R"({"schema":1,"updated_at_ms":5,"jobs":{},"x":)" + nested_arrays(126) + "}",
       true},
      {"128 levels", R"({"schema":1,"updated_at_ms":5,"jobs":{},"x":)" + nested_arrays(127) + "}",
       false},
  };
  // Adds one case per required member, each with that member left out.
  for (const auto& [name, value] : REQUIRED)
    cases.push_back(
        {"record missing " + name, doc_with_record(record_with(name, std::nullopt)), false});
  for (const Case& c : cases) {
    EXPECT_EQ(parse_host_ledger(c.text).ok(), c.accepted) << c.name << ": " << c.text;
  }
}

// The array positions follow the object members in order: intent_id, payload_sha256, state,
// printer, os_job_id, created_at_ms, updated_at_ms, error_code, error_message. Both forms read the
// same, and serialize_ledger always writes the object form.
TEST(LedgerReading, ArrayFormsReadLikeObjectForms) {
  auto object_form = parse_host_ledger(doc_with_record(
      R"({"intent_id":"i","payload_sha256":"p","state":"s","printer":"q","os_job_id":"3",)"
      R"("created_at_ms":1,"updated_at_ms":2,"error_code":"E","error_message":"m"})"));
  auto array_form = parse_host_ledger(R"([1,5,{"i":["i","p","s","q","3",1,2,"E","m"]}])");
  ASSERT_TRUE(object_form.ok());
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(*object_form, *array_form);
  EXPECT_EQ(serialize_ledger(*array_form), serialize_ledger(*object_form));
  EXPECT_EQ(serialize_ledger(*array_form).substr(0, 1), "{");
}

// Absent optional members read as empty strings and are written back explicitly as "".
TEST(LedgerReading, MissingOptionalMembersAreEmptyAndWrittenBack) {
  auto l = parse_host_ledger(doc_with_record(R));
  ASSERT_TRUE(l.ok());
  const JobRecord& r = l->jobs.at("i");
  EXPECT_EQ(r.os_job_id, "");
  EXPECT_EQ(r.error_code, "");
  EXPECT_EQ(r.error_message, "");
  std::string text = serialize_ledger(*l);
  for (const char* k : {"\"os_job_id\": \"\"", "\"error_code\": \"\"", "\"error_message\": \"\""})
    EXPECT_NE(text.find(k), std::string::npos) << k;

  // An 8-value array fills error_code only, and error_message stays empty.
  auto eight = parse_host_ledger(doc_with_record(R"(["i","p","s","q","",1,2,"E"])"));
  ASSERT_TRUE(eight.ok());
  EXPECT_EQ(eight->jobs.at("i").error_code, "E");
  EXPECT_EQ(eight->jobs.at("i").error_message, "");
}

// The later record under a repeated key replaces the earlier one. The key is written once, so its
// first and last positions in the text agree.
TEST(LedgerReading, LaterDuplicateJobKeyWins) {
  auto l = parse_host_ledger(
      doc_with_jobs(R"({"i":["first","p","s","q","",1,2],"j":["j","p","s","q","",1,2],)"
                    R"("i":["second","p","s","q","",3,4]})"));
  ASSERT_TRUE(l.ok());
  ASSERT_EQ(l->jobs.size(), 2u);
  EXPECT_EQ(l->jobs.at("i").intent_id, "second");
  EXPECT_EQ(l->jobs.at("i").updated_at_ms, 4u);
  std::string text = serialize_ledger(*l);
  EXPECT_EQ(text.find("\"i\": {"), text.rfind("\"i\": {"));
}

// The second record replaces the whole earlier one, not just the members it names.
TEST(LedgerReading, LaterDuplicateJobKeyKeepsNothingOfTheEarlierRecord) {
  // Records are read in place: the earlier record's optional members must not survive.
  auto l = parse_host_ledger(doc_with_jobs(
      R"({"i":{"intent_id":"first","payload_sha256":"p","state":"s","printer":"q",)"
      R"("os_job_id":"7","created_at_ms":1,"updated_at_ms":2,"error_code":"E","error_message":"M"},)"
      R"("i":{"intent_id":"second","payload_sha256":"p","state":"s","printer":"q",)"
      R"("created_at_ms":3,"updated_at_ms":4}})"));
  ASSERT_TRUE(l.ok());
  const JobRecord& r = l->jobs.at("i");
  EXPECT_EQ(r.intent_id, "second");
  EXPECT_EQ(r.os_job_id, "");
  EXPECT_EQ(r.error_code, "");
  EXPECT_EQ(r.error_message, "");
}

// Content is not checked. A key unlike its intent_id, a digest that is not hex, a lowercase state
// and a created time after the updated time are all kept, and they survive a round trip.
TEST(LedgerReading, ValuesAreHeldAsReadWithoutJudgement) {
  // A key that differs from its record's intent_id, an odd state word and digest stay as read.
  auto l =
      parse_host_ledger(doc_with_jobs(R"({"key":["other","not hex","dispatching","q","x",9,1]})"));
  ASSERT_TRUE(l.ok());
  const JobRecord& r = l->jobs.at("key");
  EXPECT_EQ(r.intent_id, "other");
  EXPECT_EQ(r.payload_sha256, "not hex");
  EXPECT_EQ(r.state, "dispatching");
  EXPECT_EQ(r.created_at_ms, 9u);
  EXPECT_EQ(r.updated_at_ms, 1u);
  auto again = parse_host_ledger(serialize_ledger(*l));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *l);
}

// Unknown members at both levels are dropped, so serializing leaves no trace of them.
TEST(LedgerReading, UnknownKeysAreGoneAfterTheNextSave) {
  auto l = parse_host_ledger(R"({"schema":1,"note":"x","updated_at_ms":5,"jobs":{"i":)" +
                             record_plus(R"("copies":2)") + "}}");
  ASSERT_TRUE(l.ok());
  std::string text = serialize_ledger(*l);
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_EQ(text.find("copies"), std::string::npos);
}

// Escapes in a job key are decoded into UTF-8 bytes. A surrogate-pair escape becomes one four-byte
// sequence.
TEST(LedgerReading, EscapedKeyIsDecoded) {
  auto l = parse_host_ledger(doc_with_jobs(R"({"a\"\\\u00e9\ud83d\ude00":)" + R + "}"));
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l->jobs.count("a\"\\\xC3\xA9\xF0\x9F\x98\x80"), 1u);
}

}  // namespace
}  // namespace pelvorn
