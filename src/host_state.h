// The print host's one process-wide state, lent to one message handler at a time.
#pragma once

#include <memory>
#include <string>

#include "common/print_spooler.h"
#include "common/state_folder.h"
#include "ledger.h"

namespace pelvorn {

struct HostState {
  StateFolder& folder;       // how every state file is read and written
  PrintSpooler& spooler;     // the print queues and their jobs
  std::u16string state_dir;  // LocalAppData joined with "com.pelvorn.print"
  HostLedger ledger;
  std::unique_ptr<StateFolder::Lock> lock_file;  // ledger.lock, exclusively locked until released
};

}  // namespace pelvorn
