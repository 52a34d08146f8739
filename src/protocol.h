// Protocol 1: the request envelope, the hello result and the response envelope.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "host_error.h"

namespace pelvorn {

inline constexpr std::array<const char*, 4> HOST_CAPABILITIES = {"list_printers", "submit_png",
                                                                 "get_job", "durable_idempotency"};

struct Request {
  uint32_t protocol = 0;
  std::string request_id;
  std::string type;
  json::Value payload;  // null when absent
};

// Why a body is not a Request is never reported, so the failure carries nothing.
struct RequestParseFailure {};
Result<Request, RequestParseFailure> read_request(std::string_view body);

json::Value hello_result();

struct Response {
  std::string request_id;
  HostResult<json::Value> outcome;  // the result, or the error sent as {code, message}
};

// Compact JSON: protocol, request_id, ok, then result or error.
std::string encode_response(const Response& response);

}  // namespace pelvorn
