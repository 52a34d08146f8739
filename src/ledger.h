// The durable job ledger: its types, its exact text form in ledger.json, and the host's strict
// rules for reading it back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "common/state_folder.h"
#include "common/state_records.h"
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
  bool operator==(const JobRecord&) const = default;
};

// Every field of the file's record, bound to its member.
inline constexpr auto JOB_RECORD_MEMBERS = [] {
  namespace f = layout::record_field;
  using layout::member;
  return std::tuple{member(f::intent_id, &JobRecord::intent_id),
                    member(f::payload_sha256, &JobRecord::payload_sha256),
                    member(f::state, &JobRecord::state),
                    member(f::printer, &JobRecord::printer),
                    member(f::os_job_id, &JobRecord::os_job_id),
                    member(f::created_at_ms, &JobRecord::created_at_ms),
                    member(f::updated_at_ms, &JobRecord::updated_at_ms),
                    member(f::error_code, &JobRecord::error_code),
                    member(f::error_message, &JobRecord::error_message)};
}();
static_assert(layout::binding_matches_table(JOB_RECORD_MEMBERS));
static_assert(std::tuple_size_v<decltype(JOB_RECORD_MEMBERS)> == layout::record_field::count,
              "the host keeps every field of a record");

struct HostLedger {
  uint32_t schema = layout::LEDGER_SCHEMA;
  uint64_t updated_at_ms = 0;
  std::map<std::string, JobRecord> jobs;  // ordered by key bytes
  bool operator==(const HostLedger&) const = default;
};

// schema 1, updated_at_ms = now_ms(), no jobs. Not saved by itself.
HostLedger new_host_ledger();

// The pretty text form of ledger.json, byte for byte.
std::string serialize_ledger(const HostLedger& ledger);

// Writes state_dir\ledger.json atomically; STATE_UNAVAILABLE "Cannot save print-helper state: {}".
HostStatus save_ledger(StateFolder& folder, const std::u16string& state_dir,
                       const HostLedger& ledger);

// The host's strict reading; the failure carries no detail anybody uses.
struct LedgerParseFailure {};
Result<HostLedger, LedgerParseFailure> parse_host_ledger(std::string_view bytes);

}  // namespace pelvorn
