// get_job: an attempt's record, refreshed from the Windows print queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "host_state.h"

namespace pelvorn {

// The get_job branch: takes intent_id from the payload, checks it, then get_job_status.
HostResult<json::Value> get_job(HostState& state, const json::Value& payload);
HostResult<json::Value> get_job_status(HostState& state, const std::string& intent_id);

// A stored os_job_id as a Windows job number: an optional '+', then digits (leading zeros
// allowed) up to 4,294,967,295; anything else is no job number.
std::optional<uint32_t> parse_job_number(std::string_view text);

}  // namespace pelvorn
