// get_job: an attempt's record, refreshed from the Windows print queue.
#pragma once

#include <string>

#include "common/json_value.h"
#include "host.h"

namespace pelvorn {

// The get_job branch: takes intent_id from the payload, checks it, then get_job_status.
HostResult<json::Value> get_job(HostState& state, const json::Value& payload);
HostResult<json::Value> get_job_status(HostState& state, const std::string& intent_id);

}  // namespace pelvorn
