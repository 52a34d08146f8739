// Placeholder until the queue listing lands.
#include "printers.h"

namespace pelvorn {
HostResult<json::Value> list_printers() {
  return fail(HostError{"The print helper does not support that message type.", code::UNKNOWN_MESSAGE});
}
}  // namespace pelvorn
