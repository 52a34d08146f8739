// The print host's one process-wide state, lent to one message handler at a time.
#pragma once

#include <string>

#include "ledger.h"
#include "win32/unique_handle.h"

namespace pelvorn {

struct HostState {
  std::u16string state_dir;  // LocalAppData joined with "com.pelvorn.print"
  HostLedger ledger;
  win::UniqueFileHandle lock_file;  // ledger.lock, exclusively locked; closing it unlocks
};

}  // namespace pelvorn
