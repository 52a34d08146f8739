// Placeholder until the ledger lands.
#include "ledger.h"

namespace pelvorn {
bool operator==(const JobRecord&, const JobRecord&) { return false; }
bool operator==(const HostLedger&, const HostLedger&) { return false; }
HostLedger new_host_ledger() { return {}; }
std::string serialize_ledger(const HostLedger&) { return {}; }
HostStatus save_ledger(const std::u16string&, const HostLedger&) { return ok_unit; }
Result<HostLedger, LedgerParseFailure> parse_host_ledger(std::string_view) {
  return fail(LedgerParseFailure{});
}
}  // namespace pelvorn
