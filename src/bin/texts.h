// The texts and colours that the status window shows, made from the snapshot: ages, job titles
// and meta lines, state colours, the three card inputs and the diagnostics text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bin/probe.h"
#include "bin/theme_colors.h"

namespace pelvorn::status {

inline constexpr size_t JOB_TITLE_MAX_CHARS = 34;

// "just now", "{}m ago", "{}h ago" or "{}d ago" for the age now_ms - timestamp_ms, a time stamp
// later than now counting as age 0.
std::string format_age(uint64_t timestamp_ms, uint64_t now_ms);
// The same against the precise system clock, read anew on every call.
std::string format_age(uint64_t timestamp_ms);

// The intent_id whole up to JOB_TITLE_MAX_CHARS characters, else its first 34 characters and "…".
std::string shorten_job_title(std::string_view intent_id);

// "{printer} · OS job {os_job_id} · {age}", or "{printer} · {age}" without a job number.
std::string job_meta_line(const JobRecordView& job, uint64_t now_ms);

// COLOR_PROBLEM for FAILED and UNKNOWN, COLOR_OK for OBSERVED, COMPLETED and SUBMITTED, and
// COLOR_ACCENT for every other text (exact, case-sensitive).
Rgba state_color(std::string_view state);

// What one status card shows: the ok flag picks the dot's colour.
struct StatusCard {
  const char* label;
  std::string title;
  std::string detail;
  bool ok = false;
};
// NATIVE HELPER, BROWSER INTEGRATION and PRINTER QUEUES, in column order.
std::array<StatusCard, 3> status_cards(const StatusSnapshot& snapshot, uint64_t now_ms);
std::array<StatusCard, 3> status_cards(const StatusSnapshot& snapshot);

// The seven lines for the clipboard, joined by line feeds, none after the last.
std::string diagnostics_text(const StatusSnapshot& snapshot, uint64_t now_ms);
std::string diagnostics_text(const StatusSnapshot& snapshot);

}  // namespace pelvorn::status
