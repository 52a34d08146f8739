// Prints one probe_status() snapshot as a JSON object on standard output, for the probe's Wine
// test to compare field by field.
#include <string>

#include "bin/probe.h"
#include "common/json_writer.h"
#include "common/utf.h"
#include "win32/win_api.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

using namespace pelvorn;

namespace {

// Appends s to out, escaped as a JSON string.
void text(std::string& out, const std::string& s) { json::json_escape(s, out); }

// Writes a comma unless out has just opened an object, so each object's first key has none; out
// must not be empty, which is why main starts it with "{".
void key(std::string& out, const char* k) {
  if (out.back() != '{') out += ',';
  text(out, k);
  out += ':';
}

}  // namespace

int main() {
  win::WindowsStateFolder files;
  win::WindowsSpooler spooler;
  status::StatusSnapshot s = status::probe_status(files, spooler);
  std::string out = "{";
  key(out, "host_path");
  text(out, to_utf8(s.host_path));
  key(out, "host_installed");
  out += s.host_installed ? "true" : "false";
  key(out, "browser_registered");
  out += s.browser_registered ? "true" : "false";
  key(out, "queue_names");
  out += '[';
  for (size_t i = 0; i < s.queue_names.size(); ++i) {
    if (i) out += ',';
    text(out, s.queue_names[i]);
  }
  out += ']';
  key(out, "recent_jobs");
  out += '[';
  for (size_t i = 0; i < s.recent_jobs.size(); ++i) {
    const status::JobRecordView& j = s.recent_jobs[i];
    // Opens each job object with "{", after a comma for every job but the first, so that key()
    // skips the comma before "intent_id".
    out += i ? ",{" : "{";
    key(out, "intent_id");
    text(out, j.intent_id);
    key(out, "state");
    text(out, j.state);
    key(out, "printer");
    text(out, j.printer);
    key(out, "os_job_id");
    text(out, j.os_job_id);
    key(out, "updated_at_ms");
    out += std::to_string(j.updated_at_ms);
    key(out, "error_code");
    text(out, j.error_code);
    out += '}';
  }
  out += ']';
  key(out, "error_text");
  // An absent error text is written as null rather than left out, so the test always sees every
  // field; the same holds for last_contact_ms.
  if (s.error_text)
    text(out, *s.error_text);
  else
    out += "null";
  key(out, "last_contact_ms");
  out += s.last_contact_ms ? std::to_string(*s.last_contact_ms) : "null";
  out += "}\n";

  win::WinApi& api = win::win_api();
  win::Handle h = api.GetStdHandle(win::STD_OUTPUT_HANDLE_);
  uint32_t written = 0;
  // WriteFile may write only part of the buffer, so the loop advances by the bytes written; a
  // failed call or a zero-byte write ends with 1 instead of looping forever.
  for (size_t at = 0; at < out.size(); at += written) {
    if (!api.WriteFile(h, out.data() + at, static_cast<uint32_t>(out.size() - at), &written) ||
        written == 0)
      return 1;
  }
  return 0;
}
