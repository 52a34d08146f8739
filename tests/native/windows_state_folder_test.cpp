// WindowsStateFolder on the file calls of the table: the exact calls, flags and names of the atomic
// replacement, whole-file reads, folders and the lock, and every handle closed. The one place in
// the native tests that imitates the Windows file calls; the logic above it is tested on
// testing::FakeStateFolder.
#include "win32/windows_state_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/utf.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

// Paths reach the fake as UTF-16 and are kept and logged as UTF-8, so the maps and the expected
// call lists below are plain std::string values.
std::string u8(const std::u16string& s) { return to_utf8(s); }

// A small file system behind the table: folders, files, open handles, a log of the calls, and one
// failing step.
struct FakeFs {
  // Names the one fake call made to fail. WriteZero is not a failure of the call: WriteFile then
  // succeeds while reporting no bytes written. Read fails only once some bytes of the file have
  // been read, and Size makes GetFileSizeEx fail.
  enum class Step { None, CreateDirectory, Open, Write, WriteZero, Flush, Move, Size, Read, Lock };

  // The drive root is stored with its backslash, as parent_of returns it, so C:\state finds its
  // parent; C:\state exists from the start, so writes under it need no folder created.
  std::set<std::string> dirs{"C:\\", "C:\\state"};
  std::map<std::string, std::string> files;
  struct Open {
    std::string path;
    size_t pos = 0;  // where the next read starts
  };
  // Handles currently open, by handle value; an empty map after an operation is how the tests
  // check that every handle was closed.
  std::map<uintptr_t, Open> open;
  // In call order: mkdirs, opens without backup semantics, writes, flushes, moves, locks and
  // closes of non-folder handles; reads, size and attribute queries and backup-semantics opens are
  // not logged.
  std::vector<std::string> calls;
  // The step that fails and the code it leaves for GetLastError; error is copied into last_error
  // only when that step is reached.
  Step failing = Step::None;
  uint32_t error = 0;
  uint32_t last_error = 0;
  // Largest number of bytes one WriteFile accepts; SIZE_MAX takes the whole buffer, smaller values
  // force the caller to loop over partial writes.
  size_t write_chunk = SIZE_MAX;
  size_t read_chunk = 1000;  // short reads, as a real file may give them
  uintptr_t next_handle = 0x100;
  // Set by each MoveFileExW: whether some handle was still open on the source at the moment of the
  // move.
  bool handle_open_at_move = false;

  // The installed lambdas capture nothing and reach the fake through this pointer; install makes
  // the latest FakeFs the active one, which is why each test case's local FakeFs installs itself.
  static inline FakeFs* current = nullptr;

  // True only for the configured step, and then also sets last_error, so the caller's GetLastError
  // sees the configured code.
  bool fails(Step s) {
    if (failing != s) return false;
    last_error = error;
    return true;
  }
  // Cuts at the last backslash and restores the root's backslash: C:\state\ledger.json gives
  // C:\state, and C:\state gives C: and then C:\, which matches the entry in dirs.
  static std::string parent_of(const std::string& path) {
    std::string parent = path.substr(0, path.rfind('\\'));
    if (parent.size() == 2) parent += '\\';
    return parent;
  }
  // At throws for a handle that is not open, so a call on a closed handle ends the test with an
  // exception.
  static Open& opened(win::Handle h) { return current->open.at(reinterpret_cast<uintptr_t>(h)); }
  win::Handle refuse(uint32_t e) {
    last_error = e;
    return win::INVALID_HANDLE;
  }

  void install(win::WinApi& api) {
    current = this;
    api.GetLastError = [] { return current->last_error; };
    api.GetCurrentProcessId = []() -> uint32_t { return 812; };
    // Every attempt is logged before the failure check. An existing folder or file gives
    // ERROR_ALREADY_EXISTS_, a missing parent ERROR_PATH_NOT_FOUND_, which is what drives the
    // parent-first creation in MissingFoldersAreCreated.
    api.CreateDirectoryW = [](const char16_t* p) -> int32_t {
      FakeFs& fs = *current;
      std::string path = u8(p);
      fs.calls.push_back("mkdir " + path);
      if (fs.fails(Step::CreateDirectory)) return 0;
      if (fs.dirs.count(path) || fs.files.count(path))
        return fs.last_error = win::ERROR_ALREADY_EXISTS_, 0;
      if (!fs.dirs.count(parent_of(path))) return fs.last_error = win::ERROR_PATH_NOT_FOUND_, 0;
      fs.dirs.insert(path);
      return 1;
    };
    api.CreateFileW = [](const char16_t* p, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) -> win::Handle {
      FakeFs& fs = *current;
      std::string path = u8(p);
      // Backup-semantics opens are neither logged nor subject to the failing step, and succeed for
      // a folder as well as a file.
      if (flags & win::FILE_FLAG_BACKUP_SEMANTICS_) {
        if (!fs.dirs.count(path) && !fs.files.count(path))
          return fs.refuse(win::ERROR_FILE_NOT_FOUND_);
      } else {
        fs.calls.push_back("open " + path + " " + std::to_string(access) + " " +
                           std::to_string(share) + " " + std::to_string(disposition) + " " +
                           std::to_string(flags));
        if (fs.fails(Step::Open)) return win::INVALID_HANDLE;
        // A folder opens only with backup semantics.
        if (fs.dirs.count(path)) return fs.refuse(win::ERROR_ACCESS_DENIED_);
        if (!fs.dirs.count(parent_of(path))) return fs.refuse(win::ERROR_PATH_NOT_FOUND_);
        // CREATE_ALWAYS empties the file, OPEN_ALWAYS creates an empty one only if absent and
        // keeps existing contents, and any other disposition needs the file to exist.
        if (disposition == win::CREATE_ALWAYS_) {
          fs.files[path] = "";
        } else if (disposition == win::OPEN_ALWAYS_) {
          fs.files.try_emplace(path);
        } else if (!fs.files.count(path)) {
          return fs.refuse(win::ERROR_FILE_NOT_FOUND_);
        }
      }
      uintptr_t h = fs.next_handle++;
      fs.open[h] = {path};
      return reinterpret_cast<win::Handle>(h);
    };
    // A path in dirs reports the directory attribute, any other path a different value; the tag is
    // always 0.
    api.GetFileAttributeTag = [](win::Handle h, uint32_t* attributes, uint32_t* tag) -> int32_t {
      *attributes = current->dirs.count(opened(h).path) ? win::FILE_ATTRIBUTE_DIRECTORY_ : 0x80;
      *tag = 0;
      return 1;
    };
    api.GetFileSizeEx = [](win::Handle h, int64_t* size) -> int32_t {
      if (current->fails(Step::Size)) return 0;
      *size = static_cast<int64_t>(current->files.at(opened(h).path).size());
      return 1;
    };
    // Returns at most the requested count, the bytes left and read_chunk, and at the end succeeds
    // with 0 bytes; a caller asking for 1000 or more each time gets a 196615-byte file as 196
    // reads of 1000, one of 615 and one empty read.
    api.ReadFile = [](win::Handle h, void* buf, uint32_t n, uint32_t* got) -> int32_t {
      FakeFs& fs = *current;
      Open& o = opened(h);
      const std::string& data = fs.files.at(o.path);
      *got = 0;
      if (o.pos > 0 && fs.fails(Step::Read)) return 0;  // after some bytes came
      size_t take = std::min<size_t>({n, data.size() - o.pos, fs.read_chunk});
      std::memcpy(buf, data.data() + o.pos, take);
      o.pos += take;
      *got = static_cast<uint32_t>(take);
      return 1;
    };
    // The requested size is logged before anything else, so a failed write still appears in calls.
    api.WriteFile = [](win::Handle h, const void* data, uint32_t size, uint32_t* put) -> int32_t {
      FakeFs& fs = *current;
      fs.calls.push_back("write " + std::to_string(size));
      *put = 0;
      if (fs.fails(Step::Write)) return 0;
      if (fs.failing == Step::WriteZero) return 1;
      // With write_chunk 3 and ten bytes, the caller's writes ask for 10, 7, 4 and 1 bytes, each
      // taking at most 3.
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, fs.write_chunk));
      fs.files[opened(h).path].append(static_cast<const char*>(data), n);
      *put = n;
      return 1;
    };
    api.FlushFileBuffers = [](win::Handle) -> int32_t {
      current->calls.push_back("flush");
      return current->fails(Step::Flush) ? 0 : 1;
    };
    // Records whether the source is still open before the failure check, then replaces any
    // existing target with the source's contents and removes the source.
    api.MoveFileExW = [](const char16_t* from, const char16_t* to, uint32_t flags) -> int32_t {
      FakeFs& fs = *current;
      std::string f = u8(from), t = u8(to);
      fs.calls.push_back("move " + f + " " + t + " " + std::to_string(flags));
      fs.handle_open_at_move = false;
      for (auto& [h, o] : fs.open) fs.handle_open_at_move |= o.path == f;
      if (fs.fails(Step::Move)) return 0;
      fs.files[t] = fs.files[f];
      fs.files.erase(f);
      return 1;
    };
    api.LockFileEx = [](win::Handle, uint32_t flags, uint32_t low, uint32_t high) -> int32_t {
      current->calls.push_back("lock " + std::to_string(flags) + " " + std::to_string(low) + " " +
                               std::to_string(high));
      return current->fails(Step::Lock) ? 0 : 1;
    };
    // Closing an unknown handle fails; closes of folder handles are left out of the log, so the
    // expected lists show only file closes.
    api.CloseHandle = [](win::Handle h) -> int32_t {
      FakeFs& fs = *current;
      auto it = fs.open.find(reinterpret_cast<uintptr_t>(h));
      if (it == fs.open.end()) return 0;
      if (!fs.dirs.count(it->second.path)) fs.calls.push_back("close");
      fs.open.erase(it);
      return 1;
    };
  }
};

const std::u16string TARGET = u"C:\\state\\ledger.json";
// The temporary sits next to the target: a dot, the target's name, the process id 812 and .tmp.
const std::string TEMP = "C:\\state\\.ledger.json.812.tmp";
const std::string OPEN_TEMP =
    "open " + TEMP + " 1073741824 7 2 0";  // GENERIC_WRITE, share 7, CREATE_ALWAYS
const std::string OPEN_TO_READ =
    "open C:\\state\\ledger.json 2147483648 7 3 0";  // GENERIC_READ, OPEN_EXISTING

// Each test gets its own table scope with fs installed; cases that need a fresh file system
// install a local FakeFs, which then receives all calls.
class StateFolderTable : public ::testing::Test {
 protected:
  StateFolderTable() { fs.install(scope.api()); }

  win::ScopedWinApi scope;
  FakeFs fs;
  win::WindowsStateFolder folder;
};

// The mkdir of the existing C:\state is accepted, the move comes before the close
// (handle_open_at_move), and the temporary is gone afterwards.
TEST_F(StateFolderTable, WritesTemporaryFlushesAndMovesWhileOpen) {
  fs.write_chunk = 3;  // every system write takes only part of the rest
  ASSERT_TRUE(folder.write_file_atomically(TARGET, "0123456789").ok());
  EXPECT_EQ(fs.files.at("C:\\state\\ledger.json"), "0123456789");
  EXPECT_EQ(fs.files.count(TEMP), 0u);
  EXPECT_TRUE(fs.handle_open_at_move);
  EXPECT_TRUE(fs.open.empty());
  std::vector<std::string> want = {"mkdir C:\\state",
                                   OPEN_TEMP,
                                   "write 10",
                                   "write 7",
                                   "write 4",
                                   "write 1",
                                   "flush",
                                   "move " + TEMP + " C:\\state\\ledger.json 9",
                                   "close"};
  EXPECT_EQ(fs.calls, want);
}

// A single file remains, so the temporary was moved onto the target rather than left beside it.
TEST_F(StateFolderTable, SecondWriteReplacesTheFirstCompletely) {
  ASSERT_TRUE(folder.write_file_atomically(TARGET, "a much longer first content").ok());
  ASSERT_TRUE(folder.write_file_atomically(TARGET, "short").ok());
  EXPECT_EQ(fs.files.at("C:\\state\\ledger.json"), "short");
  EXPECT_EQ(fs.files.size(), 1u);
}

// For each failing step the target keeps its old content and no handle stays open; the temporary
// remains except when its open failed, empty after a failed write and full after a failed flush or
// move.
TEST_F(StateFolderTable, EachFailingWriteStepReturnsItsErrorAndClosesTheHandle) {
  struct Case {
    FakeFs::Step step;
    // Empty means the error is expected as an OS error with code 5, from the ERROR_ACCESS_DENIED_
    // each case configures.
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
    FakeFs local;
    local.install(scope.api());
    local.files["C:\\state\\ledger.json"] = "old";
    local.failing = c.step;
    local.error = win::ERROR_ACCESS_DENIED_;
    IoStatus r = folder.write_file_atomically(TARGET, "0123456789");
    ASSERT_FALSE(r.ok());
    if (c.error_text.empty()) {
      EXPECT_EQ(r.error().kind, IoError::Kind::Os);
      EXPECT_EQ(r.error().os_code, 5u);
    } else {
      EXPECT_EQ(r.error().kind, IoError::Kind::WriteZero);
      EXPECT_EQ(io_error_text(r.error()), c.error_text);
    }
    EXPECT_EQ(local.files.at("C:\\state\\ledger.json"), "old") << c.last_call;
    if (c.temp_left == "-") {
      EXPECT_EQ(local.files.count(TEMP), 0u);
    } else {
      ASSERT_EQ(local.files.count(TEMP), 1u) << "the temporary file is never deleted";
      EXPECT_EQ(local.files.at(TEMP), c.temp_left);
    }
    EXPECT_TRUE(local.open.empty());
    EXPECT_EQ(local.calls.back(), c.last_call);
  }
}

// A reader holding the target open for a moment makes the move fail with access denied under
// Wine; only that error is retried, a bounded number of times.
TEST_F(StateFolderTable, ReplacementRefusedWithAccessDeniedIsRetriedBriefly) {
  struct Case {
    uint32_t error;
    uint32_t refusals;  // how many moves fail before one succeeds
    bool ok;
    uint32_t moves;
  };
  // Two refusals give three moves and success; RENAME_ATTEMPTS refusals use up every attempt and
  // return the last error; the other error fails at the first move.
  const std::vector<Case> cases = {
      {win::ERROR_ACCESS_DENIED_, 2, true, 3},
      {win::ERROR_ACCESS_DENIED_, win::RENAME_ATTEMPTS - 1, true, win::RENAME_ATTEMPTS},
      {win::ERROR_ACCESS_DENIED_, win::RENAME_ATTEMPTS, false, win::RENAME_ATTEMPTS},
      {32, 1, false, 1},  // a sharing violation is not retried
  };
  for (const Case& c : cases) {
    FakeFs local;
    local.install(scope.api());
    // Static because the replacement lambdas capture nothing; all three are reset for each case.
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
    // Replaced after local.install, which would otherwise overwrite it; this version logs nothing
    // and ignores the flags.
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
    local.files["C:\\state\\ledger.json"] = "old";
    IoStatus r = folder.write_file_atomically(TARGET, "new");
    EXPECT_EQ(r.ok(), c.ok) << c.refusals;
    EXPECT_EQ(moves, c.moves);
    // One Sleep between each two attempts and none after the last, so sleeps are one fewer than
    // moves.
    EXPECT_EQ(sleeps, c.moves - 1);
    EXPECT_EQ(local.files.at("C:\\state\\ledger.json"), c.ok ? "new" : "old");
    if (!c.ok) {
      EXPECT_EQ(r.error().os_code, c.error);
    }
    EXPECT_TRUE(local.open.empty());
  }
}

// C:\a\b is tried first and fails for lack of C:\a, which is then created before C:\a\b is tried
// again.
TEST_F(StateFolderTable, MissingFoldersAreCreated) {
  ASSERT_TRUE(folder.write_file_atomically(u"C:\\a\\b\\f.json", "x").ok());
  EXPECT_EQ(fs.files.at("C:\\a\\b\\f.json"), "x");
  std::vector<std::string> mkdirs(fs.calls.begin(), fs.calls.begin() + 3);
  EXPECT_EQ(mkdirs, (std::vector<std::string>{"mkdir C:\\a\\b", "mkdir C:\\a", "mkdir C:\\a\\b"}));
}

TEST_F(StateFolderTable, FolderCreationFailureWritesNothing) {
  fs.failing = FakeFs::Step::CreateDirectory;
  fs.error = win::ERROR_ACCESS_DENIED_;
  IoStatus r = folder.write_file_atomically(u"C:\\new\\f.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().os_code, 5u);
  EXPECT_EQ(fs.calls, std::vector<std::string>{"mkdir C:\\new"});
}

// Each of these, a root, a bare drive, a lone separator, the empty path and a share root, is
// refused before any Windows call.
TEST_F(StateFolderTable, PathWithoutParentTouchesNothing) {
  for (std::u16string p : {u"C:\\", u"C:", u"\\", u"", u"\\\\server\\share\\"}) {
    IoStatus r = folder.write_file_atomically(p, "x");
    ASSERT_FALSE(r.ok()) << u8(p);
    EXPECT_EQ(r.error().kind, IoError::Kind::InvalidInput);
    EXPECT_EQ(io_error_text(r.error()), "path has no parent");
    EXPECT_TRUE(fs.calls.empty());
  }
}

// The unpaired unit becomes U+FFFD, whose UTF-8 bytes appear in the logged temporary name;
// calls[0] is the mkdir of C:\state.
TEST_F(StateFolderTable, UnpairedSurrogateInTheNameBecomesReplacementCharacter) {
  std::u16string target = u"C:\\state\\a";
  target += char16_t(0xD800);
  ASSERT_TRUE(folder.write_file_atomically(target, "x").ok());
  EXPECT_EQ(fs.calls[1], "open C:\\state\\.a\xEF\xBF\xBD.812.tmp 1073741824 7 2 0");
}

// Both runs must give identical bytes, once with the size known and once with GetFileSizeEx
// failing.
TEST_F(StateFolderTable, WholeFileIsReadWithOrWithoutItsSize) {
  // Longer than the first chunks, so that the buffer grows while short reads come in.
  std::string text(3 * 64 * 1024 + 7, '\0');
  // Varying byte values, zeros included, so bytes lost or misplaced between short reads change the
  // result.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7919 % 251);
  for (bool size_fails : {false, true}) {
    SCOPED_TRACE(size_fails);
    FakeFs local;
    local.install(scope.api());
    local.files["C:\\state\\ledger.json"] = text;
    if (size_fails) {
      local.failing = FakeFs::Step::Size;
      local.error = win::ERROR_INVALID_PARAMETER_;
    }
    auto bytes = folder.read_file(TARGET);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, text);
    // Opened for reading with full sharing, written nothing, closed.
    EXPECT_EQ(local.calls, (std::vector<std::string>{OPEN_TO_READ, "close"}));
    EXPECT_EQ(local.files.at("C:\\state\\ledger.json"), text);
    EXPECT_TRUE(local.open.empty());
  }
}

// An open failure reports at_open true and a failure after reading began false; a folder at the
// path is refused by the non-backup open with access denied, a missing file and a missing folder
// with their own codes.
TEST_F(StateFolderTable, ReadFailuresSayWhetherTheOpenFailed) {
  struct Case {
    const char* what;
    FakeFs::Step step;
    uint32_t error;
    bool ledger_is_a_folder;
    bool ledger_exists;
    bool state_folder_exists;
    FileReadError expected;
  };
  const Case cases[] = {
      {"access denied",
       FakeFs::Step::Open,
       win::ERROR_ACCESS_DENIED_,
       false,
       true,
       true,
       {win::ERROR_ACCESS_DENIED_, true}},
      {"cannot access",
       FakeFs::Step::Open,
       win::ERROR_CANT_ACCESS_FILE_,
       false,
       true,
       true,
       {win::ERROR_CANT_ACCESS_FILE_, true}},
      {"read aborted",
       FakeFs::Step::Read,
       win::ERROR_OPERATION_ABORTED_,
       false,
       true,
       true,
       {win::ERROR_OPERATION_ABORTED_, false}},
      {"a folder at the path",
       FakeFs::Step::None,
       0,
       true,
       false,
       true,
       {win::ERROR_ACCESS_DENIED_, true}},
      {"no file", FakeFs::Step::None, 0, false, false, true, {win::ERROR_FILE_NOT_FOUND_, true}},
      {"no folder", FakeFs::Step::None, 0, false, false, false, {win::ERROR_PATH_NOT_FOUND_, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFs local;
    local.install(scope.api());
    if (!c.state_folder_exists) local.dirs.erase("C:\\state");
    if (c.ledger_is_a_folder) local.dirs.insert("C:\\state\\ledger.json");
    // 5000 bytes span several 1000-byte reads, so the Read step fails after the first chunk, not
    // at the open.
    const std::string before(5000, 'L');
    if (c.ledger_exists) local.files["C:\\state\\ledger.json"] = before;
    local.failing = c.step;
    local.error = c.error;
    auto bytes = folder.read_file(TARGET);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().os_code, c.expected.os_code);
    EXPECT_EQ(bytes.error().at_open, c.expected.at_open);
    EXPECT_EQ(local.calls.front(), OPEN_TO_READ);
    if (c.ledger_exists) {
      EXPECT_EQ(local.files.at("C:\\state\\ledger.json"), before);
    }
    EXPECT_TRUE(local.open.empty());
  }
}

// CreateDirectoryW reports ERROR_ALREADY_EXISTS_ both for the folder and for the file, so the two
// outcomes differ only in what stands at the path.
TEST_F(StateFolderTable, ExistingFolderIsFineAndAFileInItsPlaceIsNot) {
  EXPECT_TRUE(folder.create_dir_all(u"C:\\state").ok());
  fs.files["C:\\state\\taken"] = "";
  IoStatus r = folder.create_dir_all(u"C:\\state\\taken");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().os_code, win::ERROR_ALREADY_EXISTS_);
  EXPECT_TRUE(fs.open.empty());
}

// OPEN_ALWAYS keeps the existing content, the lock call passes the largest 32-bit value for both
// halves, and the handle stays open until the lock object is destroyed.
TEST_F(StateFolderTable, LockOpensWithoutTruncatingAndLocksEverythingUntilReleased) {
  const std::string open_lock =
      "open C:\\state\\ledger.lock 3221225472 7 4 0";  // read and write, OPEN_ALWAYS
  fs.files["C:\\state\\ledger.lock"] = "kept";
  {
    auto lock = folder.lock_file(u"C:\\state\\ledger.lock");
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(fs.calls, (std::vector<std::string>{open_lock, "lock 2 4294967295 4294967295"}));
    EXPECT_EQ(fs.open.size(), 1u);
  }
  EXPECT_TRUE(fs.open.empty());
  EXPECT_EQ(fs.files.at("C:\\state\\ledger.lock"), "kept");

  // A failing open or lock each yields the configured code, with at_open telling which one failed,
  // and leaves no handle open.
  for (FakeFs::Step step : {FakeFs::Step::Open, FakeFs::Step::Lock}) {
    FakeFs local;
    local.install(scope.api());
    local.failing = step;
    local.error = 33;
    auto lock = folder.lock_file(u"C:\\state\\ledger.lock");
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().at_open, step == FakeFs::Step::Open);
    EXPECT_EQ(lock.error().os_code, 33u);
    EXPECT_TRUE(local.open.empty());
  }
}

}  // namespace
}  // namespace pelvorn
