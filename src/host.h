// The host process: start-up, the process-wide state and the message loop.
#pragma once

#include <string>

#include "host_error.h"
#include "ledger.h"
#include "win32/win_api.h"

namespace pelvorn {

struct HostState {
  std::u16string state_dir;  // LocalAppData joined with "com.pelvorn.print"
  HostLedger ledger;
  win::Handle lock_file = win::INVALID_HANDLE;  // ledger.lock, exclusively locked
};

HostStatus run_host();
int host_main();

}  // namespace pelvorn
