#include "submit.h"

#include "label_printing.h"
#include "ledger.h"
#include "sha256.h"
#include "state_files.h"

namespace pelvorn {
namespace {

void append_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

json::Value submit_result(const JobRecord& record, bool duplicate) {
  json::Object result;  // a std::map: keys come out in byte order
  result.emplace("duplicate", json::Value(duplicate));
  result.emplace("intent_id", json::Value(record.intent_id));
  result.emplace("os_job_id", json::Value(record.os_job_id));
  result.emplace("printer", json::Value(record.printer));
  result.emplace("state", json::Value(record.state));
  return json::Value(std::move(result));
}

// A known identifier: identity first, then the stored state; nothing is changed either way.
HostResult<json::Value> answer_repeat(const JobRecord& stored, const std::string& identity) {
  if (stored.payload_sha256 != identity)
    return fail(HostError{"This print-attempt identifier was already used for different output.",
                          code::INTENT_CONFLICT});
  const std::string& s = stored.state;
  if (s == layout::job_state::FAILED)
    return fail(HostError{
        "This attempt already failed. Use a deliberate reprint attempt with a new identifier.",
        code::ATTEMPT_FAILED});
  if (s == layout::job_state::UNKNOWN || s == layout::job_state::DISPATCHING)
    return fail(HostError{
        "This attempt may already be in the operating-system queue. Use a deliberate reprint "
        "attempt instead of resubmitting it.",
        code::UNKNOWN_OUTCOME});
  if (s == layout::job_state::SUBMITTED || s == layout::job_state::OBSERVED ||
      s == layout::job_state::COMPLETED)
    return submit_result(stored, true);
  return fail(HostError{"The stored print attempt has an invalid state.", code::STATE_CORRUPT});
}

// Stage 6: writes what print_label returned into the record, saves, and makes the answer.
HostResult<json::Value> record_outcome(HostState& state, const std::string& intent_id,
                                       const HostResult<std::string>& outcome) {
  const uint64_t now = now_ms();
  auto found = state.ledger.jobs.find(intent_id);
  if (found == state.ledger.jobs.end()) return fail(error_attempt_disappeared());
  JobRecord& record = found->second;

  record.updated_at_ms = now;
  if (outcome.ok()) {
    record.state = layout::job_state::SUBMITTED;
    record.os_job_id = outcome.value();
  } else {
    const HostError& error = outcome.error();
    record.state = std::string(error.code) == code::UNKNOWN_OUTCOME ? layout::job_state::UNKNOWN
                                                                    : layout::job_state::FAILED;
    record.error_code = error.code;
    record.error_message = error.message;
  }
  state.ledger.updated_at_ms = now;
  // A failed save answers with its own error; the new values wait in memory for the next save.
  PELVORN_TRY(save_ledger(state.folder, state.state_dir, state.ledger));

  if (!outcome.ok()) return fail(outcome.error());
  return submit_result(record, false);
}

}  // namespace

std::string hex_lower(const std::array<uint8_t, 32>& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

HostResult<std::string> compute_payload_sha256(const std::string& png, const std::string& printer,
                                               const std::optional<std::string>& media,
                                               uint32_t dpi, uint16_t copies) {
  std::string numbers;
  append_le(numbers, dpi, 4);
  append_le(numbers, copies, 2);
  Sha256 sha;
  sha.update(png);
  sha.update(printer);
  if (media) sha.update(*media);
  sha.update(numbers);
  std::optional<Sha256Digest> digest = sha.finish();
  if (!digest)
    return fail(HostError{"The print identity could not be computed.", code::IO_ERROR, true});
  return hex_lower(*digest);
}

HostResult<json::Value> submit_label(HostState& state, const SubmitRequest& request) {
  SubmitRequest copy = request;
  return submit_label(state, std::move(copy));
}

HostResult<json::Value> submit_label(HostState& state, SubmitRequest&& request) {
  // 1. The checks; the decoded PNG bytes, made of the request's Base64 text, live only until this
  // function returns.
  auto png = validate_submit_in_place(request);
  PELVORN_TRY(png);

  // 2. The print identity.
  HostResult<std::string> identity_result =
      compute_payload_sha256(*png, request.printer, request.media, request.dpi, request.copies);
  PELVORN_TRY(identity_result);
  const std::string& identity = *identity_result;

  // 3. A known identifier is answered from the ledger and never prints again.
  auto& jobs = state.ledger.jobs;
  if (auto known = jobs.find(request.intent_id); known != jobs.end())
    return answer_repeat(known->second, identity);

  // 4. Written down and saved before anything reaches Windows.
  const uint64_t now = now_ms();
  JobRecord record;
  record.intent_id = request.intent_id;
  record.payload_sha256 = identity;
  record.state = layout::job_state::DISPATCHING;
  record.printer = request.printer;
  record.created_at_ms = now;
  record.updated_at_ms = now;
  jobs.insert_or_assign(request.intent_id, std::move(record));
  state.ledger.updated_at_ms = now;
  // On failure the record stays DISPATCHING in memory: a repeat gets UNKNOWN_OUTCOME.
  PELVORN_TRY(save_ledger(state.folder, state.state_dir, state.ledger));

  // 5. One Windows print job.
  const HostResult<std::string> printed = print_label(request, *png);

  // 6. The outcome.
  return record_outcome(state, request.intent_id, printed);
}

}  // namespace pelvorn
