// The status app's state and the timing rules of its refresh cycle and "Copied" notice. Portable:
// the monotonic clock is the performance counter read through the Windows-call table, so tests
// drive it with a fake counter.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "bin/probe.h"
#include "win32/win_api.h"

namespace pelvorn::status {

// A reading of the monotonic clock: time since the performance counter's arbitrary origin.
using MonotonicInstant = std::chrono::nanoseconds;

inline constexpr std::chrono::seconds REFRESH_INTERVAL{5};
inline constexpr std::chrono::seconds REPAINT_INTERVAL{1};
inline constexpr std::chrono::seconds COPIED_NOTICE_DURATION{3};
// How long a scroll takes to reach where the wheel, the scroll bar or the keyboard sent it.
inline constexpr std::chrono::milliseconds SCROLL_ANIMATION{150};

struct StatusApp {
  StatusSnapshot snapshot;
  MonotonicInstant last_refresh{};
  std::optional<MonotonicInstant> copied_at;
};

inline MonotonicInstant monotonic_now() {
  int64_t count = 0, frequency = 0;
  auto& api = win::win_api();
  if (!api.QueryPerformanceCounter(&count) || !api.QueryPerformanceFrequency(&frequency) ||
      frequency <= 0)
    return MonotonicInstant{0};
  // Whole seconds first, so that the product cannot overflow for any uptime.
  int64_t seconds = count / frequency;
  int64_t rest = count % frequency;
  return std::chrono::seconds{seconds} + MonotonicInstant{rest * 1'000'000'000 / frequency};
}

// A clock that reads earlier than the last refresh counts as not elapsed.
inline bool refresh_due(MonotonicInstant now, MonotonicInstant last_refresh) {
  return now >= last_refresh && now - last_refresh >= REFRESH_INTERVAL;
}

// A clock that reads earlier than the copy counts as no time elapsed.
inline bool copied_notice_visible(MonotonicInstant now, std::optional<MonotonicInstant> copied_at) {
  if (!copied_at) return false;
  MonotonicInstant elapsed = now > *copied_at ? now - *copied_at : MonotonicInstant{0};
  return elapsed < COPIED_NOTICE_DURATION;
}

// A new snapshot replaces the old one whole; the wait restarts when the probe has returned.
// The probe is a parameter so that tests can count and fake probes.
template <class Probe>
void refresh_status(StatusApp& app, Probe&& probe) {
  app.snapshot = probe();
  app.last_refresh = monotonic_now();
}

template <class Probe>
StatusApp make_status_app(Probe&& probe) {
  StatusApp app;
  refresh_status(app, probe);
  return app;
}

// The per-frame refresh test of update_status_app.
template <class Probe>
bool refresh_if_due(StatusApp& app, Probe&& probe) {
  if (!refresh_due(monotonic_now(), app.last_refresh)) return false;
  refresh_status(app, probe);
  return true;
}

// Animated scrolling: the scroll area's offset as shown follows its target (the offset that the
// toolkit's own scrolling sets) over SCROLL_ANIMATION, easing out. A new target while moving
// starts a new animation from where the content is shown.
class ScrollAnimation {
 public:
  // The offset to show at `now` for the target `target`.
  float follow(float target, MonotonicInstant now) {
    if (!started_) {
      started_ = true;
      from_ = to_ = shown_ = target;
    }
    if (target != to_) {
      from_ = shown_;
      to_ = target;
      start_ = now;
      running_ = true;
    }
    if (running_) {
      double t = now <= start_ ? 0.0
                               : std::chrono::duration<double>(now - start_) /
                                     std::chrono::duration<double>(SCROLL_ANIMATION);
      if (t >= 1.0) {
        shown_ = to_;
        running_ = false;
      } else {
        double rest = 1.0 - t;  // ease out: a cubic that starts fast and lands softly
        shown_ = from_ + static_cast<float>((to_ - from_) * (1.0 - rest * rest * rest));
      }
    }
    return shown_;
  }
  // Whether the content still moves, so that frames must follow each other.
  bool running() const { return running_; }

 private:
  bool started_ = false, running_ = false;
  float from_ = 0, to_ = 0, shown_ = 0;
  MonotonicInstant start_{};
};

// "Copy diagnostics" after the text went to the clipboard: the snapshot and its time stay.
inline void note_copied(StatusApp& app) { app.copied_at = monotonic_now(); }

}  // namespace pelvorn::status
