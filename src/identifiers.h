// The token checks of the request's fields: the identifiers (request_id, get_job's intent_id and
// submit's intent_id) and any other field of 1 to N bytes from a fixed set.
#pragma once

#include <cstddef>
#include <string_view>

#include "host_error.h"

namespace pelvorn {

// 1 to `largest` bytes of ASCII letters, digits, '-', '.', ':' and '_'; otherwise BAD_REQUEST
// "{field} contains unsupported characters.".
HostStatus check_identifier(std::string_view field, std::string_view text, size_t largest);

// 1 to `largest` bytes each of which `allowed` accepts; otherwise the same BAD_REQUEST.
HostStatus check_token(std::string_view field, std::string_view text, size_t largest,
                       bool (*allowed)(unsigned char));

}  // namespace pelvorn
