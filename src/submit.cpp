// Placeholder until submit lands.
#include "submit.h"

namespace pelvorn {
HostResult<json::Value> submit_label(HostState&, const SubmitRequest&) {
  return fail(HostError{"The print helper does not support that message type.", code::UNKNOWN_MESSAGE});
}
}  // namespace pelvorn
