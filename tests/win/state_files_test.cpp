// write_file_atomically against the real Windows file calls (run under Wine).
#include "state_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "common/known_folder.h"
#include "win32/win_api.h"
#include "win32/windows_state_folder.h"

namespace pelvorn {
namespace {

namespace fs = std::filesystem;

// Widens each char16_t unit into one wchar_t; on Windows wchar_t is 16 bits, so UTF-16 paths pass
// through unchanged.
fs::path to_path(const std::u16string& p) { return fs::path(std::wstring(p.begin(), p.end())); }

// Reads in binary mode so that CR LF, 0x1A and NUL bytes compare exactly; a file that cannot be
// opened yields an empty string.
std::string read_all(const std::u16string& p) {
  std::ifstream in(to_path(p), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::u16string> base = local_app_data_dir();
    ASSERT_TRUE(base);
    dir_ = join_path(*base, u"pelvorn-win-tests");
    // Starts every test without leftovers from earlier runs; a missing local app data folder stops
    // the test at the ASSERT above.
    fs::remove_all(to_path(dir_));
    pid_ = std::to_wstring(win::win_api().GetCurrentProcessId());
  }
  void TearDown() override { fs::remove_all(to_path(dir_)); }

  std::u16string path(std::u16string_view name) { return join_path(dir_, name); }
  // The temporary the write is expected to use, next to the target: for ledger.json and process
  // 1234 it is ".ledger.json.1234.tmp".
  fs::path temp_of(const std::wstring& name) {
    return to_path(dir_) / (L"." + name + L"." + pid_ + L".tmp");
  }

  std::u16string dir_;
  win::WindowsStateFolder files_;
  std::wstring pid_;
};

// The first content is 31 bytes and the second 7, so any leftover tail of the first write would
// show; the explicit lengths keep the trailing NUL bytes.
TEST_F(AtomicWrite, CreatesFoldersAndReplacesCompletely) {
  // Neither "a" nor "a\b" exists yet, so the first write must create both folders.
  std::u16string target = join_path(path(u"a\\b"), u"ledger.json");
  ASSERT_TRUE(
      files_.write_file_atomically(target, std::string("a much longer first content\r\n\x1a\0", 31))
          .ok());
  ASSERT_TRUE(files_.write_file_atomically(target, std::string("short\0\n", 7)).ok());
  EXPECT_EQ(read_all(target), std::string("short\0\n", 7));
  // Only the target is left: no temporary file.
  int entries = 0;
  for (auto& e : fs::directory_iterator(to_path(path(u"a\\b")))) {
    ++entries;
    EXPECT_EQ(e.path().filename(), L"ledger.json");
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(AtomicWrite, RecreatesARemovedStateFolder) {
  std::u16string target = path(u"tarnlink-status.json");
  ASSERT_TRUE(files_.write_file_atomically(target, "1").ok());
  // Removes the whole state folder between the two writes.
  fs::remove_all(to_path(dir_));
  ASSERT_TRUE(files_.write_file_atomically(target, "2").ok());
  EXPECT_EQ(read_all(target), "2");
}

TEST_F(AtomicWrite, TargetThatIsAFolderKeepsTheFullTemporary) {
  fs::create_directories(to_path(path(u"ledger.json")));
  IoStatus r = files_.write_file_atomically(path(u"ledger.json"), "content");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  // The message must start with a non-space character and end in " (os error N)", where N may be
  // negative.
  EXPECT_TRUE(std::regex_match(io_error_text(r.error()), std::regex(R"(\S.* \(os error -?\d+\))")))
      << io_error_text(r.error());
  // The rename fails and leaves the folder in place, while the temporary keeps the whole new
  // content.
  EXPECT_TRUE(fs::is_directory(to_path(path(u"ledger.json"))));
  std::ifstream temp(temp_of(L"ledger.json"), std::ios::binary);
  ASSERT_TRUE(temp.good());
  std::stringstream s;
  s << temp.rdbuf();
  EXPECT_EQ(s.str(), "content");
}

// A 1000-byte temporary from an earlier run must not leave its tail behind: the target must be
// exactly "new", and the temporary must be gone after the rename.
TEST_F(AtomicWrite, LeftoverTemporaryIsTruncatedAndReused) {
  fs::create_directories(to_path(dir_));
  {
    std::ofstream old(temp_of(L"ledger.json"), std::ios::binary);
    old << std::string(1000, 'x');
  }
  ASSERT_TRUE(files_.write_file_atomically(path(u"ledger.json"), "new").ok());
  EXPECT_EQ(read_all(path(u"ledger.json")), "new");
  EXPECT_FALSE(fs::exists(temp_of(L"ledger.json")));
}

TEST_F(AtomicWrite, ActivityFile) {
  write_activity_file(files_, dir_, 1765800000123);
  EXPECT_EQ(read_all(path(u"tarnlink-status.json")), activity_text(1765800000123));
}

// The bound is in milliseconds since the Unix epoch, so a clock counting seconds, or one left at
// zero, fails.
TEST(NowMs, PreciseClockIsAfter2020) { EXPECT_GT(now_ms(), 1'577'836'800'000u); }

}  // namespace
}  // namespace pelvorn
