// Test doubles for the submit, printing and get_job tests: a disk that keeps files in memory, a
// GDI device and a spooler, all behind the Windows-call table, with a log of the calls made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "label_png.h"
#include "label_printing.h"
#include "raster_fixtures.h"
#include "win32/win_api.h"

namespace pelvorn::testing {

struct FakeWindows {
  // Clock: every reading is one millisecond after the one before.
  uint64_t now_ms = 1'700'000'000'000;
  // Disk: whole files by path; the move over the target is where a save can be made to fail.
  std::map<std::u16string, std::string> files;
  std::map<uintptr_t, std::u16string> open_files;
  uintptr_t next_handle = 0x1000;
  std::optional<uint32_t> move_error;  // with moves_before_failure, the moves that fail
  int moves_before_failure = 0;
  int moves = 0;
  std::string ledger_at_create_dc;  // what ledger.json held when printing began
  // GDI: the device's values, the job number StartDocW gives, and one call made to fail.
  DeviceCaps caps{300, 300, 2479, 3508};
  int job = 7;
  std::string fail_call;  // "CreateDCW", "StartDocW", "StartPage", ...
  int fail_on = 1;        // the how-manieth call of that name fails
  uint32_t fail_error = 1234;
  std::vector<const void*> drawn;  // pixel buffers handed to StretchDIBits
  std::vector<uint8_t> first_page_pixels;
  // Spooler: the job's Status, or the error the size query or the fill call ends with.
  std::function<int32_t(uint32_t job_id, uint8_t* buffer, uint32_t size, uint32_t* needed)> get_job;
  bool open_printer_fails = false;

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
  std::string ledger_file() const {
    auto it = files.find(u"C:\\state\\ledger.json");
    return it == files.end() ? std::string() : it->second;
  }
};

inline FakeWindows* g_fake = nullptr;

// Installs the fake into the table for the lifetime of the object.
class FakeWindowsScope {
 public:
  FakeWindowsScope() {
    g_fake = &fake;
    win::WinApi& t = scope_.api();
    t.GetLastError = [] { return g_fake->last_error; };
    t.GetCurrentProcessId = []() -> uint32_t { return 42; };
    t.GetSystemTimePreciseAsFileTime = [](uint64_t* ft) {
      *ft = (g_fake->now_ms++) * 10'000 + 116'444'736'000'000'000ull;
    };
    t.CreateDirectoryW = [](const char16_t*) -> int32_t { return 1; };
    t.CreateFileW = [](const char16_t* path, uint32_t, uint32_t, uint32_t,
                       uint32_t) -> win::Handle {
      uintptr_t h = g_fake->next_handle++;
      g_fake->open_files[h] = path;
      g_fake->files[path].clear();
      return reinterpret_cast<win::Handle>(h);
    };
    t.WriteFile = [](win::Handle h, const void* data, uint32_t n, uint32_t* put) -> int32_t {
      g_fake->files[g_fake->open_files[reinterpret_cast<uintptr_t>(h)]].append(
          static_cast<const char*>(data), n);
      *put = n;
      return 1;
    };
    t.FlushFileBuffers = [](win::Handle) -> int32_t { return 1; };
    t.CloseHandle = [](win::Handle h) -> int32_t {
      g_fake->open_files.erase(reinterpret_cast<uintptr_t>(h));
      return 1;
    };
    t.MoveFileExW = [](const char16_t* from, const char16_t* to, uint32_t) -> int32_t {
      if (g_fake->move_error && g_fake->moves >= g_fake->moves_before_failure) {
        g_fake->last_error = *g_fake->move_error;
        return 0;
      }
      ++g_fake->moves;
      g_fake->files[to] = g_fake->files[from];
      g_fake->files.erase(from);
      return 1;
    };
    t.CreateDCW = [](const char16_t*) -> win::Handle {
      g_fake->ledger_at_create_dc = g_fake->ledger_file();
      return g_fake->call("CreateDCW") ? reinterpret_cast<win::Handle>(0xDC) : nullptr;
    };
    t.GetDeviceCaps = [](win::Handle, int index) -> int {
      g_fake->call("GetDeviceCaps");
      switch (index) {
        case win::LOGPIXELSX_: return g_fake->caps.logpixelsx;
        case win::LOGPIXELSY_: return g_fake->caps.logpixelsy;
        case win::HORZRES_: return g_fake->caps.horzres;
        case win::VERTRES_: return g_fake->caps.vertres;
      }
      return 0;
    };
    t.StartDocW = [](win::Handle, const char16_t*) -> int {
      return g_fake->call("StartDocW") ? g_fake->job : 0;
    };
    t.StartPage = [](win::Handle) -> int { return g_fake->call("StartPage") ? 1 : 0; };
    t.StretchDIBits = [](win::Handle, int x, int y, int w, int h, int sw, int sh,
                         const void* bits) -> int {
      // Logged with its arguments; fail_call names it without them.
      g_fake->calls.push_back("StretchDIBits " + std::to_string(x) + "," + std::to_string(y) +
                              " " + std::to_string(w) + "x" + std::to_string(h) + " from " +
                              std::to_string(sw) + "x" + std::to_string(sh));
      int n = ++g_fake->counts["StretchDIBits"];
      bool ok = !(g_fake->fail_call == "StretchDIBits" && n == g_fake->fail_on);
      if (!ok) g_fake->last_error = g_fake->fail_error;
      g_fake->drawn.push_back(bits);
      if (g_fake->first_page_pixels.empty()) {
        auto* p = static_cast<const uint8_t*>(bits);
        g_fake->first_page_pixels.assign(p, p + size_t(sw) * sh * 4);
      }
      return ok ? sh : 0;
    };
    t.EndPage = [](win::Handle) -> int { return g_fake->call("EndPage") ? 1 : 0; };
    t.EndDoc = [](win::Handle) -> int { return g_fake->call("EndDoc") ? 1 : -1; };
    t.AbortDoc = [](win::Handle) -> int { return g_fake->call("AbortDoc") ? 1 : 0; };
    t.DeleteDC = [](win::Handle) -> int32_t { return g_fake->call("DeleteDC") ? 1 : 0; };
    t.OpenPrinterW = [](const char16_t*, win::Handle* h) -> int32_t {
      g_fake->call("OpenPrinterW");
      if (g_fake->open_printer_fails) {
        g_fake->last_error = win::ERROR_INVALID_PRINTER_NAME_;
        *h = nullptr;
        return 0;
      }
      *h = reinterpret_cast<win::Handle>(0x9);
      return 1;
    };
    t.GetJobW = [](win::Handle, uint32_t id, uint32_t level, uint8_t* buf, uint32_t size,
                   uint32_t* needed) -> int32_t {
      g_fake->call(buf == nullptr ? "GetJobW size" : "GetJobW fill");
      EXPECT_EQ(level, 1u);
      return g_fake->get_job ? g_fake->get_job(id, buf, size, needed) : 0;
    };
    t.ClosePrinter = [](win::Handle) -> int32_t { return g_fake->call("ClosePrinter") ? 1 : 0; };
  }
  ~FakeWindowsScope() { g_fake = nullptr; }

  FakeWindows fake;

 private:
  win::ScopedWinApi scope_;
};

// A spooler that holds the job with this Status.
inline std::function<int32_t(uint32_t, uint8_t*, uint32_t, uint32_t*)> job_with_status(
    uint32_t status) {
  return [status](uint32_t id, uint8_t* buf, uint32_t size, uint32_t* needed) -> int32_t {
    *needed = 136;  // the record and its strings
    if (buf == nullptr) {
      g_fake->last_error = win::ERROR_INSUFFICIENT_BUFFER_;
      return 0;
    }
    EXPECT_EQ(size, 136u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 8, 0u);
    win::JobInfo1View info{};
    info.JobId = id;
    info.Status = status;
    std::memcpy(buf, &info, sizeof info);
    return 1;
  };
}

// A spooler whose size query reports `needed` bytes and ends with `error`.
inline std::function<int32_t(uint32_t, uint8_t*, uint32_t, uint32_t*)> job_query_fails(
    uint32_t needed, uint32_t error) {
  return [needed, error](uint32_t, uint8_t*, uint32_t, uint32_t* out) -> int32_t {
    *out = needed;
    g_fake->last_error = error;
    return 0;
  };
}

}  // namespace pelvorn::testing
