// get_job on the fake spooler and state folder: the identifier, the refresh and what is saved.
#include <gtest/gtest.h>

#include "fake_spooler.h"
#include "fake_state_folder.h"
#include "job_status.h"
#include "ledger.h"
#include "submit_fakes.h"

namespace pelvorn {
namespace {

// Status bits handed to found(). The table below combines them: DELETED together with PRINTED
// still ends in UNKNOWN.
constexpr uint32_t DELETED = 0x100, PRINTED = 0x80, COMPLETE = 0x1000, PAUSED = 0x1;
// Where the ledger of the state folder u"C:\\state" is saved. Tests compare this file byte for
// byte with serialize_ledger of the ledger in memory.
const std::u16string LEDGER = u"C:\\state\\ledger.json";

JobLookup found(uint32_t status) { return {JobLookup::Kind::Found, status}; }
JobLookup query_failed(uint32_t error) { return {JobLookup::Kind::QueryFailed, error}; }
// The callback ignores the printer and job number it is given. Tests therefore check those
// arguments through spooler.calls, not through the answer.
std::function<JobLookup(const std::string&, uint32_t)> answer(JobLookup lookup) {
  return [lookup](const std::string&, uint32_t) { return lookup; };
}

class GetJob : public ::testing::Test {
 protected:
  // Every test starts with a SUBMITTED record for job "17" and a ledger-wide timestamp of 5. That
  // 5 shows whether a refresh touched the ledger's updated_at_ms.
  GetJob() {
    state.ledger.updated_at_ms = 5;
    put("SUBMITTED", "17");
  }
  // Overwrites the single record keyed "intent-1", so loops can reuse it. created_at_ms 10 and
  // updated_at_ms 20 are fixed, so a refresh shows up as updated_at_ms rising above 20.
  void put(const std::string& st, const std::string& job) {
    JobRecord r;
    r.intent_id = "intent-1";
    r.payload_sha256 = std::string(64, 'a');
    r.state = st;
    r.printer = "Label Queue";
    r.os_job_id = job;
    r.created_at_ms = 10;
    r.updated_at_ms = 20;
    state.ledger.jobs["intent-1"] = r;
  }
  const JobRecord& record() { return state.ledger.jobs.at("intent-1"); }
  json::Value payload(const std::string& id) {
    return json::Value(json::Object{{"intent_id", json::Value(id)}});
  }

  testing::FakeClock clock{1'700'000'000'000};
  testing::FakeStateFolder folder;
  testing::FakeSpooler spooler;
  // Built on the fixture's fake folder and spooler, with the state folder u"C:\\state"; the last
  // two members are left empty.
  HostState state{folder, spooler, u"C:\\state", {}, {}};
};

// Refresh rules as the rows show them. DELETED gives UNKNOWN even alongside PRINTED. PRINTED or
// COMPLETE gives COMPLETED. Any other found status gives OBSERVED. The "not held" error sends
// OBSERVED to UNKNOWN but keeps SUBMITTED. Other errors, error 0 and an unavailable queue change
// nothing.
TEST_F(GetJob, TransitionTable) {
  struct Case {
    const char* stored;
    const char* queue;
    JobLookup lookup;
    const char* next;
  };
  const uint32_t gone = win::ERROR_INVALID_PARAMETER_;
  const JobLookup unavailable{JobLookup::Kind::QueueUnavailable, 0};
  // What the spooler's calls make of each answer is in windows_spooler_test.cpp.
  const Case cases[] = {
      {"SUBMITTED", "deleted", found(DELETED), "UNKNOWN"},
      {"SUBMITTED", "printed", found(PRINTED), "COMPLETED"},
      {"SUBMITTED", "complete", found(COMPLETE), "COMPLETED"},
      {"SUBMITTED", "deleted and printed", found(DELETED | PRINTED), "UNKNOWN"},
      {"SUBMITTED", "in the queue", found(PAUSED), "OBSERVED"},
      {"SUBMITTED", "not held", query_failed(gone), "SUBMITTED"},
      {"OBSERVED", "deleted", found(DELETED), "UNKNOWN"},
      {"OBSERVED", "printed", found(PRINTED), "COMPLETED"},
      {"OBSERVED", "in the queue", found(0), "OBSERVED"},
      {"OBSERVED", "not held", query_failed(gone), "UNKNOWN"},
      {"OBSERVED", "other error", query_failed(5), "OBSERVED"},
      {"OBSERVED", "no error (Wine after EndDoc)", query_failed(0), "OBSERVED"},
      {"SUBMITTED", "no error (Wine after EndDoc)", query_failed(0), "SUBMITTED"},
      {"SUBMITTED", "queue cannot be opened", unavailable, "SUBMITTED"},
      {"OBSERVED", "queue cannot be opened", unavailable, "OBSERVED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + ", " + c.queue);
    // A fresh folder and spooler for each row, so writes and calls count only that row.
    testing::FakeStateFolder local_folder;
    testing::FakeSpooler local_spooler;
    local_spooler.job = answer(c.lookup);
    HostState s{local_folder, local_spooler, u"C:\\state", {}, {}};
    // put edits the fixture's ledger, so that ledger is copied into the row's own state before the
    // call.
    put(c.stored, "17");
    s.ledger = state.ledger;
    const JobRecord before = s.ledger.jobs.at("intent-1");

    auto r = get_job_status(s, "intent-1");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const JobRecord& after = s.ledger.jobs.at("intent-1");
    EXPECT_EQ(after.state, c.next);
    const bool changed = std::string(c.next) != c.stored;
    // A change is saved exactly once; an unchanged state is not saved at all.
    EXPECT_EQ(local_folder.writes, changed ? 1 : 0);
    if (changed) {
      // On a change, the record's new timestamp is also written to the ledger-wide updated_at_ms.
      // The record otherwise differs from before only in state.
      EXPECT_GT(after.updated_at_ms, before.updated_at_ms);
      EXPECT_EQ(s.ledger.updated_at_ms, after.updated_at_ms);
      EXPECT_EQ(local_folder.file(LEDGER), serialize_ledger(s.ledger));
      JobRecord expected = before;
      expected.state = c.next;
      expected.updated_at_ms = after.updated_at_ms;
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
      // Still the 5 set in the constructor, so an unchanged refresh leaves the ledger timestamp
      // alone.
      EXPECT_EQ(s.ledger.updated_at_ms, 5u);
    }
    EXPECT_EQ(*r->as_object()->at("state").as_string(), c.next);
    // The queue of the record is asked once, for the stored job number.
    EXPECT_EQ(local_spooler.calls, std::vector<std::string>{"job Label Queue 17"});
  }
}

// parse_job_number accepts decimal digits with at most one leading '+' and any number of leading
// zeros, up to 4294967295. It rejects empty text, a sign alone, '-', overflow, letters and spaces.
TEST_F(GetJob, JobNumbers) {
  struct Case {
    const char* text;
    std::optional<uint32_t> number;
  };
  const Case cases[] = {{"17", 17},
                        {"+17", 17},
                        {"0017", 17},
                        {"+0", 0},
                        {"4294967295", 4294967295u},
                        {"000000000000004294967295", 4294967295u},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"-", std::nullopt},
                        {"-1", std::nullopt},
                        {"4294967296", std::nullopt},
                        {"1a", std::nullopt},
                        {" 17", std::nullopt},
                        {"++1", std::nullopt},
                        {"99999999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_job_number(c.text), c.number) << c.text;

  // The number reaches the spooler; none means no spooler call at all.
  spooler.job = answer(query_failed(0));
  for (const char* job : {"+17", "0017"}) {
    spooler.calls.clear();
    put("SUBMITTED", job);
    ASSERT_TRUE(get_job_status(state, "intent-1").ok());
    EXPECT_EQ(spooler.calls, std::vector<std::string>{"job Label Queue 17"}) << job;
  }
  spooler.calls.clear();
  // A stored number that does not parse still gives a successful answer, with os_job_id returned
  // unchanged, and never reaches the spooler.
  for (const char* job : {"", "+", "-1", "4294967296", "1a"}) {
    put("SUBMITTED", job);
    auto r = get_job_status(state, "intent-1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r->as_object()->at("os_job_id").as_string(), job);
  }
  EXPECT_TRUE(spooler.calls.empty());
}

// Only SUBMITTED and OBSERVED are refreshed. The match is case-sensitive, so "submitted" and ""
// are left alone even though the spooler would report DELETED.
TEST_F(GetJob, FinalAndOtherStatesAreNeverRefreshed) {
  spooler.job = answer(found(DELETED));
  for (const char* st : {"DISPATCHING", "COMPLETED", "UNKNOWN", "FAILED", "submitted", ""}) {
    put(st, "17");
    const JobRecord before = record();
    auto r = get_job_status(state, "intent-1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(record(), before) << st;
  }
  EXPECT_TRUE(spooler.calls.empty());
  EXPECT_EQ(folder.writes, 0);
}

TEST_F(GetJob, TheAnswerIsTheWholeRecordInKeyOrder) {
  // FAILED is not refreshed, so the answer is the stored record itself, with its empty os_job_id.
  put("FAILED", "");
  state.ledger.jobs["intent-1"].error_code = "MEDIA_MISMATCH";
  state.ledger.jobs["intent-1"].error_message = "does not fit";
  auto r = get_job(state, payload("intent-1"));
  ASSERT_TRUE(r.ok());
  std::vector<std::string> keys;
  // The answer's keys come out sorted by name, and error_code and error_message are included.
  for (const auto& [k, v] : *r->as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at_ms", "error_code", "error_message",
                                            "intent_id", "os_job_id", "payload_sha256", "printer",
                                            "state", "updated_at_ms"}));
  const json::Object& o = *r->as_object();
  EXPECT_EQ(o.at("created_at_ms").as_number()->u, 10u);
  EXPECT_EQ(o.at("updated_at_ms").as_number()->u, 20u);
  EXPECT_EQ(*o.at("error_code").as_string(), "MEDIA_MISMATCH");
  EXPECT_EQ(*o.at("error_message").as_string(), "does not fit");
  EXPECT_EQ(*o.at("os_job_id").as_string(), "");
  EXPECT_EQ(*o.at("payload_sha256").as_string(), std::string(64, 'a'));
  EXPECT_EQ(*o.at("printer").as_string(), "Label Queue");
  EXPECT_EQ(*o.at("state").as_string(), "FAILED");
  EXPECT_EQ(*o.at("intent_id").as_string(), "intent-1");
}

// Each payload that is not an object, lacks the exact key "intent_id", holds a non-string, or
// holds an empty, over-long, spaced or slashed identifier gets the same BAD_REQUEST message.
TEST_F(GetJob, TheIdentifierComesOnlyFromAnObjectsTextMember) {
  const char* bad = "intent_id contains unsupported characters.";
  const json::Value payloads[] = {
      json::Value(),
      json::Value("intent-1"),
      json::Value(json::Array{json::Value("intent-1")}),
      json::Value(json::Object{}),
      json::Value(json::Object{{"intent_id", json::Value(uint64_t{17})}}),
      json::Value(json::Object{{"intent_id", json::Value()}}),
      json::Value(json::Object{{"Intent_id", json::Value("intent-1")}}),
      payload(""),
      payload(std::string(161, 'a')),
      payload("intent 1"),
      payload("intent/1"),
  };
  for (const json::Value& p : payloads) {
    auto r = get_job(state, p);
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, code::BAD_REQUEST);
    EXPECT_EQ(r.error().message, bad);
  }
  // 160 allowed bytes are looked up; other members are ignored.
  auto r = get_job(state, payload(std::string(160, 'a')));
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, code::JOB_NOT_FOUND);
  EXPECT_EQ(r.error().message, "No print attempt has that identifier.");
  json::Value extra(
      json::Object{{"intent_id", json::Value("intent-1")}, {"other", json::Value(json::Array{})}});
  // Keeps SUBMITTED, so the lookup with an extra member succeeds without writing any file.
  spooler.job = answer(query_failed(0));
  EXPECT_TRUE(get_job(state, extra).ok());
  EXPECT_TRUE(folder.files.empty());
}

// The failed save is reported as STATE_UNAVAILABLE wrapping the OS error. The in-memory record has
// already moved to COMPLETED with a matching ledger timestamp.
TEST_F(GetJob, ASaveFailureKeepsTheNewStateInMemory) {
  spooler.job = answer(found(PRINTED));
  folder.write_error = win::ERROR_ACCESS_DENIED_;
  auto r = get_job_status(state, "intent-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), wrap_io_error(code::STATE_UNAVAILABLE, "Cannot save print-helper state",
                                     IoError::os(win::ERROR_ACCESS_DENIED_)));
  EXPECT_EQ(record().state, "COMPLETED");
  EXPECT_EQ(state.ledger.updated_at_ms, record().updated_at_ms);

  // The next get_job starts from memory: a final state, no spooler call.
  spooler.calls.clear();
  // Even with writes allowed again, COMPLETED is final, so neither a spooler call nor a save
  // happens.
  folder.write_error.reset();
  auto again = get_job_status(state, "intent-1");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again->as_object()->at("state").as_string(), "COMPLETED");
  EXPECT_TRUE(spooler.calls.empty());
}

}  // namespace
}  // namespace pelvorn
