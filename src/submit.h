// submit: print identity, idempotency against the ledger, printing and recording the outcome.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_value.h"
#include "host.h"
#include "submit_validation.h"

namespace pelvorn {

std::string hex_lower(const std::array<uint8_t, 32>& digest);
std::string compute_payload_sha256(const std::string& png, const std::string& printer,
                                   const std::optional<std::string>& media, uint32_t dpi,
                                   uint16_t copies);

HostResult<json::Value> submit_label(HostState& state, const SubmitRequest& request);

}  // namespace pelvorn
