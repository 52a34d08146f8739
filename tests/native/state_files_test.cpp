// The activity file, the joined paths and the time stamp of the state files.
#include "state_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_state_folder.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

const std::u16string ACTIVITY = u"C:\\state\\tarnlink-status.json";

// One backslash goes between the parts unless the first already ends with one; an empty first part
// gives the name alone.
TEST(JoinPath, OneSeparator) {
  EXPECT_EQ(join_path(u"C:\\Users\\u\\AppData\\Local", u"com.pelvorn.print"),
            u"C:\\Users\\u\\AppData\\Local\\com.pelvorn.print");
  EXPECT_EQ(join_path(u"C:\\", u"x"), u"C:\\x");
  EXPECT_EQ(join_path(u"", u"x"), u"x");
}

// The file is pretty-printed JSON with a two-space indent and no final newline, and the folder
// sees exactly one write.
TEST(Activity, SixLinesInFixedOrderBesideTheLedger) {
  testing::FakeStateFolder folder;
  write_activity_file(folder, u"C:\\state", 1765800000123);
  EXPECT_EQ(folder.written, std::vector<std::u16string>{ACTIVITY});
  EXPECT_EQ(folder.file(ACTIVITY),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"version\": \"0.2.0\",\n"
            "  \"protocol\": 1,\n"
            "  \"last_contact_ms\": 1765800000123\n"
            "}");
}

TEST(Activity, WriteFailureIsDropped) {
  testing::FakeStateFolder folder;
  folder.write_error = win::ERROR_ACCESS_DENIED_;
  // Only the first write succeeds here, so the second call must leave the file holding 42.
  folder.writes_before_failure = 1;
  write_activity_file(folder, u"C:\\state", 42);
  const std::string first = folder.file(ACTIVITY);
  write_activity_file(folder, u"C:\\state", 7);  // fails, and returns as if it had not
  EXPECT_EQ(folder.file(ACTIVITY), first);
  EXPECT_NE(first.find("\"last_contact_ms\": 42\n"), std::string::npos);
}

TEST(TimeStamp, Boundaries) {
  // FILETIME counts 100 ns ticks since 1601, and at_1970 is the tick count at the Unix epoch.
  // Earlier times give 0, and partial milliseconds are cut off.
  const uint64_t at_1970 = 116'444'736'000'000'000ull;
  EXPECT_EQ(filetime_to_ms(0), 0u);
  EXPECT_EQ(filetime_to_ms(at_1970 - 1), 0u);
  EXPECT_EQ(filetime_to_ms(at_1970), 0u);
  EXPECT_EQ(filetime_to_ms(at_1970 + 9'000), 0u);   // 0.9 ms
  EXPECT_EQ(filetime_to_ms(at_1970 + 10'000), 1u);  // 1 ms
  // 1'234'567'899'999 ticks are 123'456'789.9999 ms, cut to 123'456'789.
  EXPECT_EQ(filetime_to_ms(at_1970 + 1'234'567'899'999ull), 123'456'789u);
  EXPECT_EQ(filetime_to_ms(0x8000000000000000ull), 0u);  // a negative FILETIME is before 1970
  EXPECT_EQ(filetime_to_ms(0x7FFFFFFFFFFFFFFFull), (0x7FFFFFFFFFFFFFFFull - at_1970) / 10'000);
}

TEST(TimeStamp, NowReadsThePreciseClock) {
  win::ScopedWinApi scope;
  // 17'658'000'001'234'567 ticks past 1970 are 1'765'800'000'123.4567 ms, which now_ms truncates.
  scope.api().GetSystemTimePreciseAsFileTime = [](uint64_t* f) {
    *f = 116'444'736'000'000'000ull + 17'658'000'001'234'567ull;
  };
  EXPECT_EQ(now_ms(), 1'765'800'000'123u);
}

}  // namespace
}  // namespace pelvorn
