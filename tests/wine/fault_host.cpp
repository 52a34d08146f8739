// The real print host with one deliberate crash: test_faults.py starts it to kill the host at an
// exact durable step of a submit, which no signal sent from outside can hit reliably. It runs the
// same host_main over the real Windows calls; only the call named by PELVORN_FAULT_POINT is
// wrapped, and right after its first success the process ends by TerminateProcess, so no clean-up
// runs (no AbortDoc, no EndDoc, no handle closed by the host), just as after a power cut or a kill.
//
//   ledger-unrenamed  before the first rename onto ledger.json: the new ledger is written and
//                 flushed to its temporary file, the old one is still in place
//   ledger-saved  after the first rename onto ledger.json (from an empty state folder: the
//                 DISPATCHING save of the first submit)
//   doc-started   after StartDocW gave a job number, before any page
//   page-ended    after the first EndPage, while further copies are still to come
//   doc-ended     after EndDoc, before the outcome is saved
//   outcome-saved after the second rename onto ledger.json (the outcome save), before the answer
//   doc-ended-pause  not a kill: after EndDoc the host waits until the file named by
//                 PELVORN_FAULT_RESUME exists, so that a test can break the state folder before
//                 the outcome save
//
// Test-only: never part of the product.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "host.h"
#include "win32/win_api.h"

namespace {

using pelvorn::win::Handle;
using pelvorn::win::WinApi;

WinApi real;  // the table as the product fills it

[[noreturn]] void crash() {
  TerminateProcess(GetCurrentProcess(), 86);
  for (;;) Sleep(1000);  // TerminateProcess on itself does not return
}

bool ends_with(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_ledger(const char16_t* path) { return ends_with(path, u"\\ledger.json"); }

int ledger_saves_to_survive = 0;

int32_t move_file_then_crash(const char16_t* from, const char16_t* to, uint32_t flags) {
  int32_t moved = real.MoveFileExW(from, to, flags);
  if (moved && is_ledger(to) && ledger_saves_to_survive-- == 0) crash();
  return moved;
}

int32_t crash_before_move_file(const char16_t* from, const char16_t* to, uint32_t flags) {
  if (is_ledger(to)) crash();
  return real.MoveFileExW(from, to, flags);
}

int start_doc_then_crash(Handle dc, const char16_t* name) {
  int job = real.StartDocW(dc, name);
  if (job > 0) crash();
  return job;
}

int end_page_then_crash(Handle dc) {
  int done = real.EndPage(dc);
  if (done > 0) crash();
  return done;
}

int end_doc_then_crash(Handle dc) {
  int done = real.EndDoc(dc);
  if (done > 0) crash();
  return done;
}

std::wstring resume_file;

bool resumed() { return GetFileAttributesW(resume_file.c_str()) != INVALID_FILE_ATTRIBUTES; }

int end_doc_then_wait(Handle dc) {
  int done = real.EndDoc(dc);
  // A test that never resumes must not hang the run: give up after two minutes.
  for (int waited = 0; done > 0 && !resumed(); waited += 20) {
    if (waited > 120000) crash();
    Sleep(20);
  }
  return done;
}

}  // namespace

int main() {
  const char* chosen = std::getenv("PELVORN_FAULT_POINT");
  const std::string_view point = chosen ? chosen : "";
  WinApi& api = pelvorn::win::win_api();
  real = api;
  if (point == "ledger-unrenamed") {
    api.MoveFileExW = crash_before_move_file;
  } else if (point == "ledger-saved" || point == "outcome-saved") {
    ledger_saves_to_survive = point == "ledger-saved" ? 0 : 1;
    api.MoveFileExW = move_file_then_crash;
  } else if (point == "doc-started") {
    api.StartDocW = start_doc_then_crash;
  } else if (point == "page-ended") {
    api.EndPage = end_page_then_crash;
  } else if (point == "doc-ended") {
    api.EndDoc = end_doc_then_crash;
  } else if (point == "doc-ended-pause" && _wgetenv(L"PELVORN_FAULT_RESUME")) {
    resume_file = _wgetenv(L"PELVORN_FAULT_RESUME");
    api.EndDoc = end_doc_then_wait;
  } else {
    // A misspelt point must not pass for a run that survived it.
    constexpr std::string_view line = "fault_host: unknown PELVORN_FAULT_POINT\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size(), &written, nullptr);
    return 2;
  }
  return pelvorn::host_main();
}
