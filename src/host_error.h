// The print host's error value and the text forms of the failures it wraps.
#pragma once

#include <cstdint>
#include <string>

#include "common/io_error.h"
#include "common/result.h"

namespace pelvorn {

// The closed set of error codes. Never built at run time.
namespace code {
inline constexpr const char* BAD_REQUEST = "BAD_REQUEST";
inline constexpr const char* PROTOCOL_MISMATCH = "PROTOCOL_MISMATCH";
inline constexpr const char* UNKNOWN_MESSAGE = "UNKNOWN_MESSAGE";
inline constexpr const char* PAYLOAD_TOO_LARGE = "PAYLOAD_TOO_LARGE";
inline constexpr const char* INTENT_CONFLICT = "INTENT_CONFLICT";
inline constexpr const char* ATTEMPT_FAILED = "ATTEMPT_FAILED";
inline constexpr const char* UNKNOWN_OUTCOME = "UNKNOWN_OUTCOME";
inline constexpr const char* MEDIA_UNSUPPORTED = "MEDIA_UNSUPPORTED";
inline constexpr const char* MEDIA_MISMATCH = "MEDIA_MISMATCH";
inline constexpr const char* PRINTER_UNAVAILABLE = "PRINTER_UNAVAILABLE";
inline constexpr const char* SUBMISSION_REJECTED = "SUBMISSION_REJECTED";
inline constexpr const char* JOB_NOT_FOUND = "JOB_NOT_FOUND";
inline constexpr const char* STATE_CORRUPT = "STATE_CORRUPT";
inline constexpr const char* STATE_VERSION = "STATE_VERSION";
inline constexpr const char* STATE_UNAVAILABLE = "STATE_UNAVAILABLE";
inline constexpr const char* PRINT_SYSTEM_UNAVAILABLE = "PRINT_SYSTEM_UNAVAILABLE";
inline constexpr const char* IO_ERROR = "IO_ERROR";
// Written straight into job records, never carried by a HostError.
inline constexpr const char* HOST_RESTARTED = "HOST_RESTARTED";
}  // namespace code

struct HostError {
  std::string message;
  const char* code;
  // Ends the host with its fatal line instead of becoming a response: the platform failed at
  // something every request needs.
  bool fatal = false;
};

inline bool operator==(const HostError& a, const HostError& b) {
  return a.message == b.message && std::string(a.code) == b.code && a.fatal == b.fatal;
}

template <class T>
using HostResult = Result<T, HostError>;
using HostStatus = Status<HostError>;

// "{lead}: {io_error_text}" in a HostError with the given code.
HostError wrap_io_error(const char* code, const std::string& lead, const IoError& e);

// The shared constructors for failures whose details are discarded.
HostError error_invalid_base64();
HostError error_invalid_png();
HostError error_ledger_unreadable();
HostError error_submit_not_protocol();
HostError error_attempt_disappeared();

}  // namespace pelvorn
