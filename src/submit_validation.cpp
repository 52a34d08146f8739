// Placeholder until submit validation lands.
#include "submit_validation.h"

namespace pelvorn {
HostResult<SubmitRequest> read_submit_request(const json::Value&) {
  return fail(error_submit_not_protocol());
}
}  // namespace pelvorn
