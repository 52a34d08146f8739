// The durable job ledger: its types, its exact text form in ledger.json, and the host's strict
// rules for reading it back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host_error.h"

namespace pelvorn {

struct JobRecord {
  std::string intent_id;
  std::string payload_sha256;
  std::string state;
  std::string printer;
  std::string os_job_id;
  uint64_t created_at_ms = 0;
  uint64_t updated_at_ms = 0;
  std::string error_code;
  std::string error_message;
};
bool operator==(const JobRecord& a, const JobRecord& b);

struct HostLedger {
  uint32_t schema = 1;
  uint64_t updated_at_ms = 0;
  std::map<std::string, JobRecord> jobs;  // ordered by key bytes
};
bool operator==(const HostLedger& a, const HostLedger& b);

// Job-state words.
namespace job_state {
inline constexpr const char* DISPATCHING = "DISPATCHING";
inline constexpr const char* SUBMITTED = "SUBMITTED";
inline constexpr const char* OBSERVED = "OBSERVED";
inline constexpr const char* COMPLETED = "COMPLETED";
inline constexpr const char* UNKNOWN = "UNKNOWN";
inline constexpr const char* FAILED = "FAILED";
}  // namespace job_state

// schema 1, updated_at_ms = now_ms(), no jobs. Not saved by itself.
HostLedger new_host_ledger();

// The pretty text form of ledger.json, byte for byte.
std::string serialize_ledger(const HostLedger& ledger);

// Writes state_dir\ledger.json atomically; STATE_UNAVAILABLE "Cannot save print-helper state: {}".
HostStatus save_ledger(const std::u16string& state_dir, const HostLedger& ledger);

// The host's strict reading; the failure carries no detail anybody uses.
struct LedgerParseFailure {};
Result<HostLedger, LedgerParseFailure> parse_host_ledger(std::string_view bytes);

}  // namespace pelvorn
