/*
 * Turns a StatusSnapshot into the strings and colours the window draws, and into the text copied
 * as diagnostics. Each overload without now_ms reads now_ms() once and forwards to the one that
 * takes it. A caller that passes one time to all of them therefore gets ages that agree with each
 * other.
 */
#include "bin/texts.h"

#include "common/state_layout.h"
#include "common/time_stamp.h"
#include "common/utf.h"

namespace pelvorn::status {

std::string format_age(uint64_t timestamp_ms, uint64_t now_ms) {
  constexpr uint64_t MINUTE = 60'000, HOUR = 3'600'000, DAY = 86'400'000;
  // For example, timestamp 1'000 and now 7'261'000 give an age of 7'260'000 and "2h ago". The
  // units truncate, so 119 seconds still reads "1m ago".
  uint64_t age = now_ms > timestamp_ms ? now_ms - timestamp_ms : 0;
  if (age < MINUTE) return "just now";
  if (age < HOUR) return std::to_string(age / MINUTE) + "m ago";
  if (age < DAY) return std::to_string(age / HOUR) + "h ago";
  return std::to_string(age / DAY) + "d ago";
}

std::string format_age(uint64_t timestamp_ms) { return format_age(timestamp_ms, now_ms()); }

std::string shorten_job_title(std::string_view intent_id) {
  // Characters are counted by their first bytes, so a cut never splits a character.
  size_t chars = 0;
  for (size_t i = 0; i < intent_id.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    if ((static_cast<unsigned char>(intent_id[i]) & 0xC0) == 0x80) continue;
    // On reaching the lead byte of character 35, the text is cut before it. So 40 ASCII characters
    // give the first 34 and an ellipsis.
    if (chars == JOB_TITLE_MAX_CHARS) return std::string(intent_id.substr(0, i)) + "\u2026";
    ++chars;
  }
  return std::string(intent_id);
}

std::string job_meta_line(const JobRecordView& job, uint64_t now_ms) {
  const std::string dot = " \u00B7 ";
  std::string line = job.printer;
  // An empty os_job_id leaves out the whole "OS job" part.
  if (!job.os_job_id.empty()) line += dot + "OS job " + job.os_job_id;
  return line + dot + format_age(job.updated_at_ms, now_ms);
}

Rgba state_color(std::string_view state) {
  using namespace ::pelvorn::layout::job_state;
  // The comparisons are exact, and a state in neither list gets the accent colour.
  if (state == FAILED || state == UNKNOWN) return COLOR_PROBLEM;
  if (state == OBSERVED || state == COMPLETED || state == SUBMITTED) return COLOR_OK;
  return COLOR_ACCENT;
}

std::array<StatusCard, 3> status_cards(const StatusSnapshot& s, uint64_t now_ms) {
  size_t queues = s.queue_names.size();
  // The activity detail depends only on last_contact_ms, whatever the registration flag says.
  return {{
      {"NATIVE HELPER", s.host_installed ? "Installed" : "Missing",
       s.host_installed ? "Ready for the extension" : "Reinstall Print Tarnlink", s.host_installed},
      {"BROWSER INTEGRATION", s.browser_registered ? "Registered" : "Missing",
       s.last_contact_ms ? "Activity " + format_age(*s.last_contact_ms, now_ms)
                         : "No extension activity yet",
       s.browser_registered},
      {"PRINTER QUEUES", std::to_string(queues),
       queues != 0 ? "Detected by the operating system" : "No queues detected", queues != 0},
  }};
}

std::array<StatusCard, 3> status_cards(const StatusSnapshot& snapshot) {
  return status_cards(snapshot, now_ms());
}

std::string diagnostics_text(const StatusSnapshot& s, uint64_t now_ms) {
  std::string queues;
  for (const std::string& name : s.queue_names) {
    // The separator goes before every name except the first, which is found by address, so equal
    // names still get their separator.
    if (&name != &s.queue_names.front()) queues += ", ";
    queues += name;
  }
  // An empty list reads "none" instead of an empty field.
  if (s.queue_names.empty()) queues = "none";
  std::string text =
      std::string(layout::PRODUCT_NAME) + " " + std::string(layout::HOST_VERSION) + "\n";
  text += "Platform: windows x86_64\n";
  text += "Native helper: " + to_utf8(s.host_path) + "\n";
  text += std::string("Browser registration: ") + (s.browser_registered ? "installed" : "missing") +
          "\n";
  text += "Queues: " + queues + "\n";
  text += "Extension activity: " +
          (s.last_contact_ms ? format_age(*s.last_contact_ms, now_ms) : "none recorded") + "\n";
  text += "Recent jobs: " + std::to_string(s.recent_jobs.size());
  return text;
}

std::string diagnostics_text(const StatusSnapshot& snapshot) {
  return diagnostics_text(snapshot, now_ms());
}

}  // namespace pelvorn::status
