// The status app's refresh cycle and "Copied" notice on a fake performance counter.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "bin/status_app.h"

namespace pelvorn::status {
namespace {

using namespace std::chrono_literals;

constexpr int64_t FREQUENCY = 10'000'000;  // what Windows reports on most machines
int64_t g_counter = 0;

class StatusTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    g_counter = 0;
    guard_.api().QueryPerformanceCounter = [](int64_t* c) -> int32_t {
      *c = g_counter;
      return 1;
    };
    guard_.api().QueryPerformanceFrequency = [](int64_t* f) -> int32_t {
      *f = FREQUENCY;
      return 1;
    };
  }
  static void set_clock(MonotonicInstant t) { g_counter = t.count() / 100; }
  static void advance(MonotonicInstant d) { g_counter += d.count() / 100; }

  // A probe that counts its runs and leaves a mark in the snapshot.
  StatusSnapshot probe() {
    ++probes_;
    StatusSnapshot s;
    s.queue_names.push_back("probe " + std::to_string(probes_));
    advance(probe_cost_);
    return s;
  }
  auto probe_fn() {
    return [this] { return probe(); };
  }

  win::ScopedWinApi guard_;
  int probes_ = 0;
  MonotonicInstant probe_cost_{0};
};

TEST_F(StatusTiming, MonotonicClockFromCounter) {
  g_counter = 12 * FREQUENCY + 3;
  EXPECT_EQ(monotonic_now(), 12s + 300ns);
  g_counter = 200LL * 365 * 86400 * FREQUENCY + FREQUENCY - 1;  // 200 years of uptime
  EXPECT_EQ(monotonic_now(), std::chrono::seconds{200LL * 365 * 86400} + 999'999'900ns);
}

TEST_F(StatusTiming, RefreshDueFromFiveSeconds) {
  struct Case {
    MonotonicInstant last, now;
    bool due;
  } cases[] = {
      {100s, 105s, true},        // exactly 5.000 s counts
      {100s, 104'999ms, false},  // 4.999 s does not
      {100s, 104'999'999'999ns, false},
      {100s, 160s, true},
      {100s, 100s, false},
      {100s, 90s, false},  // clock going back counts as not elapsed
      {100s, 0s, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refresh_due(c.now, c.last), c.due) << c.last.count() << " -> " << c.now.count();
}

TEST_F(StatusTiming, CopiedNoticeForThreeSeconds) {
  EXPECT_FALSE(copied_notice_visible(50s, std::nullopt));
  struct Case {
    MonotonicInstant copied, now;
    bool shown;
  } cases[] = {
      {50s, 50s, true},       // the frame of the click
      {50s, 52'999ms, true},  // 2.999 s later
      {50s, 53s, false},      // gone from exactly 3 s on
      {50s, 80s, false},
      {50s, 40s, true},  // a clock that reads earlier counts as no time elapsed
  };
  for (const Case& c : cases)
    EXPECT_EQ(copied_notice_visible(c.now, c.copied), c.shown)
        << c.copied.count() << " -> " << c.now.count();
}

TEST_F(StatusTiming, StartTakesOneSnapshotAndTheFirstFrameDoesNotProbe) {
  set_clock(7s);
  StatusApp app = make_status_app(probe_fn());
  EXPECT_EQ(probes_, 1);
  EXPECT_EQ(app.last_refresh, 7s);
  EXPECT_FALSE(app.copied_at);
  EXPECT_FALSE(refresh_if_due(app, probe_fn()));
  EXPECT_EQ(probes_, 1);
}

TEST_F(StatusTiming, PeriodicRefreshAtFiveSecondsAfterTheProbeReturned) {
  set_clock(0s);
  probe_cost_ = 2s;  // a slow probe delays its own frame
  StatusApp app = make_status_app(probe_fn());
  EXPECT_EQ(app.last_refresh, 2s);
  set_clock(6'999ms);
  EXPECT_FALSE(refresh_if_due(app, probe_fn()));
  set_clock(7s);
  EXPECT_TRUE(refresh_if_due(app, probe_fn()));
  EXPECT_EQ(probes_, 2);
  EXPECT_EQ(app.snapshot.queue_names, std::vector<std::string>{"probe 2"});
  EXPECT_EQ(app.last_refresh, 9s);
}

TEST_F(StatusTiming, RefreshNowRestartsTheWait) {
  set_clock(0s);
  StatusApp app = make_status_app(probe_fn());
  set_clock(4s);  // one second before the periodic refresh was due
  refresh_status(app, probe_fn());
  EXPECT_EQ(probes_, 2);
  set_clock(5s);
  EXPECT_FALSE(refresh_if_due(app, probe_fn()));
  set_clock(8'999ms);
  EXPECT_FALSE(refresh_if_due(app, probe_fn()));
  set_clock(9s);
  EXPECT_TRUE(refresh_if_due(app, probe_fn()));
  EXPECT_EQ(probes_, 3);
}

TEST_F(StatusTiming, RefreshNowLeavesTheCopiedNoticeAlone) {
  set_clock(0s);
  StatusApp app = make_status_app(probe_fn());
  set_clock(1s);
  note_copied(app);
  set_clock(2s);
  refresh_status(app, probe_fn());
  EXPECT_EQ(app.copied_at, 1s);
  EXPECT_TRUE(copied_notice_visible(monotonic_now(), app.copied_at));
}

TEST_F(StatusTiming, CopyDoesNotProbe) {
  set_clock(0s);
  StatusApp app = make_status_app(probe_fn());
  set_clock(4'500ms);
  note_copied(app);
  EXPECT_EQ(probes_, 1);
  EXPECT_EQ(app.last_refresh, 0s);
  EXPECT_EQ(app.snapshot.queue_names, std::vector<std::string>{"probe 1"});
  EXPECT_EQ(app.copied_at, 4'500ms);
  // The copy left last_refresh alone, so a periodic refresh can fall in the next frame.
  set_clock(5s);
  EXPECT_TRUE(refresh_if_due(app, probe_fn()));
  // A second copy 2 s after the first keeps the notice until 3 s after the second.
  set_clock(6'500ms);
  note_copied(app);
  set_clock(9'499ms);
  EXPECT_TRUE(copied_notice_visible(monotonic_now(), app.copied_at));
  set_clock(9'500ms);
  EXPECT_FALSE(copied_notice_visible(monotonic_now(), app.copied_at));
}

TEST(ScrollAnimation, EasesOutToTheTargetAndStops) {
  ScrollAnimation scroll;
  EXPECT_EQ(scroll.follow(0, 0ms), 0);  // the first offset is shown as it is
  EXPECT_FALSE(scroll.running());
  float previous = scroll.follow(45, 1000ms);
  EXPECT_EQ(previous, 0);
  EXPECT_TRUE(scroll.running());
  std::vector<float> steps;
  for (auto t = 1010ms; t < 1000ms + SCROLL_ANIMATION; t += 10ms) {
    float shown = scroll.follow(45, t);
    EXPECT_GT(shown, previous);
    EXPECT_LT(shown, 45);
    steps.push_back(shown - previous);
    previous = shown;
  }
  EXPECT_GT(steps.front(), steps.back());  // fast first, slow at the end
  EXPECT_EQ(scroll.follow(45, 1000ms + SCROLL_ANIMATION), 45);
  EXPECT_FALSE(scroll.running());
}

TEST(ScrollAnimation, NewTargetGoesOnFromWhereTheContentIs) {
  ScrollAnimation scroll;
  scroll.follow(0, 0ms);
  scroll.follow(45, 0ms);
  float halfway = scroll.follow(45, SCROLL_ANIMATION / 2);
  // A second step while moving: the new animation starts at the shown offset, not at 0 or 45.
  EXPECT_EQ(scroll.follow(90, SCROLL_ANIMATION / 2), halfway);
  EXPECT_GT(scroll.follow(90, SCROLL_ANIMATION), halfway);
  EXPECT_EQ(scroll.follow(90, SCROLL_ANIMATION / 2 + SCROLL_ANIMATION), 90);
  // Back up, and a clock that reads earlier than the start counts as the start.
  EXPECT_EQ(scroll.follow(0, 10s), 90);
  EXPECT_EQ(scroll.follow(0, 9s), 90);
  EXPECT_EQ(scroll.follow(0, 10s + SCROLL_ANIMATION), 0);
}

}  // namespace
}  // namespace pelvorn::status
