// The host process: start-up and the message loop.
#pragma once

#include "host_error.h"

namespace pelvorn {

HostStatus run_host();
int host_main();

}  // namespace pelvorn
