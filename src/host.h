// The host process: start-up and the message loop.
#pragma once

#include "common/print_spooler.h"
#include "common/state_folder.h"
#include "host_error.h"

namespace pelvorn {

// Start-up on the given state folder, then every message until the input ends.
HostStatus run_host(StateFolder& files, PrintSpooler& spooler);
// The process: run_host on the real state folder and spooler, and the one fatal line on failure.
int host_main();

}  // namespace pelvorn
