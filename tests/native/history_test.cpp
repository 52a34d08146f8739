// The status app's reading of ledger.json and tarnlink-status.json: documents in, (jobs, error
// line) out, through the fake state folder.
#include "bin/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_fakes.h"

namespace pelvorn::status {
namespace {

using pelvorn::testing::FakeStateFolder;
using testing::FakeSystem;
using testing::FakeWindows;

// Every test hands this folder to the readers, which are expected to read LEDGER and ACTIVITY
// inside it.
const std::u16string STATE_DIR = u"C:\\Users\\me\\AppData\\Local\\com.pelvorn.print";
const std::u16string LEDGER = STATE_DIR + u"\\ledger.json";
const std::u16string ACTIVITY = STATE_DIR + u"\\tarnlink-status.json";
// Every error line from the ledger reader starts with this, followed by the parser message with
// its line and column.
const std::string PREFIX = "Recent job history could not be read: ";

// Builds a job record with a fixed state and printer. extra is pasted before the closing brace, so
// it must start with a comma.
std::string record(const std::string& id, uint64_t updated, const std::string& extra = "") {
  return "{\"intent_id\": \"" + id + "\", \"state\": \"SUBMITTED\", \"printer\": \"Zebra\", " +
         "\"updated_at_ms\": " + std::to_string(updated) + extra + "}";
}

// Builds a schema 1 ledger whose jobs map holds the members in the given order. Members are a
// vector so that a test can repeat a key.
std::string ledger_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string text = "{\"schema\": 1, \"updated_at_ms\": 5, \"jobs\": {";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) text += ", ";
    text += "\"" + members[i].first + "\": " + members[i].second;
  }
  return text + "}}";
}

std::vector<std::string> ids(const std::vector<JobRecordView>& jobs) {
  std::vector<std::string> out;
  for (const JobRecordView& j : jobs) out.push_back(j.intent_id);
  return out;
}

// Puts text in the ledger file of a fresh fake folder and reads it the way the status app does.
RecentJobs read_ledger_text(const std::string& text) {
  FakeStateFolder folder;
  folder.files[LEDGER] = text;
  return read_recent_jobs(folder, STATE_DIR);
}

// In every case below, an error line comes with no jobs.
struct DocumentCase {
  const char* name;
  std::string text;
  std::vector<std::string> ids;      // intent_ids of the jobs read, in order
  std::optional<std::string> error;  // the error line, prefix included
};

// Any parse error yields no jobs at all, even when only one record is bad, as the null os_job_id
// case shows. A byte-order mark is not skipped. Schema 2 and a missing jobs map are accepted, but
// a missing schema is not. A known field given twice fails, while unknown keys are skipped even
// when repeated.
TEST(History, LedgerDocuments) {
  const DocumentCase cases[] = {
      {"empty file", "", {}, PREFIX + "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark",
       "\xEF\xBB\xBF" + ledger_of({{"a", record("a", 1)}}),
       {},
       PREFIX + "expected value at line 1 column 1"},
      {"null os_job_id hides every job",
       ledger_of({{"a", record("a", 1)}, {"b", record("b", 2, ", \"os_job_id\": null")}}),
       {},
       PREFIX + "invalid type: null, expected a string at line 1 column 233"},
      {"schema 2 reads",
       "{\"schema\": 2, \"jobs\": {\"a\": " + record("a", 1) + "}}",
       {"a"},
       std::nullopt},
      {"schema and no jobs", "{\"schema\": 1}", {}, std::nullopt},
      {"jobs and no schema",
       "{\"jobs\": {}}",
       {},
       PREFIX + "missing field `schema` at line 1 column 12"},
      {"duplicate field",
       "{\"schema\": 1, \"jobs\": {\"a\": " + record("a", 1, ", \"state\": \"FAILED\"") + "}}",
       {},
       PREFIX + "duplicate field `state` at line 1 column 116"},
      {"duplicate schema",
       "{\"schema\": 1, \"schema\": 1}",
       {},
       PREFIX + "duplicate field `schema` at line 1 column 22"},
      {"missing updated_at_ms",
       "{\"schema\": 1, \"jobs\": {\"a\": {\"intent_id\": \"a\", \"state\": \"S\", "
       "\"printer\": \"P\"}}}",
       {},
       PREFIX + "missing field `updated_at_ms` at line 1 column 76"},
      {"jobs not a map",
       "{\"schema\": 1, \"jobs\": []}",
       {},
       PREFIX + "invalid type: sequence, expected a map at line 1 column 22"},
      {"document not a struct",
       "\"x\"",
       {},
       PREFIX + "invalid type: string \"x\", expected struct HostLedger at line 1 column 3"},
      {"record not a struct",
       "{\"schema\": 1, \"jobs\": {\"a\": 5}}",
       {},
       PREFIX + "invalid type: integer `5`, expected struct JobRecord at line 1 column 29"},
      {"schema out of range",
       "{\"schema\": 4294967296}",
       {},
       PREFIX + "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {"time zero",
       "{\"schema\": 1, \"jobs\": {\"a\": " + record("a", 0) + "}}",
       {"a"},
       std::nullopt},
      {"trailing characters",
       "{\"schema\": 1} x",
       {},
       PREFIX + "trailing characters at line 1 column 15"},
      {"trailing comma", "{\"schema\": 1,}", {}, PREFIX + "trailing comma at line 1 column 14"},
      {"truncated",
       "{\"schema\": 1, \"jobs\": {",
       {},
       PREFIX + "EOF while parsing an object at line 1 column 23"},
      {"second line",
       "{\n  \"schema\": true\n}",
       {},
       PREFIX + "invalid type: boolean `true`, expected u32 at line 2 column 16"},
      {"extra keys skipped",
       "{\"schema\": 1, \"other\": [1, {\"x\": null}], \"jobs\": {\"a\": " +
           record("a", 1,
                  ", \"payload_sha256\": \"ff\", \"created_at_ms\": 1, \"error_message\": "
                  "\"m\", \"unknown\": {}, \"unknown\": 5") +
           "}}",
       {"a"},
       std::nullopt},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecentJobs recent = read_ledger_text(c.text);
    EXPECT_EQ(ids(recent.jobs), c.ids);
    EXPECT_EQ(recent.error, c.error);
  }
}

// Only the start of the message is pinned, through rfind at position 0, so the column is left
// free.
TEST(History, NegativeTimeIsInvalidValue) {
  RecentJobs recent = read_ledger_text(
      "{\"schema\": 1, \"jobs\": {\"a\": {\"intent_id\": \"a\", \"state\": \"S\", \"printer\": "
      "\"P\", \"updated_at_ms\": -1}}}");
  EXPECT_TRUE(recent.jobs.empty());
  ASSERT_TRUE(recent.error);
  EXPECT_EQ(recent.error->rfind(PREFIX + "invalid value: integer `-1`, expected u64 at line 1", 0),
            0u)
      << *recent.error;
}

// Nine records have times 1001 to 1009: the oldest, job-1, is dropped, and the rest come newest
// first.
TEST(History, KeepsTheEightNewestNewestFirst) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= 9; ++i) {
    std::string id = "job-" + std::to_string(i);
    members.push_back({id, record(id, 1000 + i)});
  }
  RecentJobs recent = read_ledger_text(ledger_of(members));
  EXPECT_EQ(ids(recent.jobs), (std::vector<std::string>{"job-9", "job-8", "job-7", "job-6", "job-5",
                                                        "job-4", "job-3", "job-2"}));
  EXPECT_FALSE(recent.error);
}

TEST(History, EqualTimesKeepTheByteOrderOfTheirKeys) {
  // Written out of order; "B" < "a" < "b" < "\xC3\xA4" in bytes. The member key decides the tie,
  // not the record's own intent_id, which is what the record keeps.
  RecentJobs recent = read_ledger_text(ledger_of({{"b", record("first-b", 7)},
                                                  {"\xC3\xA4", record("umlaut", 7)},
                                                  {"a", record("zzz", 7)},
                                                  {"B", record("capital", 7)},
                                                  {"new", record("newest", 8)}}));
  // Time 8 comes first. The four records at time 7 follow in key order B, a, b, then the two-byte
  // key.
  EXPECT_EQ(ids(recent.jobs),
            (std::vector<std::string>{"newest", "capital", "zzz", "first-b", "umlaut"}));
}

// A repeated key in the jobs map is not an error, unlike a repeated field: the later record
// replaces the earlier one.
TEST(History, RepeatedMemberKeyKeepsTheLaterRecord) {
  RecentJobs recent =
      read_ledger_text(ledger_of({{"a", record("early", 1)}, {"a", record("late", 2)}}));
  EXPECT_EQ(ids(recent.jobs), (std::vector<std::string>{"late"}));
}

TEST(History, RecordFieldsAndDefaults) {
  RecentJobs recent = read_ledger_text(
      ledger_of({{"a", record("a", 5)},
                 {"b",
                  "{\"error_code\": \"UNKNOWN_OUTCOME\", \"updated_at_ms\": 18446744073709551615, "
                  "\"os_job_id\": \"12\", \"printer\": \"Q \\u00e4\", \"state\": \"UNKNOWN\", "
                  "\"intent_id\": \"b\"}"}}));
  ASSERT_EQ(recent.jobs.size(), 2u);
  // JobRecordView holds intent_id, state, printer, os_job_id, updated_at_ms and error_code in that
  // order. A missing os_job_id or error_code reads as an empty string.
  EXPECT_EQ(recent.jobs[0], (JobRecordView{"b", "UNKNOWN", "Q \xC3\xA4", "12",
                                           18446744073709551615u, "UNKNOWN_OUTCOME"}));
  EXPECT_EQ(recent.jobs[1], (JobRecordView{"a", "SUBMITTED", "Zebra", "", 5, ""}));
}

// The ledger may also be an array: schema first, then an optional jobs map, so [1] is a ledger
// with no jobs. A record array needs its first five elements, and the sixth, error_code, may be
// left out. A seventh record element or a third ledger element counts as trailing characters.
TEST(History, ArrayForms) {
  struct Case {
    std::string text;
    std::vector<std::string> ids;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"[1]", {}, std::nullopt},
      {"[1, {\"a\": [\"a\", \"S\", \"P\", \"9\", 3, \"E\"]}]", {"a"}, std::nullopt},
      {"[1, {\"a\": [\"a\", \"S\", \"P\", \"9\", 3]}]", {"a"}, std::nullopt},
      {"[1, {\"a\": [\"a\", \"S\", \"P\", \"9\"]}]",
       {},
       PREFIX + "invalid length 4, expected struct JobRecord with 6 elements at line 1 column 30"},
      {"[1, {\"a\": [\"a\", \"S\", \"P\"]}]",
       {},
       PREFIX + "invalid length 4, expected struct JobRecord with 6 elements at line 1 column 25"},
      {"[1, {\"a\": [\"a\", \"S\", \"P\", \"9\", 3, \"E\", 0]}]",
       {},
       PREFIX + "trailing characters at line 1 column 40"},
      {"[]",
       {},
       PREFIX + "invalid length 0, expected struct HostLedger with 2 elements at line 1 column 2"},
      {"[1, {}, 2]", {}, PREFIX + "trailing characters at line 1 column 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecentJobs recent = read_ledger_text(c.text);
    EXPECT_EQ(ids(recent.jobs), c.ids);
    EXPECT_EQ(recent.error, c.error);
  }
}

// The activity file has a one-element array form too. These messages come from
// parse_tarnlink_activity directly, so they carry no prefix and no position.
TEST(History, ActivityArrayForm) {
  EXPECT_EQ(parse_tarnlink_activity("[7]")->last_contact_ms, 7u);
  auto empty = parse_tarnlink_activity("[]");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message,
            "invalid length 0, expected struct TarnlinkActivity with 1 element");
  auto two = parse_tarnlink_activity("[7, 8]");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message, "trailing characters");
}

// FileReadError holds the system number and whether the failure came while opening. Codes 2, 3,
// 15, 53 and 67 at opening mean no ledger and give no error line. Other codes, and any failure
// after opening, give the prefix plus FakeSystem's text.
TEST(History, FileFailures) {
  struct Case {
    FileReadError failure;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {{2, true}, std::nullopt},
      {{3, true}, std::nullopt},
      {{15, true}, std::nullopt},
      {{53, true}, std::nullopt},
      {{67, true}, std::nullopt},
      {{5, true}, PREFIX + "Fake message 5 (os error 5)"},  // also what a folder there gives
      {{32, true}, PREFIX + "Fake message 32 (os error 32)"},
      {{23, false}, PREFIX + "Fake message 23 (os error 23)"},
      // A not-found code from a read that had opened the file is a failure like any other.
      {{2, false}, PREFIX + "Fake message 2 (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.os_code);
    FakeSystem system;  // the error texts
    FakeWindows windows(system);
    FakeStateFolder folder;
    // The ledger itself is valid, so any error line comes from the injected failure.
    folder.files[LEDGER] = ledger_of({{"a", record("a", 1)}});
    folder.read_errors[LEDGER] = c.failure;
    RecentJobs recent = read_recent_jobs(folder, STATE_DIR);
    EXPECT_TRUE(recent.jobs.empty());
    EXPECT_EQ(recent.error, c.error);
  }
}

// An empty fake folder fails the read with the not-found code at opening, which reads as no
// ledger.
TEST(History, MissingLedgerIsNoJobsAndNoLine) {
  FakeStateFolder folder;
  RecentJobs recent = read_recent_jobs(folder, STATE_DIR);
  EXPECT_TRUE(recent.jobs.empty());
  EXPECT_FALSE(recent.error);
}

// Only a non-negative integer last_contact_ms gives a value, and other keys are ignored. A string,
// a negative number, a repeated key, a missing key, an empty file, a failed open and a missing
// file all give nullopt alike.
TEST(History, LastContact) {
  struct Case {
    const char* text;  // nullptr: no file
    uint32_t open_error;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"{\n  \"schema\": 1,\n  \"version\": \"0.2.0\",\n  \"protocol\": 1,\n"
       "  \"last_contact_ms\": 1765000000000\n}",
       0, 1765000000000u},
      {"{\"last_contact_ms\": 0}", 0, 0u},
      {"{\"last_contact_ms\": \"5\"}", 0, std::nullopt},
      {"{\"last_contact_ms\": -5}", 0, std::nullopt},
      {"{\"last_contact_ms\": 1, \"last_contact_ms\": 2}", 0, std::nullopt},
      {"{\"schema\": 1}", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"{\"last_contact_ms\": 5}", 33, std::nullopt},  // locked
      {nullptr, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    FakeStateFolder folder;
    if (c.text) folder.files[ACTIVITY] = c.text;
    // The injected failure is marked as coming at opening.
    if (c.open_error) folder.read_errors[ACTIVITY] = {c.open_error, true};
    EXPECT_EQ(read_last_contact(folder, STATE_DIR), c.value);
  }
}

// A folder ending in '/' gets the file name appended with no backslash added, and only that one
// path is read.
TEST(History, JoinsFileNamesToAFolderEndingInASeparator) {
  FakeStateFolder folder;
  folder.files[u"D:\\state/ledger.json"] = "{\"schema\": 1}";
  (void)read_recent_jobs(folder, u"D:\\state/");
  ASSERT_EQ(folder.reads.size(), 1u);
  EXPECT_EQ(folder.reads[0], u"D:\\state/ledger.json");
}

}  // namespace
}  // namespace pelvorn::status
