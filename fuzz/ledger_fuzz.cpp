// The ledger's text form both ways.
//
// As text: any bytes that parse_host_ledger accepts serialise to a text that parses to the same
// ledger and serialises to the same bytes again, and that the status app reads as the same jobs.
// As a ledger: the same bytes taken apart into a ledger of awkward texts (quotes, controls, every
// length of UTF-8) and times serialise to a text that parses back to exactly that ledger.
#include <cstdint>
#include <string>
#include <string_view>

#include "bin/history.h"
#include "fuzz_support.h"
#include "ledger.h"

namespace {

using namespace pelvorn;
using fuzzing::ByteChoices;
using fuzzing::check;

// The status app's view of a ledger keeps its six fields of every record.
void check_same_jobs(const HostLedger& ledger, const status::HostLedgerView& view) {
  check(view.schema == ledger.schema && view.jobs.size() == ledger.jobs.size());
  auto seen = view.jobs.begin();
  for (const auto& [key, r] : ledger.jobs) {
    check(seen->first == key);
    const status::JobRecordView& s = seen->second;
    check(s.intent_id == r.intent_id && s.state == r.state && s.printer == r.printer &&
          s.os_job_id == r.os_job_id && s.updated_at_ms == r.updated_at_ms &&
          s.error_code == r.error_code);
    ++seen;
  }
}

// parse(serialise(L)) == L, and a serialised form comes back byte for byte:
// serialise(parse(serialise(L))) == serialise(L).
void check_round_trip(const HostLedger& ledger) {
  const std::string text = serialize_ledger(ledger);
  auto again = parse_host_ledger(text);
  check(again.ok() && *again == ledger);
  check(serialize_ledger(*again) == text);
  check(!text.ends_with("\n") && text.starts_with("{\n  \"schema\": "));
  auto view = status::parse_host_ledger_view(text);
  check(view.ok());
  check_same_jobs(ledger, *view);
}

uint64_t time_stamp(ByteChoices& in) {
  switch (in.byte() % 4) {
    case 0: return 0;
    case 1: return UINT64_MAX;
    default: return in.number(8);
  }
}

HostLedger ledger_from(ByteChoices& in) {
  HostLedger ledger;
  ledger.schema = static_cast<uint32_t>(in.number(1) == 0 ? in.number(4) : 1);
  ledger.updated_at_ms = time_stamp(in);
  const size_t jobs = in.byte() % 6;
  for (size_t i = 0; i < jobs && !in.empty(); ++i) {
    JobRecord r;
    r.intent_id = in.utf8(12);
    r.payload_sha256 = in.utf8(4);
    r.state = in.utf8(4);
    r.printer = in.utf8(12);
    r.os_job_id = in.utf8(3);
    r.created_at_ms = time_stamp(in);
    r.updated_at_ms = time_stamp(in);
    r.error_code = in.utf8(3);
    r.error_message = in.utf8(12);
    // Mostly stored under its own identifier, as the host does; sometimes under another key.
    std::string key = in.byte() % 4 == 0 ? in.utf8(6) : r.intent_id;
    ledger.jobs.insert_or_assign(std::move(key), std::move(r));
  }
  return ledger;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_host_ledger(bytes);
  if (parsed.ok()) {
    check_round_trip(*parsed);
    // The status app reads what the host reads, in the object forms both know: its array forms
    // are shorter, so only an input with an array may read differently or not at all.
    auto view = status::parse_host_ledger_view(bytes);
    if (view.ok()) {
      check_same_jobs(*parsed, *view);
    } else {
      check(bytes.find('[') != std::string_view::npos);
    }
  }

  ByteChoices in(data, size);
  const HostLedger made = ledger_from(in);
  check_round_trip(made);
  return 0;
}
