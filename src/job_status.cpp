// Placeholder until get_job lands.
#include "job_status.h"

namespace pelvorn {
HostResult<json::Value> get_job(HostState&, const json::Value&) {
  return fail(HostError{"The print helper does not support that message type.", code::UNKNOWN_MESSAGE});
}
}  // namespace pelvorn
