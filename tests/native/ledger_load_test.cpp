// Start-up housekeeping of the ledger, and load_ledger on the fake state folder.
#include "ledger_load.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_state_folder.h"
#include "state_files.h"
#include "submit_fakes.h"
#include "win32/win_api.h"  // the Windows error numbers

namespace pelvorn {
namespace {

constexpr uint64_t DAY_MS = 86'400'000;
constexpr uint64_t N = 1'765'800'000'000;  // a "now" in December 2025

// A record with a fixed 64-character digest and OS job id "7"; only key, state and update time
// vary.
JobRecord job(const std::string& key, const std::string& state, uint64_t updated) {
  JobRecord r;
  r.intent_id = key;
  r.payload_sha256 = std::string(64, 'a');
  r.state = state;
  r.printer = "Front Desk";
  r.os_job_id = "7";
  r.created_at_ms = 100;
  r.updated_at_ms = updated;
  return r;
}

// Zero-padded to five digits, so byte order of the keys matches numeric order for 0 to 99999.
std::string key_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "job-%05d", i);
  return buf;
}

// Only the exact word "DISPATCHING" is recovered. It becomes UNKNOWN with HOST_RESTARTED, a fixed
// message and updated_at_ms = now, and every other field stays as it was. tidy_ledger returns true
// because something changed.
TEST(LedgerTidy, DispatchingJobsBecomeUnknown) {
  HostLedger l;
  l.jobs["a"] = job("a", "DISPATCHING", N - 5);
  l.jobs["b"] = job("b", "DISPATCHING", N - 9);
  l.jobs["c"] = job("c", "dispatching", N - 9);  // not the exact word
  l.jobs["d"] = job("d", "SUBMITTED", N - 9);
  HostLedger before = l;
  EXPECT_TRUE(tidy_ledger(l, N));
  for (const char* k : {"a", "b"}) {
    JobRecord expected = before.jobs.at(k);
    expected.state = "UNKNOWN";
    expected.error_code = "HOST_RESTARTED";
    expected.error_message =
        "The helper restarted before the operating system acknowledged this job.";
    expected.updated_at_ms = N;
    EXPECT_EQ(l.jobs.at(k), expected) << k;
  }
  EXPECT_EQ(l.jobs.at("c"), before.jobs.at("c"));
  EXPECT_EQ(l.jobs.at("d"), before.jobs.at("d"));
}

// The retention is 30 days, 2,592,000,000 ms. A job exactly at the cutoff stays, one a millisecond
// older goes, and a future time stays. "Dispatching" is not recovered, so it keeps time 0 and is
// pruned by age.
TEST(LedgerTidy, RetentionBoundary) {
  HostLedger l;
  l.jobs["at-cutoff"] = job("at-cutoff", "COMPLETED", N - 2'592'000'000);
  l.jobs["one-older"] = job("one-older", "COMPLETED", N - 2'592'000'001);
  l.jobs["future"] = job("future", "FAILED", N + 5 * DAY_MS);
  l.jobs["odd-case"] = job("odd-case", "Dispatching", 0);
  EXPECT_TRUE(tidy_ledger(l, N));
  EXPECT_EQ(l.jobs.count("at-cutoff"), 1u);
  EXPECT_EQ(l.jobs.count("one-older"), 0u);
  EXPECT_EQ(l.jobs.count("future"), 1u);
  EXPECT_EQ(l.jobs.count("odd-case"), 0u);
}

// While now is below the retention period no cutoff exists, so nothing is removed by age. Then
// tidy_ledger returns false and leaves the ledger equal.
TEST(LedgerTidy, ClockBelowThirtyDaysRemovesNothingByAge) {
  for (uint64_t now : {uint64_t{0}, uint64_t{1}, layout::LEDGER_RETENTION_MS - 1}) {
    HostLedger l;
    l.jobs["old"] = job("old", "COMPLETED", 0);
    l.jobs["new"] = job("new", "FAILED", now);
    HostLedger before = l;
    EXPECT_FALSE(tidy_ledger(l, now)) << now;
    EXPECT_EQ(l, before) << now;
  }
  // From exactly 30 days on, a job at 0 is below the cutoff only once now passes it.
  HostLedger l;
  l.jobs["old"] = job("old", "COMPLETED", 0);
  // At now = retention the cutoff is 0, and a job at 0 is not below it.
  EXPECT_FALSE(tidy_ledger(l, layout::LEDGER_RETENTION_MS));
  EXPECT_TRUE(tidy_ledger(l, layout::LEDGER_RETENTION_MS + 1));
  EXPECT_TRUE(l.jobs.empty());
}

// With nothing to do, even the ledger's own updated_at_ms is left as it was.
TEST(LedgerTidy, NothingToDoLeavesTheLedgerAlone) {
  HostLedger l;
  l.updated_at_ms = 3;
  l.jobs["a"] = job("a", "SUBMITTED", N - DAY_MS);
  HostLedger before = l;
  EXPECT_FALSE(tidy_ledger(l, N));
  EXPECT_EQ(l, before);
}

// The cap is 5000 jobs; exactly 5000 removes nothing.
TEST(LedgerTidy, CapAtExactlyTheLimitDoesNothing) {
  HostLedger l;
  for (int i = 0; i < 5000; ++i) l.jobs[key_of(i)] = job(key_of(i), "COMPLETED", N - i);
  EXPECT_FALSE(tidy_ledger(l, N));
  EXPECT_EQ(l.jobs.size(), 5000u);
}

// 5001 jobs lose one: the oldest by updated_at_ms, with ties broken by the smallest key, so
// "tie-a" goes.
TEST(LedgerTidy, CapRemovesOldestWithTiesBrokenByKey) {
  HostLedger l;
  for (int i = 0; i < 4998; ++i) l.jobs[key_of(i + 10)] = job(key_of(i + 10), "COMPLETED", N - 1);
  // Three jobs share the smallest time; the smallest keys go first.
  for (const char* k : {"tie-b", "tie-a", "tie-c"}) l.jobs[k] = job(k, "COMPLETED", N - 50);
  ASSERT_EQ(l.jobs.size(), 5001u);
  EXPECT_TRUE(tidy_ledger(l, N));
  EXPECT_EQ(l.jobs.size(), 5000u);
  EXPECT_EQ(l.jobs.count("tie-a"), 0u);
  EXPECT_EQ(l.jobs.count("tie-b"), 1u);
  EXPECT_EQ(l.jobs.count("tie-c"), 1u);

  // A key that is a byte-order prefix of another sorts first and goes first.
  HostLedger p;
  // 5002 jobs lose two of the three tied at N - 50. "x" is a prefix of both others and goes first.
  // "xz" goes next because 'z' is below the lead byte 0xC3 in unsigned byte order.
  for (int i = 0; i < 4999; ++i) p.jobs[key_of(i)] = job(key_of(i), "FAILED", N);
  p.jobs["x\xC3\xA9"] = job("x\xC3\xA9", "FAILED", N - 50);
  p.jobs["x"] = job("x", "FAILED", N - 50);
  p.jobs["xz"] = job("xz", "FAILED", N - 50);
  EXPECT_TRUE(tidy_ledger(p, N));
  EXPECT_EQ(p.jobs.count("x"), 0u);
  EXPECT_EQ(p.jobs.count("xz"), 0u);
  EXPECT_EQ(p.jobs.count("x\xC3\xA9"), 1u);
}

TEST(LedgerTidy, RecoveredJobIsAmongTheLastToGo) {
  HostLedger l;
  // 5000 jobs tied at N - 10 plus one old DISPATCHING job.
  for (int i = 0; i < 5000; ++i) l.jobs[key_of(i)] = job(key_of(i), "SUBMITTED", N - 10);
  l.jobs["a-dispatching"] = job("a-dispatching", "DISPATCHING", N - 29 * DAY_MS);
  // Recovery runs before the cap: the recovered job's time becomes N, making it the newest. The
  // one removal falls on key_of(0), the smallest key among the ties.
  EXPECT_TRUE(tidy_ledger(l, N));
  EXPECT_EQ(l.jobs.size(), 5000u);
  EXPECT_EQ(l.jobs.at("a-dispatching").updated_at_ms, N);
  EXPECT_EQ(l.jobs.count(key_of(0)), 0u);
}

TEST(LedgerTidy, SevenThousandWithOneThousandOldLeavesTheNewestFiveThousand) {
  HostLedger l;
  // Keys in an order unrelated to age, so that the cap really sorts.
  for (int i = 0; i < 7000; ++i) {
    // 7919 shares no factor with 7000, so i * 7919 mod 7000 visits every rank once.
    int age_rank = (i * 7919) % 7000;  // a permutation of 0..6999; 0 is the newest
    // Ranks 6000 and above are over 31 days old and go by retention. The remaining 6000 are
    // trimmed by the cap to ranks 0..4999, whose times are all above N - 6000.
    uint64_t updated = age_rank < 6000 ? N - 1000 - age_rank : N - 31 * DAY_MS - age_rank;
    l.jobs[key_of(i)] = job(key_of(i), "COMPLETED", updated);
  }
  EXPECT_TRUE(tidy_ledger(l, N));
  ASSERT_EQ(l.jobs.size(), 5000u);
  for (const auto& [k, r] : l.jobs) EXPECT_GT(r.updated_at_ms, N - 1000 - 5000) << k;
}

// ---- load_ledger ----

class LedgerLoad : public ::testing::Test {
 protected:
  // Stores the ledger bytes at the ledger's path in the fake folder.
  void put_ledger(const std::string& bytes) { folder.files[path] = bytes; }

  testing::FakeClock clock{N, 0};
  testing::FakeStateFolder folder;
  const std::u16string state_dir = u"C:\\state";
  const std::u16string path = u"C:\\state\\ledger.json";
};

HostLedger one_job_ledger(const std::string& state, uint64_t updated) {
  HostLedger l;
  l.updated_at_ms = 42;
  l.jobs["intent-1"] = job("intent-1", state, updated);
  return l;
}

// A missing file yields a fresh ledger with schema 1, no jobs and the clock's time. Nothing is
// written, not even the new ledger.
TEST_F(LedgerLoad, MissingFileGivesEmptyLedgerAndWritesNothing) {
  auto l = load_ledger(folder, state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(l->schema, 1u);
  EXPECT_TRUE(l->jobs.empty());
  EXPECT_EQ(l->updated_at_ms, N);
  EXPECT_TRUE(folder.files.empty());
  EXPECT_EQ(folder.writes, 0);

  // A path-not-found error at open time also counts as a missing file.
  folder.read_errors[path] = {win::ERROR_PATH_NOT_FOUND_, true};
  EXPECT_TRUE(load_ledger(folder, state_dir).ok());
  EXPECT_TRUE(folder.files.empty());
}

TEST_F(LedgerLoad, OpenAndReadErrorsAreStateUnavailable) {
  put_ledger(serialize_ledger(one_job_ledger("SUBMITTED", N)));
  const std::string before = folder.files[path];
  // A not-found code counts as a missing file only when the open failed with it.
  const FileReadError cases[] = {{win::ERROR_ACCESS_DENIED_, true},
                                 {win::ERROR_CANT_ACCESS_FILE_, true},
                                 {win::ERROR_OPERATION_ABORTED_, false},
                                 {win::ERROR_FILE_NOT_FOUND_, false}};
  // Each error, whether at open or while reading, is STATE_UNAVAILABLE with the OS error text, and
  // the file is left as it was.
  for (const FileReadError& c : cases) {
    folder.read_errors[path] = c;
    auto l = load_ledger(folder, state_dir);
    ASSERT_FALSE(l.ok()) << c.os_code;
    EXPECT_STREQ(l.error().code, code::STATE_UNAVAILABLE);
    EXPECT_EQ(l.error().message,
              "Cannot read print-helper state: " + io_error_text(IoError::os(c.os_code)));
    EXPECT_EQ(folder.files[path], before);
    EXPECT_EQ(folder.writes, 0);
  }
}

// Bytes that do not parse give STATE_CORRUPT, and a schema other than 1 gives STATE_VERSION. The
// parser itself accepts schemas 0 and 2. In every case the file is not rewritten.
TEST_F(LedgerLoad, UnreadableOrForeignLedgerIsFatalAndUntouched) {
  struct {
    std::string bytes;
    const char* code;
    const char* message;
  } cases[] = {
      {"", code::STATE_CORRUPT, "The print-helper ledger is unreadable."},
      {"  \n", code::STATE_CORRUPT, "The print-helper ledger is unreadable."},
      {"\xEF\xBB\xBF" + serialize_ledger(one_job_ledger("DISPATCHING", 1)), code::STATE_CORRUPT,
       "The print-helper ledger is unreadable."},
      {"{\"schema\":1,", code::STATE_CORRUPT, "The print-helper ledger is unreadable."},
      {R"({"schema":2,"updated_at_ms":1,"jobs":{"i":["i","p","DISPATCHING","q","",1,1]}})",
       code::STATE_VERSION, "The print-helper state was created by an incompatible version."},
      {R"({"schema":0,"updated_at_ms":1,"jobs":{}})", code::STATE_VERSION,
       "The print-helper state was created by an incompatible version."},
  };
  for (const auto& c : cases) {
    put_ledger(c.bytes);
    auto l = load_ledger(folder, state_dir);
    ASSERT_FALSE(l.ok()) << c.bytes;
    EXPECT_STREQ(l.error().code, c.code) << c.bytes;
    EXPECT_EQ(l.error().message, c.message) << c.bytes;
    EXPECT_EQ(folder.files[path], c.bytes);
    EXPECT_EQ(folder.writes, 0);
  }
}

// The record is recent and SUBMITTED, so tidying changes nothing. The stored updated_at_ms of 42
// is kept instead of the clock's time.
TEST_F(LedgerLoad, UnchangedLedgerIsNotSaved) {
  // Array form and an unknown key: a save would rewrite both, so unchanged bytes show no save.
  const std::string text =
      R"([1, 42, {"i": ["i","p","SUBMITTED","q","",1,)" + std::to_string(N - DAY_MS) + R"(]}] )";
  put_ledger(text);
  auto l = load_ledger(folder, state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(l->updated_at_ms, 42u);
  EXPECT_EQ(l->jobs.size(), 1u);
  EXPECT_EQ(folder.files[path], text);
  EXPECT_EQ(folder.writes, 0);
}

// Two recoveries and one prune are written in a single save. The saved bytes are exactly
// serialize_ledger of the returned ledger, stamped with the clock's time.
TEST_F(LedgerLoad, RecoveryIsSavedOnceWithTheStartTime) {
  HostLedger stored = one_job_ledger("DISPATCHING", N - DAY_MS);
  stored.jobs["intent-2"] = job("intent-2", "DISPATCHING", N - 2 * DAY_MS);
  stored.jobs["intent-3"] = job("intent-3", "COMPLETED", N - 31 * DAY_MS);
  put_ledger(serialize_ledger(stored));
  auto l = load_ledger(folder, state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(folder.writes, 1);
  EXPECT_EQ(l->updated_at_ms, N);
  ASSERT_EQ(l->jobs.size(), 2u);
  for (const auto& [k, r] : l->jobs) {
    EXPECT_EQ(r.state, "UNKNOWN") << k;
    EXPECT_EQ(r.error_code, "HOST_RESTARTED") << k;
    EXPECT_EQ(r.updated_at_ms, N) << k;
  }
  EXPECT_EQ(folder.files[path], serialize_ledger(*l));
}

// Removing an old job with no recovery still counts as a change and is saved.
TEST_F(LedgerLoad, PruningAloneIsSaved) {
  HostLedger stored = one_job_ledger("COMPLETED", N - 31 * DAY_MS);
  stored.jobs["keep"] = job("keep", "FAILED", N);
  put_ledger(serialize_ledger(stored));
  auto l = load_ledger(folder, state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(folder.writes, 1);
  EXPECT_EQ(l->jobs.size(), 1u);
  EXPECT_EQ(l->updated_at_ms, N);
  EXPECT_EQ(folder.files[path], serialize_ledger(*l));
}

// When the save fails, load fails as well with "Cannot save" and the same OS error. The old bytes
// stay on disk.
TEST_F(LedgerLoad, FailedSaveIsFatalAndKeepsTheOldFile) {
  const std::string text = serialize_ledger(one_job_ledger("DISPATCHING", N - DAY_MS));
  put_ledger(text);
  folder.write_error = win::ERROR_ACCESS_DENIED_;
  auto l = load_ledger(folder, state_dir);
  ASSERT_FALSE(l.ok());
  EXPECT_STREQ(l.error().code, code::STATE_UNAVAILABLE);
  EXPECT_EQ(l.error().message, "Cannot save print-helper state: " + io_error_text(IoError::os(5)));
  EXPECT_EQ(folder.files[path], text);
}

// 300 recent SUBMITTED jobs round-trip through the file unchanged, with no save.
TEST_F(LedgerLoad, ALargeLedgerComesBackAsStored) {
  HostLedger stored;
  stored.updated_at_ms = 42;
  for (int i = 0; i < 300; ++i) stored.jobs[key_of(i)] = job(key_of(i), "SUBMITTED", N - i);
  put_ledger(serialize_ledger(stored));
  auto l = load_ledger(folder, state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(*l, stored);
  EXPECT_EQ(folder.writes, 0);
}

}  // namespace
}  // namespace pelvorn
