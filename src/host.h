// The host process: start-up, the process-wide state and the message loop.
#pragma once

#include <string>

#include "host_error.h"
#include "ledger.h"
#include "win32/unique_handle.h"

namespace pelvorn {

struct HostState {
  std::u16string state_dir;  // LocalAppData joined with "com.pelvorn.print"
  HostLedger ledger;
  win::UniqueFileHandle lock_file;  // ledger.lock, exclusively locked; closing it unlocks
};

HostStatus run_host();
int host_main();

}  // namespace pelvorn
