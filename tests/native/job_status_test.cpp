// get_job through a replaced spooler table: the identifier, the refresh and what is saved.
#include <gtest/gtest.h>

#include "job_status.h"
#include "ledger.h"
#include "submit_fakes.h"
#include "table_services.h"

namespace pelvorn {
namespace {

using testing::FakeWindowsScope;

constexpr uint32_t DELETED = 0x100, PRINTED = 0x80, COMPLETE = 0x1000, PAUSED = 0x1;

class GetJob : public ::testing::Test {
 protected:
  GetJob() {
    state.state_dir = u"C:\\state";
    state.ledger.updated_at_ms = 5;
    put("SUBMITTED", "17");
  }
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

  FakeWindowsScope windows;
  testing::FakeWindows& fake = windows.fake;
  HostState state{testing::table_folder(), testing::table_spooler()};
};

TEST_F(GetJob, TransitionTable) {
  using Spooler = std::function<int32_t(uint32_t, uint8_t*, uint32_t, uint32_t*)>;
  struct Case {
    const char* stored;
    const char* queue;
    Spooler spooler;
    bool open_fails;
    const char* next;
  };
  const uint32_t gone = win::ERROR_INVALID_PARAMETER_;
  const Case cases[] = {
      {"SUBMITTED", "deleted", testing::job_with_status(DELETED), false, "UNKNOWN"},
      {"SUBMITTED", "printed", testing::job_with_status(PRINTED), false, "COMPLETED"},
      {"SUBMITTED", "complete", testing::job_with_status(COMPLETE), false, "COMPLETED"},
      {"SUBMITTED", "deleted and printed", testing::job_with_status(DELETED | PRINTED), false,
       "UNKNOWN"},
      {"SUBMITTED", "in the queue", testing::job_with_status(PAUSED), false, "OBSERVED"},
      {"SUBMITTED", "not held", testing::job_query_fails(0, gone), false, "SUBMITTED"},
      {"OBSERVED", "deleted", testing::job_with_status(DELETED), false, "UNKNOWN"},
      {"OBSERVED", "printed", testing::job_with_status(PRINTED), false, "COMPLETED"},
      {"OBSERVED", "in the queue", testing::job_with_status(0), false, "OBSERVED"},
      {"OBSERVED", "not held", testing::job_query_fails(0, gone), false, "UNKNOWN"},
      {"OBSERVED", "short, other error", testing::job_query_fails(40, 5), false, "OBSERVED"},
      {"OBSERVED", "short, no error (Wine after EndDoc)", testing::job_query_fails(0, 0), false,
       "OBSERVED"},
      {"SUBMITTED", "short, no error (Wine after EndDoc)", testing::job_query_fails(0, 0), false,
       "SUBMITTED"},
      {"OBSERVED", "fill not held",
       [](uint32_t, uint8_t* b, uint32_t, uint32_t* n) -> int32_t {
         *n = 96;
         testing::g_fake->last_error = b ? win::ERROR_INVALID_PARAMETER_ : 122;
         return 0;
       },
       false, "UNKNOWN"},
      {"SUBMITTED", "fill not held",
       [](uint32_t, uint8_t* b, uint32_t, uint32_t* n) -> int32_t {
         *n = 96;
         testing::g_fake->last_error = b ? win::ERROR_INVALID_PARAMETER_ : 122;
         return 0;
       },
       false, "SUBMITTED"},
      {"OBSERVED", "fill fails otherwise",
       [](uint32_t, uint8_t*, uint32_t, uint32_t* n) -> int32_t {
         *n = 96;
         testing::g_fake->last_error = 5;
         return 0;
       },
       false, "OBSERVED"},
      {"SUBMITTED", "queue cannot be opened", testing::job_with_status(DELETED), true,
       "SUBMITTED"},
      {"OBSERVED", "queue cannot be opened", testing::job_with_status(DELETED), true, "OBSERVED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + ", " + c.queue);
    FakeWindowsScope local;
    HostState s{testing::table_folder(), testing::table_spooler()};
    s.state_dir = u"C:\\state";
    put(c.stored, "17");
    s.ledger = state.ledger;
    local.fake.get_job = c.spooler;
    local.fake.open_printer_fails = c.open_fails;
    const JobRecord before = s.ledger.jobs.at("intent-1");

    auto r = get_job_status(s, "intent-1");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const JobRecord& after = s.ledger.jobs.at("intent-1");
    EXPECT_EQ(after.state, c.next);
    const bool changed = std::string(c.next) != c.stored;
    EXPECT_EQ(local.fake.moves, changed ? 1 : 0);
    if (changed) {
      EXPECT_GT(after.updated_at_ms, before.updated_at_ms);
      EXPECT_EQ(s.ledger.updated_at_ms, after.updated_at_ms);
      EXPECT_EQ(local.fake.ledger_file(), serialize_ledger(s.ledger));
      JobRecord expected = before;
      expected.state = c.next;
      expected.updated_at_ms = after.updated_at_ms;
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(s.ledger.updated_at_ms, 5u);
    }
    EXPECT_EQ(*r->as_object()->at("state").as_string(), c.next);
    // The printer handle is closed on every path that opened one.
    EXPECT_EQ(local.fake.count("ClosePrinter"), c.open_fails ? 0 : 1);
    // Size query first; the fill call only after a size of a whole record; the close last.
    ASSERT_FALSE(local.fake.calls.empty());
    EXPECT_EQ(local.fake.calls.front(), "OpenPrinterW");
    if (!c.open_fails) {
      EXPECT_EQ(local.fake.calls[1], "GetJobW size");
      EXPECT_EQ(local.fake.calls.back(), "ClosePrinter");
    }
    EXPECT_LE(local.fake.count("GetJobW fill"), 1);
  }
}

TEST_F(GetJob, JobNumbers) {
  struct Case {
    const char* text;
    std::optional<uint32_t> number;
  };
  const Case cases[] = {{"17", 17},         {"+17", 17},      {"0017", 17},
                        {"+0", 0},          {"4294967295", 4294967295u},
                        {"000000000000004294967295", 4294967295u},
                        {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
                        {"-1", std::nullopt}, {"4294967296", std::nullopt},
                        {"1a", std::nullopt}, {" 17", std::nullopt}, {"++1", std::nullopt},
                        {"99999999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_job_number(c.text), c.number) << c.text;

  // The number reaches GetJobW; none means no Windows call at all.
  uint32_t asked = 0;
  static uint32_t* asked_p;
  asked_p = &asked;
  fake.get_job = [](uint32_t id, uint8_t*, uint32_t, uint32_t* n) -> int32_t {
    *asked_p = id;
    *n = 0;
    testing::g_fake->last_error = 0;
    return 0;
  };
  for (const char* job : {"+17", "0017"}) {
    put("SUBMITTED", job);
    asked = 0;
    ASSERT_TRUE(get_job_status(state, "intent-1").ok());
    EXPECT_EQ(asked, 17u) << job;
  }
  fake.calls.clear();
  for (const char* job : {"", "+", "-1", "4294967296", "1a"}) {
    put("SUBMITTED", job);
    auto r = get_job_status(state, "intent-1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r->as_object()->at("os_job_id").as_string(), job);
  }
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(GetJob, FinalAndOtherStatesAreNeverRefreshed) {
  fake.get_job = testing::job_with_status(DELETED);
  for (const char* st : {"DISPATCHING", "COMPLETED", "UNKNOWN", "FAILED", "submitted", ""}) {
    put(st, "17");
    const JobRecord before = record();
    auto r = get_job_status(state, "intent-1");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(record(), before) << st;
  }
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.moves, 0);
}

TEST_F(GetJob, TheAnswerIsTheWholeRecordInKeyOrder) {
  put("FAILED", "");
  state.ledger.jobs["intent-1"].error_code = "MEDIA_MISMATCH";
  state.ledger.jobs["intent-1"].error_message = "does not fit";
  auto r = get_job(state, payload("intent-1"));
  ASSERT_TRUE(r.ok());
  std::vector<std::string> keys;
  for (const auto& [k, v] : *r->as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at_ms", "error_code", "error_message",
                                            "intent_id", "os_job_id", "payload_sha256",
                                            "printer", "state", "updated_at_ms"}));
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
  json::Value extra(json::Object{{"intent_id", json::Value("intent-1")},
                                 {"other", json::Value(json::Array{})}});
  fake.get_job = testing::job_query_fails(0, 0);
  EXPECT_TRUE(get_job(state, extra).ok());
  EXPECT_TRUE(fake.files.empty());
}

TEST_F(GetJob, ASaveFailureKeepsTheNewStateInMemory) {
  fake.get_job = testing::job_with_status(PRINTED);
  fake.move_error = win::ERROR_ACCESS_DENIED_;
  auto r = get_job_status(state, "intent-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), wrap_io_error(code::STATE_UNAVAILABLE, "Cannot save print-helper state",
                                     IoError::os(win::ERROR_ACCESS_DENIED_)));
  EXPECT_EQ(record().state, "COMPLETED");
  EXPECT_EQ(state.ledger.updated_at_ms, record().updated_at_ms);

  // The next get_job starts from memory: a final state, no Windows call.
  fake.calls.clear();
  fake.move_error.reset();
  auto again = get_job_status(state, "intent-1");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again->as_object()->at("state").as_string(), "COMPLETED");
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace pelvorn
