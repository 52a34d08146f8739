// The host's only way of writing a file, the activity file, and the host's time stamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/time_stamp.h"  // now_ms, the time stamp of every state file
#include "common/win_path.h"  // join_path, the host's way of naming a file in a folder
#include "host_error.h"

namespace pelvorn {

// A replacement refused with access denied is tried this many times, this far apart. The status
// app holds ledger.json open while it reads it whole; for a full ledger of 5,000 records that took
// up to 0.17 s under Wine on a busy machine, so the retries span at least a quarter of a second.
inline constexpr uint32_t RENAME_ATTEMPTS = 50;
inline constexpr uint32_t RENAME_RETRY_DELAY_MS = 5;

// Replaces the file with exactly these bytes: temporary ".{name}.{pid}.tmp" beside it, flushed,
// then moved over the target with REPLACE_EXISTING | WRITE_THROUGH.
IoStatus write_file_atomically(const std::u16string& path, std::string_view content);

// The six-line tarnlink-status.json text.
std::string activity_text(uint64_t last_contact_ms);
// Rewrites state_dir\tarnlink-status.json; every failure is dropped.
void write_activity_file(const std::u16string& state_dir, uint64_t last_contact_ms);

// Creates the folder and every missing ancestor; a folder that exists already is fine.
IoStatus create_dir_all(const std::u16string& dir);

}  // namespace pelvorn
