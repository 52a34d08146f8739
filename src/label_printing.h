// Printing one checked PNG label through GDI: one document, one page per copy, physical size.
#pragma once

#include <string>

#include "host_error.h"
#include "submit_validation.h"

namespace pelvorn {

// The Windows job number as decimal text, or the error that decides FAILED or UNKNOWN.
HostResult<std::string> print_label(const SubmitRequest& request, const std::string& png);

}  // namespace pelvorn
