// Start-up: bring the ledger into memory, refuse what cannot be used, recover interrupted
// attempts, drop old ones, cap the count, save once when anything changed.
#pragma once

#include <cstdint>
#include <string>

#include "ledger.h"

namespace pelvorn {

inline constexpr uint64_t LEDGER_RETENTION_MS = 2'592'000'000ull;
inline constexpr size_t LEDGER_MAX_JOBS = 5000;

// Recovery, retention and cap with one time stamp; true when the ledger changed.
bool tidy_ledger(HostLedger& ledger, uint64_t now);

HostResult<HostLedger> load_ledger(const std::u16string& state_dir);

}  // namespace pelvorn
