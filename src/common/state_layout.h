// The one place where both programs meet: the host's state folder, its files and the formats of
// its two JSON documents, and the names the two programs must agree on. The host writes the files,
// the status app reads them; a field, a state word or a file name is changed here and nowhere
// else. Includes nothing of either program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelvorn::layout {

// The product as the user sees it: the status window's title and the diagnostics' first line.
inline constexpr std::string_view PRODUCT_NAME = "Pelvorn Print Tarnlink";
// Reported by the host's hello, written into the activity file and shown by the status app; neither
// program compares the other's.
inline constexpr std::string_view HOST_VERSION = "0.2.0";
inline constexpr uint32_t PROTOCOL_VERSION = 1;

// The native-messaging host name: the state folder's name, the manifest's stem and the leaf of
// the browsers' registry keys.
// A macro so that the registry keys and the manifest's name can be spelled with it at compile time.
#define PELVORN_HOST_NAME "com.pelvorn.print"
inline constexpr std::string_view HOST_NAME = PELVORN_HOST_NAME;
inline constexpr std::u16string_view STATE_DIR_NAME = u"" PELVORN_HOST_NAME;

// The files in the state folder.
inline constexpr std::u16string_view LEDGER_FILE = u"ledger.json";
inline constexpr std::u16string_view ACTIVITY_FILE = u"tarnlink-status.json";
inline constexpr std::u16string_view LOCK_FILE = u"ledger.lock";

// ledger.json: {"schema", "updated_at_ms", "jobs": {intent_id: record}}.
inline constexpr uint32_t LEDGER_SCHEMA = 1;
// tarnlink-status.json: {"schema", "version", "protocol", "last_contact_ms"}.
inline constexpr uint32_t ACTIVITY_SCHEMA = 1;

// How long the host keeps a finished attempt, and how many it keeps at most.
inline constexpr uint64_t LEDGER_RETENTION_MS = 2'592'000'000ull;  // 30 days
inline constexpr size_t LEDGER_MAX_JOBS = 5000;

// The words of a record's "state".
namespace job_state {
inline constexpr const char* DISPATCHING = "DISPATCHING";
inline constexpr const char* SUBMITTED = "SUBMITTED";
inline constexpr const char* OBSERVED = "OBSERVED";
inline constexpr const char* COMPLETED = "COMPLETED";
inline constexpr const char* UNKNOWN = "UNKNOWN";
inline constexpr const char* FAILED = "FAILED";
}  // namespace job_state

// A ledger record's members, in the order of the file and of the array form. An optional member
// that is absent reads as its empty value; the host always writes every member.
enum class FieldType { Text, U64 };
struct RecordField {
  std::string_view name;
  FieldType type;
  bool optional;
};

namespace record_field {
enum : size_t {
  intent_id,
  payload_sha256,
  state,
  printer,
  os_job_id,
  created_at_ms,
  updated_at_ms,
  error_code,
  error_message,
  count
};
}  // namespace record_field

inline constexpr std::array<RecordField, record_field::count> JOB_RECORD_FIELDS = {{
    {"intent_id", FieldType::Text, false},
    {"payload_sha256", FieldType::Text, false},
    {"state", FieldType::Text, false},
    {"printer", FieldType::Text, false},
    {"os_job_id", FieldType::Text, true},
    {"created_at_ms", FieldType::U64, false},
    {"updated_at_ms", FieldType::U64, false},
    {"error_code", FieldType::Text, true},
    {"error_message", FieldType::Text, true},
}};

}  // namespace pelvorn::layout
