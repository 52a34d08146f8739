// The two table overrides that the host's logic tests still need, GDI printing and the clock; the
// state folder and the spooler come from fake_state_folder.h and fake_spooler.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "label_png.h"
#include "label_printing.h"
#include "raster_fixtures.h"
#include "win32/win_api.h"

namespace pelvorn::testing {

// The clock: the first reading is `now_ms`, each later one `step_ms` after the one before.
class FakeClock {
 public:
  explicit FakeClock(uint64_t start_ms, uint64_t step = 1)
      : now_ms(start_ms), step_ms(step), previous_(current_) {
    current_ = this;
    scope_.api().GetSystemTimePreciseAsFileTime = [](uint64_t* ft) {
      *ft = current_->now_ms * 10'000 + 116'444'736'000'000'000ull;
      current_->now_ms += current_->step_ms;
    };
  }
  ~FakeClock() { current_ = previous_; }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint64_t now_ms;
  uint64_t step_ms;

 private:
  static inline FakeClock* current_ = nullptr;
  win::ScopedWinApi scope_;
  FakeClock* previous_;
};

// A GDI device behind the table, with a log of the calls made.
struct FakeGdi {
  // The device's values, the job number StartDocW gives, and one call made to fail.
  DeviceCaps caps{300, 300, 2479, 3508};
  int job = 7;
  std::string fail_call;  // "CreateDCW", "StartDocW", "StartPage", ...
  int fail_on = 1;        // the how-manieth call of that name fails
  uint32_t fail_error = 1234;
  // Runs when the device context is asked for, before printing begins.
  std::function<void()> at_create_dc;

  std::vector<const void*> drawn;  // pixel buffers handed to StretchDIBits
  std::vector<uint8_t> first_page_pixels;
  std::vector<std::string> calls;
  std::map<std::string, int> counts;
  uint32_t last_error = 0;

  // Logs the call and tells whether it is the one made to fail.
  bool call(const std::string& name) {
    calls.push_back(name);
    int n = ++counts[name];
    if (name == fail_call && n == fail_on) {
      last_error = fail_error;
      return false;
    }
    return true;
  }
  int count(const std::string& name) const {
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
};

// Installs a FakeGdi into the table for the lifetime of the object.
class FakeGdiScope {
 public:
  FakeGdiScope() : previous_(current_) {
    current_ = &fake;
    win::WinApi& t = scope_.api();
    t.GetLastError = [] { return current_->last_error; };
    t.CreateDCW = [](const char16_t*) -> win::Handle {
      if (current_->at_create_dc) current_->at_create_dc();
      return current_->call("CreateDCW") ? reinterpret_cast<win::Handle>(0xDC) : nullptr;
    };
    t.GetDeviceCaps = [](win::Handle, int index) -> int {
      current_->call("GetDeviceCaps");
      switch (index) {
        case win::LOGPIXELSX_: return current_->caps.logpixelsx;
        case win::LOGPIXELSY_: return current_->caps.logpixelsy;
        case win::HORZRES_: return current_->caps.horzres;
        case win::VERTRES_: return current_->caps.vertres;
      }
      return 0;
    };
    t.StartDocW = [](win::Handle, const char16_t*) -> int {
      return current_->call("StartDocW") ? current_->job : 0;
    };
    t.StartPage = [](win::Handle) -> int { return current_->call("StartPage") ? 1 : 0; };
    t.StretchDIBits = [](win::Handle, int x, int y, int w, int h, int sw, int sh,
                         const void* bits) -> int {
      FakeGdi& g = *current_;
      // Logged with its arguments; fail_call names it without them.
      g.calls.push_back("StretchDIBits " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(w) + "x" + std::to_string(h) + " from " +
                        std::to_string(sw) + "x" + std::to_string(sh));
      int n = ++g.counts["StretchDIBits"];
      bool ok = !(g.fail_call == "StretchDIBits" && n == g.fail_on);
      if (!ok) g.last_error = g.fail_error;
      g.drawn.push_back(bits);
      if (g.first_page_pixels.empty()) {
        auto* p = static_cast<const uint8_t*>(bits);
        g.first_page_pixels.assign(p, p + size_t(sw) * sh * 4);
      }
      return ok ? sh : 0;
    };
    t.EndPage = [](win::Handle) -> int { return current_->call("EndPage") ? 1 : 0; };
    t.EndDoc = [](win::Handle) -> int { return current_->call("EndDoc") ? 1 : -1; };
    t.AbortDoc = [](win::Handle) -> int { return current_->call("AbortDoc") ? 1 : 0; };
    t.DeleteDC = [](win::Handle) -> int32_t { return current_->call("DeleteDC") ? 1 : 0; };
  }
  ~FakeGdiScope() { current_ = previous_; }
  FakeGdiScope(const FakeGdiScope&) = delete;
  FakeGdiScope& operator=(const FakeGdiScope&) = delete;

  FakeGdi fake;

 private:
  static inline FakeGdi* current_ = nullptr;
  win::ScopedWinApi scope_;
  FakeGdi* previous_;
};

}  // namespace pelvorn::testing
