// Start-up housekeeping of the ledger, and load_ledger against an in-memory disk behind the
// Windows-call table.
#include "ledger_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "state_files.h"
#include "table_services.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

constexpr uint64_t DAY_MS = 86'400'000;
constexpr uint64_t N = 1'765'800'000'000;  // a "now" in December 2025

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

std::string key_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "job-%05d", i);
  return buf;
}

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
    expected.error_message = "The helper restarted before the operating system acknowledged this job.";
    expected.updated_at_ms = N;
    EXPECT_EQ(l.jobs.at(k), expected) << k;
  }
  EXPECT_EQ(l.jobs.at("c"), before.jobs.at("c"));
  EXPECT_EQ(l.jobs.at("d"), before.jobs.at("d"));
}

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
  EXPECT_FALSE(tidy_ledger(l, layout::LEDGER_RETENTION_MS));
  EXPECT_TRUE(tidy_ledger(l, layout::LEDGER_RETENTION_MS + 1));
  EXPECT_TRUE(l.jobs.empty());
}

TEST(LedgerTidy, NothingToDoLeavesTheLedgerAlone) {
  HostLedger l;
  l.updated_at_ms = 3;
  l.jobs["a"] = job("a", "SUBMITTED", N - DAY_MS);
  HostLedger before = l;
  EXPECT_FALSE(tidy_ledger(l, N));
  EXPECT_EQ(l, before);
}

TEST(LedgerTidy, CapAtExactlyTheLimitDoesNothing) {
  HostLedger l;
  for (int i = 0; i < 5000; ++i) l.jobs[key_of(i)] = job(key_of(i), "COMPLETED", N - i);
  EXPECT_FALSE(tidy_ledger(l, N));
  EXPECT_EQ(l.jobs.size(), 5000u);
}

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
  for (int i = 0; i < 5000; ++i) l.jobs[key_of(i)] = job(key_of(i), "SUBMITTED", N - 10);
  l.jobs["a-dispatching"] = job("a-dispatching", "DISPATCHING", N - 29 * DAY_MS);
  EXPECT_TRUE(tidy_ledger(l, N));
  EXPECT_EQ(l.jobs.size(), 5000u);
  EXPECT_EQ(l.jobs.at("a-dispatching").updated_at_ms, N);
  EXPECT_EQ(l.jobs.count(key_of(0)), 0u);
}

TEST(LedgerTidy, SevenThousandWithOneThousandOldLeavesTheNewestFiveThousand) {
  HostLedger l;
  // Keys in an order unrelated to age, so that the cap really sorts.
  for (int i = 0; i < 7000; ++i) {
    int age_rank = (i * 7919) % 7000;  // a permutation of 0..6999; 0 is the newest
    uint64_t updated = age_rank < 6000 ? N - 1000 - age_rank : N - 31 * DAY_MS - age_rank;
    l.jobs[key_of(i)] = job(key_of(i), "COMPLETED", updated);
  }
  EXPECT_TRUE(tidy_ledger(l, N));
  ASSERT_EQ(l.jobs.size(), 5000u);
  for (const auto& [k, r] : l.jobs) EXPECT_GT(r.updated_at_ms, N - 1000 - 5000) << k;
}

// ---- load_ledger through the Windows-call table ----

// An in-memory disk behind the file entries of the table.
struct FakeDisk {
  std::set<std::u16string> dirs{u"C:", u"C:\\", u"C:\\state"};
  std::map<std::u16string, std::string> files;
  struct Open {
    std::u16string path;
    bool dir = false;
    size_t pos = 0;
  };
  std::map<uintptr_t, Open> open;
  uintptr_t next_handle = 0x100;
  uint32_t last_error = 0;
  uint64_t now_ms = N;
  // Failures to inject.
  std::optional<uint32_t> read_open_error;
  std::optional<uint32_t> read_error;
  std::optional<uint32_t> move_error;
  bool size_fails = false;
  int write_opens = 0;
  int moves = 0;
};
FakeDisk* g_disk = nullptr;

std::u16string parent_of(const std::u16string& p) {
  size_t at = p.rfind(u'\\');
  return at == std::u16string::npos ? std::u16string() : p.substr(0, at);
}

win::Handle fake_fail(uint32_t err) {
  g_disk->last_error = err;
  return win::INVALID_HANDLE;
}

win::Handle fake_create_file(const char16_t* p, uint32_t access, uint32_t, uint32_t disposition,
                             uint32_t flags) {
  FakeDisk& d = *g_disk;
  std::u16string path(p);
  FakeDisk::Open o{path};
  if (d.dirs.count(path)) {
    if (!(flags & win::FILE_FLAG_BACKUP_SEMANTICS_)) return fake_fail(win::ERROR_ACCESS_DENIED_);
    o.dir = true;
  } else if (access & win::GENERIC_WRITE_) {
    if (!d.dirs.count(parent_of(path))) return fake_fail(win::ERROR_PATH_NOT_FOUND_);
    ++d.write_opens;
    if (disposition == win::OPEN_ALWAYS_) d.files[path];
    else d.files[path].clear();
  } else {
    if (d.read_open_error) return fake_fail(*d.read_open_error);
    if (!d.dirs.count(parent_of(path))) return fake_fail(win::ERROR_PATH_NOT_FOUND_);
    if (!d.files.count(path)) return fake_fail(win::ERROR_FILE_NOT_FOUND_);
  }
  uintptr_t h = d.next_handle++;
  d.open[h] = o;
  return reinterpret_cast<win::Handle>(h);
}

FakeDisk::Open& opened(win::Handle h) { return g_disk->open.at(reinterpret_cast<uintptr_t>(h)); }

void install_fake_disk(win::WinApi& api) {
  api.GetLastError = [] { return g_disk->last_error; };
  api.GetCurrentProcessId = []() -> uint32_t { return 812; };
  api.GetSystemTimePreciseAsFileTime = [](uint64_t* f) {
    *f = 116'444'736'000'000'000ull + g_disk->now_ms * 10'000;
  };
  api.CreateFileW = fake_create_file;
  api.CloseHandle = [](win::Handle h) -> int32_t {
    return g_disk->open.erase(reinterpret_cast<uintptr_t>(h)) ? 1 : 0;
  };
  api.GetFileSizeEx = [](win::Handle h, int64_t* size) -> int32_t {
    if (g_disk->size_fails) {
      g_disk->last_error = win::ERROR_INVALID_PARAMETER_;
      return 0;
    }
    *size = static_cast<int64_t>(g_disk->files.at(opened(h).path).size());
    return 1;
  };
  api.ReadFile = [](win::Handle h, void* buf, uint32_t n, uint32_t* got) -> int32_t {
    FakeDisk::Open& o = opened(h);
    const std::string& data = g_disk->files.at(o.path);
    *got = 0;
    if (g_disk->read_error && o.pos > 0) {
      g_disk->last_error = *g_disk->read_error;
      return 0;
    }
    // Short reads, as a real file may give them.
    size_t take = std::min<size_t>({n, data.size() - o.pos, 1000});
    std::memcpy(buf, data.data() + o.pos, take);
    o.pos += take;
    *got = static_cast<uint32_t>(take);
    return 1;
  };
  api.WriteFile = [](win::Handle h, const void* buf, uint32_t n, uint32_t* put) -> int32_t {
    FakeDisk::Open& o = opened(h);
    g_disk->files.at(o.path).append(static_cast<const char*>(buf), n);
    *put = n;
    return 1;
  };
  api.FlushFileBuffers = [](win::Handle) -> int32_t { return 1; };
  api.CreateDirectoryW = [](const char16_t* p) -> int32_t {
    std::u16string path(p);
    if (g_disk->dirs.count(path) || g_disk->files.count(path)) {
      g_disk->last_error = win::ERROR_ALREADY_EXISTS_;
      return 0;
    }
    if (!g_disk->dirs.count(parent_of(path))) {
      g_disk->last_error = win::ERROR_PATH_NOT_FOUND_;
      return 0;
    }
    g_disk->dirs.insert(path);
    return 1;
  };
  api.GetFileAttributeTag = [](win::Handle h, uint32_t* attributes, uint32_t* tag) -> int32_t {
    *attributes = opened(h).dir ? win::FILE_ATTRIBUTE_DIRECTORY_ : 0x80;
    *tag = 0;
    return 1;
  };
  api.MoveFileExW = [](const char16_t* from, const char16_t* to, uint32_t) -> int32_t {
    if (g_disk->move_error) {
      g_disk->last_error = *g_disk->move_error;
      return 0;
    }
    auto it = g_disk->files.find(from);
    if (it == g_disk->files.end()) {
      g_disk->last_error = win::ERROR_FILE_NOT_FOUND_;
      return 0;
    }
    g_disk->files[to] = it->second;
    g_disk->files.erase(std::u16string(from));
    ++g_disk->moves;
    return 1;
  };
}

class LedgerLoad : public ::testing::Test {
 protected:
  LedgerLoad() {
    g_disk = &disk;
    install_fake_disk(table.api());
  }
  ~LedgerLoad() override { g_disk = nullptr; }

  void put_ledger(const std::string& bytes) { disk.files[path] = bytes; }

  FakeDisk disk;
  win::ScopedWinApi table;
  const std::u16string state_dir = u"C:\\state";
  const std::u16string path = u"C:\\state\\ledger.json";
};

HostLedger one_job_ledger(const std::string& state, uint64_t updated) {
  HostLedger l;
  l.updated_at_ms = 42;
  l.jobs["intent-1"] = job("intent-1", state, updated);
  return l;
}

TEST_F(LedgerLoad, MissingFileGivesEmptyLedgerAndWritesNothing) {
  auto l = load_ledger(testing::table_folder(), state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(l->schema, 1u);
  EXPECT_TRUE(l->jobs.empty());
  EXPECT_EQ(l->updated_at_ms, N);
  EXPECT_TRUE(disk.files.empty());
  EXPECT_EQ(disk.write_opens, 0);

  disk.read_open_error = win::ERROR_PATH_NOT_FOUND_;
  EXPECT_TRUE(load_ledger(testing::table_folder(), state_dir).ok());
  EXPECT_TRUE(disk.files.empty());
}

TEST_F(LedgerLoad, OpenAndReadErrorsAreStateUnavailable) {
  put_ledger(serialize_ledger(one_job_ledger("SUBMITTED", N)));
  const std::string before = disk.files[path];
  struct {
    std::optional<uint32_t> open_error, read_error;
    uint32_t code;
  } cases[] = {{win::ERROR_ACCESS_DENIED_, std::nullopt, win::ERROR_ACCESS_DENIED_},
               {win::ERROR_CANT_ACCESS_FILE_, std::nullopt, win::ERROR_CANT_ACCESS_FILE_},
               {std::nullopt, win::ERROR_OPERATION_ABORTED_, win::ERROR_OPERATION_ABORTED_}};
  for (const auto& c : cases) {
    disk.read_open_error = c.open_error;
    disk.read_error = c.read_error;
    auto l = load_ledger(testing::table_folder(), state_dir);
    ASSERT_FALSE(l.ok()) << c.code;
    EXPECT_STREQ(l.error().code, code::STATE_UNAVAILABLE);
    EXPECT_EQ(l.error().message,
              "Cannot read print-helper state: " + io_error_text(IoError::os(c.code)));
    EXPECT_EQ(disk.files[path], before);
    EXPECT_TRUE(disk.open.empty());
  }
}

TEST_F(LedgerLoad, LedgerThatIsAFolderIsStateUnavailable) {
  disk.dirs.insert(path);
  auto l = load_ledger(testing::table_folder(), state_dir);
  ASSERT_FALSE(l.ok());
  EXPECT_STREQ(l.error().code, code::STATE_UNAVAILABLE);
  EXPECT_EQ(l.error().message,
            "Cannot read print-helper state: " + io_error_text(IoError::os(5)));
}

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
    auto l = load_ledger(testing::table_folder(), state_dir);
    ASSERT_FALSE(l.ok()) << c.bytes;
    EXPECT_STREQ(l.error().code, c.code) << c.bytes;
    EXPECT_EQ(l.error().message, c.message) << c.bytes;
    EXPECT_EQ(disk.files[path], c.bytes);
    EXPECT_EQ(disk.write_opens, 0);
    EXPECT_TRUE(disk.open.empty());
  }
}

TEST_F(LedgerLoad, UnchangedLedgerIsNotSaved) {
  // Array form and an unknown key: a save would rewrite both, so unchanged bytes show no save.
  const std::string text = R"([1, 42, {"i": ["i","p","SUBMITTED","q","",1,)" +
                           std::to_string(N - DAY_MS) + R"(]}] )";
  put_ledger(text);
  auto l = load_ledger(testing::table_folder(), state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(l->updated_at_ms, 42u);
  EXPECT_EQ(l->jobs.size(), 1u);
  EXPECT_EQ(disk.files[path], text);
  EXPECT_EQ(disk.write_opens, 0);
}

TEST_F(LedgerLoad, RecoveryIsSavedOnceWithTheStartTime) {
  HostLedger stored = one_job_ledger("DISPATCHING", N - DAY_MS);
  stored.jobs["intent-2"] = job("intent-2", "DISPATCHING", N - 2 * DAY_MS);
  stored.jobs["intent-3"] = job("intent-3", "COMPLETED", N - 31 * DAY_MS);
  put_ledger(serialize_ledger(stored));
  auto l = load_ledger(testing::table_folder(), state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(disk.moves, 1);
  EXPECT_EQ(l->updated_at_ms, N);
  ASSERT_EQ(l->jobs.size(), 2u);
  for (const auto& [k, r] : l->jobs) {
    EXPECT_EQ(r.state, "UNKNOWN") << k;
    EXPECT_EQ(r.error_code, "HOST_RESTARTED") << k;
    EXPECT_EQ(r.updated_at_ms, N) << k;
  }
  EXPECT_EQ(disk.files[path], serialize_ledger(*l));
  EXPECT_TRUE(disk.open.empty());
}

TEST_F(LedgerLoad, PruningAloneIsSaved) {
  HostLedger stored = one_job_ledger("COMPLETED", N - 31 * DAY_MS);
  stored.jobs["keep"] = job("keep", "FAILED", N);
  put_ledger(serialize_ledger(stored));
  auto l = load_ledger(testing::table_folder(), state_dir);
  ASSERT_TRUE(l.ok()) << l.error().message;
  EXPECT_EQ(disk.moves, 1);
  EXPECT_EQ(l->jobs.size(), 1u);
  EXPECT_EQ(l->updated_at_ms, N);
  EXPECT_EQ(disk.files[path], serialize_ledger(*l));
}

TEST_F(LedgerLoad, FailedSaveIsFatalAndKeepsTheOldFile) {
  const std::string text = serialize_ledger(one_job_ledger("DISPATCHING", N - DAY_MS));
  put_ledger(text);
  disk.move_error = win::ERROR_ACCESS_DENIED_;
  auto l = load_ledger(testing::table_folder(), state_dir);
  ASSERT_FALSE(l.ok());
  EXPECT_STREQ(l.error().code, code::STATE_UNAVAILABLE);
  EXPECT_EQ(l.error().message,
            "Cannot save print-helper state: " + io_error_text(IoError::os(5)));
  EXPECT_EQ(disk.files[path], text);
  EXPECT_TRUE(disk.open.empty());
}

TEST_F(LedgerLoad, WholeFileIsReadWithOrWithoutItsSize) {
  HostLedger stored;
  stored.updated_at_ms = 42;
  for (int i = 0; i < 300; ++i) stored.jobs[key_of(i)] = job(key_of(i), "SUBMITTED", N - i);
  const std::string text = serialize_ledger(stored);
  ASSERT_GT(text.size(), 50'000u);
  for (bool size_fails : {false, true}) {
    disk.size_fails = size_fails;
    put_ledger(text);
    auto l = load_ledger(testing::table_folder(), state_dir);
    ASSERT_TRUE(l.ok()) << l.error().message;
    EXPECT_EQ(*l, stored);
    EXPECT_EQ(disk.write_opens, 0);
  }
}

}  // namespace
}  // namespace pelvorn
