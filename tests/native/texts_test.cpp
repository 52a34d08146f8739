// The texts and colours that the status window makes from a snapshot.
#include "bin/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "win32/win_api.h"

namespace pelvorn::status {
namespace {

// The fixed "now" that every case measures its ages back from, so each expected text stays the
// same whatever the real clock says.
constexpr uint64_t NOW = 1'765'000'000'000;  // some time in 2025

// Each minute, hour and day step is checked on both sides: 59'999 ms is still "just now", 60'000
// is "1m ago", and 3'599'999 / 60'000 = 59 gives "59m ago".
TEST(Texts, FormatAgeBoundaries) {
  struct Case {
    uint64_t age;
    const char* text;
  };
  const Case cases[] = {
      {0, "just now"},         {59'999, "just now"},   {60'000, "1m ago"},
      {119'999, "1m ago"},     {3'599'999, "59m ago"}, {3'600'000, "1h ago"},
      {86'399'999, "23h ago"}, {86'400'000, "1d ago"}, {45ull * 86'400'000, "45d ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_age(NOW - c.age, NOW), c.text) << c.age;
}

// A stamp later than now counts as age zero, and a stamp of 0 is aged by the whole of now:
// 1'765'000'000'000 / 86'400'000 = 20428 whole days.
TEST(Texts, FormatAgeOfTheFutureAndOfZero) {
  EXPECT_EQ(format_age(NOW + 1, NOW), "just now");
  EXPECT_EQ(format_age(UINT64_MAX, NOW), "just now");
  EXPECT_EQ(format_age(0, NOW), std::to_string(NOW / 86'400'000) + "d ago");
  EXPECT_EQ(format_age(0, 0), "just now");
}

TEST(Texts, FormatAgeReadsThePreciseClock) {
  // The guard swaps in a call table for this test only, so the clock reading below is the one
  // format_age sees.
  win::ScopedWinApi guard;
  // 1970-01-02 00:00:00.000 as a FILETIME.
  guard.api().GetSystemTimePreciseAsFileTime = [](uint64_t* ft) {
    *ft = 116'444'736'000'000'000ull + 86'400ull * 10'000'000;
  };
  EXPECT_EQ(format_age(0), "1d ago");
  // The clock reads 86'400'000 ms, so a stamp of 60'000 is 86'340'000 ms old, and 86'340'000 /
  // 3'600'000 = 23 whole hours.
  EXPECT_EQ(format_age(60'000), "23h ago");
  // A clock before 1970 counts as 0: every time stamp is then "just now".
  guard.api().GetSystemTimePreciseAsFileTime = [](uint64_t* ft) { *ft = 5; };
  EXPECT_EQ(format_age(0), "just now");
}

// Builds n copies of s, so the long and multi-byte titles below can be written by their count.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The limit is 34 characters, not bytes: 34 two-byte letters (68 bytes) stay whole, while one
// letter and 33 four-byte characters make 34 characters followed by the marker.
TEST(Texts, TitleShorteningCountsCharacters) {
  const std::string two_byte = "\xC3\xA4";  // ä
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {repeat("a", 34), repeat("a", 34)},
      {repeat("a", 35), repeat("a", 34) + "\u2026"},
      {repeat("a", 100), repeat("a", 34) + "\u2026"},
      {repeat(two_byte, 20), repeat(two_byte, 20)},             // 40 bytes, whole
      {repeat(two_byte, 34), repeat(two_byte, 34)},             // 68 bytes, whole
      {repeat(two_byte, 40), repeat(two_byte, 34) + "\u2026"},  // never cut inside one
      {"a" + repeat("\xF0\x9F\x98\x80", 40), "a" + repeat("\xF0\x9F\x98\x80", 33) + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(shorten_job_title(c.in), c.out) << c.in;
}

// Only the exact upper-case names map to the problem or ok colours; any other text, including
// lower case, a trailing space or an empty state, falls back to the accent colour.
TEST(Texts, StateColours) {
  struct Case {
    const char* state;
    Rgba colour;
  };
  const Case cases[] = {
      {"FAILED", COLOR_PROBLEM}, {"UNKNOWN", COLOR_PROBLEM}, {"OBSERVED", COLOR_OK},
      {"COMPLETED", COLOR_OK},   {"SUBMITTED", COLOR_OK},    {"DISPATCHING", COLOR_ACCENT},
      {"failed", COLOR_ACCENT},  {"", COLOR_ACCENT},         {"FAILED ", COLOR_ACCENT},
      {"PAUSED", COLOR_ACCENT},
  };
  for (const Case& c : cases) EXPECT_EQ(state_color(c.state), c.colour) << c.state;
}

TEST(Texts, JobMetaLine) {
  JobRecordView job{"id", "SUBMITTED", "Label Printer", "42", NOW - 20 * 60'000, ""};
  EXPECT_EQ(job_meta_line(job, NOW), "Label Printer \u00B7 OS job 42 \u00B7 20m ago");
  // With no OS job id, its whole middle part is left out, not left empty.
  job.os_job_id.clear();
  EXPECT_EQ(job_meta_line(job, NOW), "Label Printer \u00B7 20m ago");
}

TEST(Texts, StatusCards) {
  // A default snapshot gives every card its "missing" or "none" text, and none of the three cards
  // is ok.
  StatusSnapshot s;
  auto cards = status_cards(s, NOW);
  EXPECT_STREQ(cards[0].label, "NATIVE HELPER");
  EXPECT_EQ(cards[0].title, "Missing");
  EXPECT_EQ(cards[0].detail, "Reinstall Print Tarnlink");
  EXPECT_FALSE(cards[0].ok);
  EXPECT_STREQ(cards[1].label, "BROWSER INTEGRATION");
  EXPECT_EQ(cards[1].title, "Missing");
  EXPECT_EQ(cards[1].detail, "No extension activity yet");
  EXPECT_FALSE(cards[1].ok);
  EXPECT_STREQ(cards[2].label, "PRINTER QUEUES");
  EXPECT_EQ(cards[2].title, "0");
  EXPECT_EQ(cards[2].detail, "No queues detected");
  EXPECT_FALSE(cards[2].ok);

  s.host_installed = true;
  s.browser_registered = true;
  s.queue_names = {"A"};
  cards = status_cards(s, NOW);
  EXPECT_EQ(cards[0].title, "Installed");
  EXPECT_EQ(cards[0].detail, "Ready for the extension");
  EXPECT_TRUE(cards[0].ok);
  EXPECT_EQ(cards[1].title, "Registered");
  EXPECT_EQ(cards[1].detail, "No extension activity yet");
  EXPECT_TRUE(cards[1].ok);
  EXPECT_EQ(cards[2].title, "1");
  EXPECT_EQ(cards[2].detail, "Detected by the operating system");
  EXPECT_TRUE(cards[2].ok);

  // The activity text follows last_contact_ms alone, the dot and title the registration alone.
  s.browser_registered = false;
  s.last_contact_ms = NOW - 20 * 60'000;
  cards = status_cards(s, NOW);
  EXPECT_EQ(cards[1].title, "Missing");
  EXPECT_FALSE(cards[1].ok);
  EXPECT_EQ(cards[1].detail, "Activity 20m ago");
  // The detail is worked out again at each call, so one minute later the same contact reads 21
  // minutes.
  EXPECT_EQ(status_cards(s, NOW + 60'000)[1].detail, "Activity 21m ago");
  // A contact stamp after now reads as "just now", the same as format_age does.
  s.last_contact_ms = NOW + 5'000;
  EXPECT_EQ(status_cards(s, NOW)[1].detail, "Activity just now");
  s.queue_names = std::vector<std::string>(12, "q");
  EXPECT_EQ(status_cards(s, NOW)[2].title, "12");
}

TEST(Texts, DiagnosticsTextWithNothingFound) {
  StatusSnapshot s;
  s.host_path = u"Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe";
  // The helper line shows host_path even though no registration flag is set.
  s.host_installed = true;  // not part of the text
  EXPECT_EQ(diagnostics_text(s, NOW),
            "Pelvorn Print Tarnlink 0.2.0\n"
            "Platform: windows x86_64\n"
            "Native helper: Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe\n"
            "Browser registration: missing\n"
            "Queues: none\n"
            "Extension activity: none recorded\n"
            "Recent jobs: 0");
}

TEST(Texts, DiagnosticsTextWithEverything) {
  StatusSnapshot s;
  s.host_path =
      u"C:\\Users\\\xD800x\\AppData\\Local\\Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe";
  s.browser_registered = true;
  s.queue_names = {"Label A", "label b"};
  s.last_contact_ms = NOW - 3 * 3'600'000;
  s.recent_jobs.resize(MAX_RECENT_JOBS);
  // The error text is never part of the diagnostics.
  s.error_text = "not shown";
  std::string text = diagnostics_text(s, NOW);
  EXPECT_EQ(text,
            "Pelvorn Print Tarnlink 0.2.0\n"
            "Platform: windows x86_64\n"
            "Native helper: C:\\Users\\\xEF\xBF\xBDx\\AppData\\Local\\Pelvorn/Print "
            "Tarnlink/bin/pelvorn-print-host.exe\n"
            "Browser registration: installed\n"
            "Queues: Label A, label b\n"
            "Extension activity: 3h ago\n"
            "Recent jobs: 8");
  // Seven lines joined by six line feeds, with no carriage return and no line feed at the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  s.queue_names = {"Only"};
  // A single queue is listed without any separator.
  EXPECT_NE(diagnostics_text(s, NOW).find("\nQueues: Only\n"), std::string::npos);
}

}  // namespace
}  // namespace pelvorn::status
