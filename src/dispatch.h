// One request body in, exactly one response body out: reading, checking, recording the contact
// and handing the request to its handler. The top of the host's message handling.
#pragma once

#include <string>
#include <string_view>

#include "host_state.h"

namespace pelvorn {

// Reads, checks, records the contact, dispatches and encodes: the response body. Fails only with
// a fatal error, which ends the host instead of being answered.
HostResult<std::string> handle_message(std::string_view body, HostState& state);

}  // namespace pelvorn
