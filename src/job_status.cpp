#include "job_status.h"

#include <optional>
#include <string_view>

#include "ledger.h"
#include "identifiers.h"
#include "request_limits.h"
#include "state_files.h"
#include "win32/win_api.h"  // the Windows error numbers

namespace pelvorn {
namespace {

inline constexpr uint32_t JOB_STATUS_DELETED = 0x100;
inline constexpr uint32_t JOB_STATUS_PRINTED = 0x80;
inline constexpr uint32_t JOB_STATUS_COMPLETE = 0x1000;

json::Value record_object(const JobRecord& r) {
  json::Object o;  // a std::map: keys come out in byte order
  layout::for_each_member(JOB_RECORD_MEMBERS, r, [&](const layout::RecordField& f, const auto& v) {
    o.emplace(std::string(f.name), json::Value(v));
  });
  return json::Value(std::move(o));
}

// What the queue says about an open job, as the state the record moves to; nullopt = no change.
std::optional<std::string> ask_queue(PrintSpooler& spooler, const std::string& printer,
                                     uint32_t job_id, const std::string& stored) {
  const JobLookup job = spooler.job_status(printer, job_id);
  switch (job.kind) {
    case JobLookup::Kind::QueueUnavailable: return std::nullopt;
    case JobLookup::Kind::QueryFailed:
      // The spooler answers ERROR_INVALID_PARAMETER for a job number its queue does not hold;
      // only a job that was seen there before is then taken as gone.
      if (job.value == win::ERROR_INVALID_PARAMETER_ && stored == layout::job_state::OBSERVED)
        return std::string(layout::job_state::UNKNOWN);
      return std::nullopt;
    case JobLookup::Kind::Found: break;
  }
  if (job.value & JOB_STATUS_DELETED) return std::string(layout::job_state::UNKNOWN);
  if (job.value & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE))
    return std::string(layout::job_state::COMPLETED);
  return std::string(layout::job_state::OBSERVED);
}

}  // namespace

std::optional<uint32_t> parse_job_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;  // leading zeros never get here
  }
  return static_cast<uint32_t>(value);
}

HostResult<json::Value> get_job(HostState& state, const json::Value& payload) {
  std::string intent_id;
  if (const json::Object* object = payload.as_object()) {
    if (auto member = object->find("intent_id"); member != object->end())
      if (const std::string* text = member->second.as_string()) intent_id = *text;
  }
  PELVORN_TRY(check_identifier("intent_id", intent_id, INTENT_ID_MAX_BYTES));
  return get_job_status(state, intent_id);
}

HostResult<json::Value> get_job_status(HostState& state, const std::string& intent_id) {
  auto& jobs = state.ledger.jobs;
  auto found = jobs.find(intent_id);
  if (found == jobs.end())
    return fail(HostError{"No print attempt has that identifier.", code::JOB_NOT_FOUND});

  JobRecord& record = found->second;
  const bool open =
      record.state == layout::job_state::SUBMITTED || record.state == layout::job_state::OBSERVED;
  const std::optional<uint32_t> job_id = open ? parse_job_number(record.os_job_id) : std::nullopt;
  if (job_id) {
    const std::optional<std::string> next =
        ask_queue(state.spooler, record.printer, *job_id, record.state);
    if (next && *next != record.state) {
      const uint64_t now = now_ms();
      record.state = *next;
      record.updated_at_ms = now;
      state.ledger.updated_at_ms = now;
      // On failure the change stays in memory and reaches the file with the next save.
      PELVORN_TRY(save_ledger(state.folder, state.state_dir, state.ledger));
    }
  }
  return record_object(record);
}

}  // namespace pelvorn
