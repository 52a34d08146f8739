// Start-up: bring the ledger into memory, refuse what cannot be used, recover interrupted
// attempts, drop old ones, cap the count, save once when anything changed.
#pragma once

#include <cstdint>
#include <string>

#include "ledger.h"

namespace pelvorn {

// Recovery, retention and cap with one time stamp; true when the ledger changed.
bool tidy_ledger(HostLedger& ledger, uint64_t now);

HostResult<HostLedger> load_ledger(StateFolder& folder, const std::u16string& state_dir);

}  // namespace pelvorn
