// The activity file and the host's time stamp; every state file is written through the state
// folder's atomic replacement.
#pragma once

#include <cstdint>
#include <string>

#include "common/state_folder.h"
#include "common/time_stamp.h"  // now_ms, the time stamp of every state file
#include "common/win_path.h"    // join_path, the host's way of naming a file in a folder

namespace pelvorn {

// The six-line tarnlink-status.json text.
std::string activity_text(uint64_t last_contact_ms);
// Rewrites state_dir\tarnlink-status.json; every failure is dropped.
void write_activity_file(StateFolder& folder, const std::u16string& state_dir,
                         uint64_t last_contact_ms);

}  // namespace pelvorn
