// Placeholder until the ledger lands.
#include "ledger_load.h"

namespace pelvorn {
bool tidy_ledger(HostLedger&, uint64_t) { return false; }
HostResult<HostLedger> load_ledger(const std::u16string&) { return new_host_ledger(); }
}  // namespace pelvorn
