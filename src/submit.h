// submit: print identity, idempotency against the ledger, printing and recording the outcome.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_value.h"
#include "host_state.h"
#include "submit_validation.h"

namespace pelvorn {

std::string hex_lower(const std::array<uint8_t, 32>& digest);
// SHA-256 of the PNG bytes, printer, media (when present), dpi (u32 LE) and copies (u16 LE),
// joined with nothing between them.
// A digest the platform cannot compute is a fatal IO_ERROR.
HostResult<std::string> compute_payload_sha256(const std::string& png, const std::string& printer,
                                               const std::optional<std::string>& media,
                                               uint32_t dpi, uint16_t copies);

HostResult<json::Value> submit_label(HostState& state, const SubmitRequest& request);
// The same, taking the request's Base64 text for the decoded PNG bytes instead of copying it.
HostResult<json::Value> submit_label(HostState& state, SubmitRequest&& request);

}  // namespace pelvorn
