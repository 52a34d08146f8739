/*
 * Reads the request envelope through a field table, builds the hello result and writes the
 * response envelope by hand as compact JSON. Every parse failure is the same empty value.
 */
#include "protocol.h"

#include "common/json_reader.h"
#include "common/json_struct.h"
#include "common/json_writer.h"
#include "common/state_layout.h"

namespace pelvorn {
namespace {

const RequestParseFailure not_a_request{};

// The envelope as an object (its keys once each) or an array of three or four values; the payload
// may be left out.
constexpr json::StructField<Request> REQUEST_FIELDS[] = {
    {"protocol", false, json::read_member<&Request::protocol, Request>},
    {"request_id", false, json::read_member<&Request::request_id, Request>},
    {"type", false, json::read_member<&Request::type, Request>},
    {"payload", true,
     [](json::Reader& r, Request& req) -> json::ReadStatus {
       // Any JSON value is kept as is; when the member is absent, payload stays null.
       auto v = json::read_value(r);
       PELVORN_TRY(v);
       req.payload = std::move(*v);
       return ok_unit;
     }},
};
constexpr json::StructForm<Request> REQUEST_FORM{REQUEST_FIELDS, "struct Request",
                                                 "struct Request with 4 elements"};

}  // namespace

Result<Request, RequestParseFailure> read_request(std::string_view body) {
  json::Reader r(body, json::Reader::DEFAULT_MAX_DEPTH);
  Request req;
  // Why a body is not a request is never told: every failure is the same one.
  if (!json::read_struct(r, REQUEST_FORM, req) || !r.end_document()) return fail(not_a_request);
  return req;
}

json::Value hello_result() {
  json::Array capabilities;
  // The capabilities keep the order of HOST_CAPABILITIES.
  for (const char* c : HOST_CAPABILITIES) capabilities.emplace_back(c);
  json::Object o;
  o.emplace("arch", "x86_64");
  o.emplace("capabilities", std::move(capabilities));
  o.emplace("platform", "windows");
  o.emplace("protocol", uint64_t{layout::PROTOCOL_VERSION});
  o.emplace("version", std::string(layout::HOST_VERSION));
  return o;
}

std::string encode_response(const Response& response) {
  std::string out;
  out.reserve(128);
  out += "{\"protocol\":";
  out += std::to_string(layout::PROTOCOL_VERSION);
  out += ",\"request_id\":";
  // json_escape writes the surrounding quotes as well as the escapes.
  json::json_escape(response.request_id, out);
  if (response.outcome.ok()) {
    out += ",\"ok\":true,\"result\":";
    json::write_compact(response.outcome.value(), out);
  } else {
    const HostError& e = response.outcome.error();
    // Only the error's code and message are sent; its other fields stay in the host.
    out += ",\"ok\":false,\"error\":{\"code\":";
    json::json_escape(e.code, out);
    out += ",\"message\":";
    json::json_escape(e.message, out);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace pelvorn
