// The identifier check that request_id, get_job's intent_id and submit's intent_id share.
#pragma once

#include <cstddef>
#include <string_view>

#include "host_error.h"

namespace pelvorn {

// 1 to `largest` bytes of ASCII letters, digits, '-', '.', ':' and '_'; otherwise BAD_REQUEST
// "{field} contains unsupported characters.".
HostStatus check_identifier(std::string_view field, std::string_view text, size_t largest);

}  // namespace pelvorn
