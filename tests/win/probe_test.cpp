// The status probe's file and registry calls against the real Windows calls (run under Wine).
#include "bin/probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bin/history.h"
#include "common/utf.h"
#include "win32/win_api.h"
#include "win32/windows_state_folder.h"

namespace pelvorn::status {
namespace {

namespace fs = std::filesystem;

// Widens each UTF-16 unit to wchar_t one by one, which keeps the units unchanged where wchar_t is
// 16 bits, as on Windows.
fs::path to_path(const std::u16string& p) { return fs::path(std::wstring(p.begin(), p.end())); }

class RealProbe : public ::testing::Test {
 protected:
  // Each test starts from an empty folder under the local application data folder, which TearDown
  // removes again.
  void SetUp() override {
    std::optional<std::u16string> local = local_app_data_dir();
    ASSERT_TRUE(local);
    dir_ = join_relative(*local, u"pelvorn-probe-tests");
    fs::remove_all(to_path(dir_));
    fs::create_directories(to_path(dir_));
  }
  void TearDown() override { fs::remove_all(to_path(dir_)); }

  std::u16string path(std::u16string_view name) { return join_relative(dir_, name); }
  // Binary mode writes the bytes unchanged.
  void write(std::u16string_view name, const std::string& bytes) {
    std::ofstream(to_path(path(name)), std::ios::binary) << bytes;
  }

  std::u16string dir_;
  win::WindowsStateFolder files_;
};

// Only an existing file counts: a folder, a missing file, a file under a missing folder and the
// empty path all give false.
TEST_F(RealProbe, RegularFilesDirectoriesAndMissingPaths) {
  write(u"host.exe", "MZ");
  fs::create_directories(to_path(path(u"folder.exe")));
  EXPECT_TRUE(is_regular_file(path(u"host.exe")));
  // Both slash directions and any letter case name the same file.
  EXPECT_TRUE(is_regular_file(dir_ + u"/HOST.EXE"));
  EXPECT_FALSE(is_regular_file(path(u"folder.exe")));
  EXPECT_FALSE(is_regular_file(path(u"missing.exe")));
  EXPECT_FALSE(is_regular_file(path(u"missing\\deeper.exe")));
  EXPECT_FALSE(is_regular_file(u""));
}

// A ledger with one job and a status file; the view lists intent id, state, printer, OS job id,
// update time and error code.
TEST_F(RealProbe, ReadsTheLedgerAndActivityFiles) {
  write(u"ledger.json",
        "{\n  \"schema\": 1,\n  \"updated_at_ms\": 9,\n  \"jobs\": {\n    \"a\": {\n"
        "      \"intent_id\": \"a\",\n      \"state\": \"SUBMITTED\",\n"
        "      \"printer\": \"P\",\n      \"os_job_id\": \"4\",\n"
        "      \"updated_at_ms\": 9,\n      \"error_code\": \"\"\n    }\n  }\n}");
  write(u"tarnlink-status.json", "{\"last_contact_ms\": 12}");
  RecentJobs recent = read_recent_jobs(files_, dir_);
  EXPECT_FALSE(recent.error);
  ASSERT_EQ(recent.jobs.size(), 1u);
  EXPECT_EQ(recent.jobs[0], (JobRecordView{"a", "SUBMITTED", "P", "4", 9, ""}));
  EXPECT_EQ(read_last_contact(files_, dir_), 12u);
}

// A missing state folder reads as no jobs and no contact time without error, while a folder named
// ledger.json makes the read fail with a message carrying os error 5.
TEST_F(RealProbe, MissingFilesAreNormalAndAFolderIsAnError) {
  RecentJobs none = read_recent_jobs(files_, path(u"no-such-folder"));
  EXPECT_TRUE(none.jobs.empty());
  EXPECT_FALSE(none.error);
  EXPECT_FALSE(read_last_contact(files_, path(u"no-such-folder")));

  fs::create_directories(to_path(path(u"ledger.json")));
  RecentJobs folder = read_recent_jobs(files_, dir_);
  ASSERT_TRUE(folder.error);
  EXPECT_EQ(folder.error->rfind("Recent job history could not be read: ", 0), 0u);
  EXPECT_NE(folder.error->find(" (os error 5)"), std::string::npos) << *folder.error;
}

// Asking for both string types without the no-expand flag is refused with
// ERROR_INVALID_PARAMETER_, while a missing key gives ERROR_FILE_NOT_FOUND_.
TEST(RealRegistry, ExpandableTypeWithoutNoExpandIsRefused) {
  // Why the probe asks for REG_SZ alone: this combination never reaches the value.
  win::WinApi& api = win::win_api();
  std::u16string key = to_wide_nul(NATIVE_MESSAGING_KEYS[0]);
  uint32_t size = 0;
  EXPECT_EQ(api.RegGetValueW(key.c_str(), nullptr, win::RRF_RT_REG_SZ_ | win::RRF_RT_REG_EXPAND_SZ_,
                             nullptr, &size),
            static_cast<int32_t>(win::ERROR_INVALID_PARAMETER_));
  std::u16string missing = to_wide_nul("Software\\PelvornProbeTest\\NoSuchKey");
  size = 0;
  EXPECT_EQ(api.RegGetValueW(missing.c_str(), nullptr, win::RRF_RT_REG_SZ_, nullptr, &size),
            static_cast<int32_t>(win::ERROR_FILE_NOT_FOUND_));
}

}  // namespace
}  // namespace pelvorn::status
