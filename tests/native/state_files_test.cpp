// write_file_atomically, the activity file and the time stamp, with the file calls faked.
#include "state_files.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/utf.h"
#include "table_services.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

std::string u8(const std::u16string& s) { return to_utf8(s); }

// A small file system behind the table: folders, files, open handles, and one failing step.
struct FakeFs {
  enum class Step { None, CreateDirectory, Open, Write, WriteZero, Flush, Move };

  std::set<std::string> dirs{"C:\\", "C:\\state"};
  std::map<std::string, std::string> files;
  std::map<uintptr_t, std::string> open;  // handle -> path
  std::vector<std::string> calls;
  Step failing = Step::None;
  uint32_t error = 0;
  uint32_t last_error = 0;
  size_t write_chunk = SIZE_MAX;
  uintptr_t next_handle = 0x100;
  bool handle_open_at_move = false;

  static inline FakeFs* current = nullptr;

  bool fails(Step s) {
    if (failing != s) return false;
    last_error = error;
    return true;
  }

  void install(win::WinApi& api) {
    current = this;
    api.GetLastError = [] { return current->last_error; };
    api.GetCurrentProcessId = []() -> uint32_t { return 812; };
    api.CreateDirectoryW = [](const char16_t* p) -> int32_t {
      FakeFs& fs = *current;
      std::string path = u8(p);
      fs.calls.push_back("mkdir " + path);
      if (fs.fails(Step::CreateDirectory)) return 0;
      if (fs.dirs.count(path)) return fs.last_error = win::ERROR_ALREADY_EXISTS_, 0;
      std::string parent = path.substr(0, path.rfind('\\'));
      if (parent.size() == 2) parent += '\\';
      if (!fs.dirs.count(parent)) return fs.last_error = win::ERROR_PATH_NOT_FOUND_, 0;
      fs.dirs.insert(path);
      return 1;
    };
    api.CreateFileW = [](const char16_t* p, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) -> win::Handle {
      FakeFs& fs = *current;
      std::string path = u8(p);
      if (flags & win::FILE_FLAG_BACKUP_SEMANTICS_) {
        if (!fs.dirs.count(path)) return fs.last_error = win::ERROR_FILE_NOT_FOUND_, win::INVALID_HANDLE;
      } else {
        fs.calls.push_back("open " + path + " " + std::to_string(access) + " " + std::to_string(share) +
                           " " + std::to_string(disposition) + " " + std::to_string(flags));
        if (fs.fails(Step::Open)) return win::INVALID_HANDLE;
        fs.files[path] = "";  // CREATE_ALWAYS truncates
      }
      uintptr_t h = fs.next_handle++;
      fs.open[h] = path;
      return reinterpret_cast<win::Handle>(h);
    };
    api.GetFileAttributeTag = [](win::Handle h, uint32_t* attributes, uint32_t* tag) -> int32_t {
      FakeFs& fs = *current;
      *attributes = fs.dirs.count(fs.open.at(reinterpret_cast<uintptr_t>(h))) ? win::FILE_ATTRIBUTE_DIRECTORY_ : 0;
      *tag = 0;
      return 1;
    };
    api.WriteFile = [](win::Handle h, const void* data, uint32_t size, uint32_t* put) -> int32_t {
      FakeFs& fs = *current;
      fs.calls.push_back("write " + std::to_string(size));
      *put = 0;
      if (fs.fails(Step::Write)) return 0;
      if (fs.failing == Step::WriteZero) return 1;
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, fs.write_chunk));
      fs.files[fs.open.at(reinterpret_cast<uintptr_t>(h))].append(static_cast<const char*>(data), n);
      *put = n;
      return 1;
    };
    api.FlushFileBuffers = [](win::Handle) -> int32_t {
      current->calls.push_back("flush");
      return current->fails(Step::Flush) ? 0 : 1;
    };
    api.MoveFileExW = [](const char16_t* from, const char16_t* to, uint32_t flags) -> int32_t {
      FakeFs& fs = *current;
      std::string f = u8(from), t = u8(to);
      fs.calls.push_back("move " + f + " " + t + " " + std::to_string(flags));
      fs.handle_open_at_move = false;
      for (auto& [h, p] : fs.open) fs.handle_open_at_move |= p == f;
      if (fs.fails(Step::Move)) return 0;
      fs.files[t] = fs.files[f];
      fs.files.erase(f);
      return 1;
    };
    api.CloseHandle = [](win::Handle h) -> int32_t {
      FakeFs& fs = *current;
      auto it = fs.open.find(reinterpret_cast<uintptr_t>(h));
      if (it == fs.open.end()) return 0;
      if (!fs.dirs.count(it->second)) fs.calls.push_back("close");
      fs.open.erase(it);
      return 1;
    };
  }
};

const std::u16string TARGET = u"C:\\state\\ledger.json";
const std::string TEMP = "C:\\state\\.ledger.json.812.tmp";
const std::string OPEN_TEMP = "open " + TEMP + " 1073741824 7 2 0";  // GENERIC_WRITE, share 7, CREATE_ALWAYS

TEST(WriteFileAtomically, WritesTemporaryFlushesAndMovesWhileOpen) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  fs.write_chunk = 3;  // every system write takes only part of the rest
  ASSERT_TRUE(testing::table_folder().write_file_atomically(TARGET, "0123456789").ok());
  EXPECT_EQ(fs.files.at("C:\\state\\ledger.json"), "0123456789");
  EXPECT_EQ(fs.files.count(TEMP), 0u);
  EXPECT_TRUE(fs.handle_open_at_move);
  EXPECT_TRUE(fs.open.empty());
  std::vector<std::string> want = {"mkdir C:\\state", OPEN_TEMP, "write 10", "write 7", "write 4",
                                   "write 1", "flush", "move " + TEMP + " C:\\state\\ledger.json 9",
                                   "close"};
  EXPECT_EQ(fs.calls, want);
}

TEST(WriteFileAtomically, SecondWriteReplacesTheFirstCompletely) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  ASSERT_TRUE(testing::table_folder().write_file_atomically(TARGET, "a much longer first content").ok());
  ASSERT_TRUE(testing::table_folder().write_file_atomically(TARGET, "short").ok());
  EXPECT_EQ(fs.files.at("C:\\state\\ledger.json"), "short");
  EXPECT_EQ(fs.files.size(), 1u);
}

TEST(WriteFileAtomically, EachFailingStepReturnsItsErrorAndClosesTheHandle) {
  struct Case {
    FakeFs::Step step;
    std::string error_text;  // "" for a system error 5
    std::string temp_left;   // nullopt-like: "-" when no temporary exists
    std::string last_call;
  };
  const std::vector<Case> cases = {
      {FakeFs::Step::Open, "", "-", OPEN_TEMP},
      {FakeFs::Step::Write, "", "", "close"},
      {FakeFs::Step::WriteZero, "failed to write whole buffer", "", "close"},
      {FakeFs::Step::Flush, "", "0123456789", "close"},
      {FakeFs::Step::Move, "", "0123456789", "close"},
  };
  for (const Case& c : cases) {
    win::ScopedWinApi scope;
    FakeFs fs;
    fs.install(scope.api());
    fs.files["C:\\state\\ledger.json"] = "old";
    fs.failing = c.step;
    fs.error = win::ERROR_ACCESS_DENIED_;
    IoStatus r = testing::table_folder().write_file_atomically(TARGET, "0123456789");
    ASSERT_FALSE(r.ok());
    if (c.error_text.empty()) {
      EXPECT_EQ(r.error().kind, IoError::Kind::Os);
      EXPECT_EQ(r.error().os_code, 5u);
    } else {
      EXPECT_EQ(r.error().kind, IoError::Kind::WriteZero);
      EXPECT_EQ(io_error_text(r.error()), c.error_text);
    }
    EXPECT_EQ(fs.files.at("C:\\state\\ledger.json"), "old") << c.last_call;
    if (c.temp_left == "-") {
      EXPECT_EQ(fs.files.count(TEMP), 0u);
    } else {
      ASSERT_EQ(fs.files.count(TEMP), 1u) << "the temporary file is never deleted";
      EXPECT_EQ(fs.files.at(TEMP), c.temp_left);
    }
    EXPECT_TRUE(fs.open.empty());
    EXPECT_EQ(fs.calls.back(), c.last_call);
  }
}

// A reader holding the target open for a moment makes the move fail with access denied under
// Wine; only that error is retried, a bounded number of times.
TEST(WriteFileAtomically, ReplacementRefusedWithAccessDeniedIsRetriedBriefly) {
  struct Case {
    uint32_t error;
    uint32_t refusals;  // how many moves fail before one succeeds
    bool ok;
    uint32_t moves;
  };
  const std::vector<Case> cases = {
      {win::ERROR_ACCESS_DENIED_, 2, true, 3},
      {win::ERROR_ACCESS_DENIED_, win::RENAME_ATTEMPTS - 1, true, win::RENAME_ATTEMPTS},
      {win::ERROR_ACCESS_DENIED_, win::RENAME_ATTEMPTS, false, win::RENAME_ATTEMPTS},
      {32, 1, false, 1},  // a sharing violation is not retried
  };
  for (const Case& c : cases) {
    win::ScopedWinApi scope;
    FakeFs fs;
    fs.install(scope.api());
    static const Case* current_case;
    static uint32_t moves;
    static uint32_t sleeps;
    current_case = &c;
    moves = 0;
    sleeps = 0;
    scope.api().Sleep = [](uint32_t ms) {
      EXPECT_EQ(ms, win::RENAME_RETRY_DELAY_MS);
      ++sleeps;
    };
    scope.api().MoveFileExW = [](const char16_t* from, const char16_t* to, uint32_t) -> int32_t {
      FakeFs& f = *FakeFs::current;
      if (moves++ < current_case->refusals) {
        f.last_error = current_case->error;
        return 0;
      }
      f.files[u8(to)] = f.files[u8(from)];
      f.files.erase(u8(from));
      return 1;
    };
    fs.files["C:\\state\\ledger.json"] = "old";
    IoStatus r = testing::table_folder().write_file_atomically(TARGET, "new");
    EXPECT_EQ(r.ok(), c.ok) << c.refusals;
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(sleeps, c.moves - 1);
    EXPECT_EQ(fs.files.at("C:\\state\\ledger.json"), c.ok ? "new" : "old");
    if (!c.ok) {
      EXPECT_EQ(r.error().os_code, c.error);
    }
    EXPECT_TRUE(fs.open.empty());
  }
}

TEST(WriteFileAtomically, MissingFoldersAreCreated) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  ASSERT_TRUE(testing::table_folder().write_file_atomically(u"C:\\a\\b\\f.json", "x").ok());
  EXPECT_EQ(fs.files.at("C:\\a\\b\\f.json"), "x");
  std::vector<std::string> mkdirs(fs.calls.begin(), fs.calls.begin() + 3);
  EXPECT_EQ(mkdirs, (std::vector<std::string>{"mkdir C:\\a\\b", "mkdir C:\\a", "mkdir C:\\a\\b"}));
}

TEST(WriteFileAtomically, FolderCreationFailureWritesNothing) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  fs.failing = FakeFs::Step::CreateDirectory;
  fs.error = win::ERROR_ACCESS_DENIED_;
  IoStatus r = testing::table_folder().write_file_atomically(u"C:\\new\\f.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().os_code, 5u);
  EXPECT_EQ(fs.calls, std::vector<std::string>{"mkdir C:\\new"});
}

TEST(WriteFileAtomically, PathWithoutParentTouchesNothing) {
  for (std::u16string p : {u"C:\\", u"C:", u"\\", u"", u"\\\\server\\share\\"}) {
    win::ScopedWinApi scope;
    FakeFs fs;
    fs.install(scope.api());
    IoStatus r = testing::table_folder().write_file_atomically(p, "x");
    ASSERT_FALSE(r.ok()) << u8(p);
    EXPECT_EQ(r.error().kind, IoError::Kind::InvalidInput);
    EXPECT_EQ(io_error_text(r.error()), "path has no parent");
    EXPECT_TRUE(fs.calls.empty());
  }
}

TEST(WriteFileAtomically, UnpairedSurrogateInTheNameBecomesReplacementCharacter) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  std::u16string target = u"C:\\state\\a";
  target += char16_t(0xD800);
  ASSERT_TRUE(testing::table_folder().write_file_atomically(target, "x").ok());
  EXPECT_EQ(fs.calls[1], "open C:\\state\\.a\xEF\xBF\xBD.812.tmp 1073741824 7 2 0");
}

TEST(JoinPath, OneSeparator) {
  EXPECT_EQ(join_path(u"C:\\Users\\u\\AppData\\Local", u"com.pelvorn.print"),
            u"C:\\Users\\u\\AppData\\Local\\com.pelvorn.print");
  EXPECT_EQ(join_path(u"C:\\", u"x"), u"C:\\x");
  EXPECT_EQ(join_path(u"", u"x"), u"x");
}

TEST(Activity, SixLinesInFixedOrder) {
  EXPECT_EQ(activity_text(1765800000123),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"version\": \"0.2.0\",\n"
            "  \"protocol\": 1,\n"
            "  \"last_contact_ms\": 1765800000123\n"
            "}");
}

TEST(Activity, WriteFailureIsDropped) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  fs.failing = FakeFs::Step::Move;
  fs.error = win::ERROR_ACCESS_DENIED_;
  write_activity_file(testing::table_folder(), u"C:\\state", 7);  // nothing to check but that it returns
  EXPECT_EQ(fs.files.at("C:\\state\\.tarnlink-status.json.812.tmp"), activity_text(7));
}

TEST(Activity, WrittenBesideTheLedger) {
  win::ScopedWinApi scope;
  FakeFs fs;
  fs.install(scope.api());
  write_activity_file(testing::table_folder(), u"C:\\state", 42);
  EXPECT_EQ(fs.files.at("C:\\state\\tarnlink-status.json"), activity_text(42));
}

TEST(TimeStamp, Boundaries) {
  const uint64_t at_1970 = 116'444'736'000'000'000ull;
  EXPECT_EQ(filetime_to_ms(0), 0u);
  EXPECT_EQ(filetime_to_ms(at_1970 - 1), 0u);
  EXPECT_EQ(filetime_to_ms(at_1970), 0u);
  EXPECT_EQ(filetime_to_ms(at_1970 + 9'000), 0u);   // 0.9 ms
  EXPECT_EQ(filetime_to_ms(at_1970 + 10'000), 1u);  // 1 ms
  EXPECT_EQ(filetime_to_ms(at_1970 + 1'234'567'899'999ull), 123'456'789u);
  EXPECT_EQ(filetime_to_ms(0x8000000000000000ull), 0u);  // a negative FILETIME is before 1970
  EXPECT_EQ(filetime_to_ms(0x7FFFFFFFFFFFFFFFull), (0x7FFFFFFFFFFFFFFFull - at_1970) / 10'000);
}

TEST(TimeStamp, NowReadsThePreciseClock) {
  win::ScopedWinApi scope;
  scope.api().GetSystemTimePreciseAsFileTime = [](uint64_t* f) {
    *f = 116'444'736'000'000'000ull + 17'658'000'001'234'567ull;
  };
  EXPECT_EQ(now_ms(), 1'765'800'000'123u);
}

}  // namespace
}  // namespace pelvorn
