#include "protocol.h"


#include "common/json_reader.h"
#include "common/json_struct.h"
#include "common/json_writer.h"
#include "common/state_layout.h"
#include "job_status.h"
#include "printers.h"
#include "state_files.h"
#include "submit.h"
#include "submit_validation.h"

namespace pelvorn {
namespace {

const RequestParseFailure not_a_request{};

// An integer without sign, fraction or exponent, up to 4,294,967,295 (the reader takes "-0" for a
// float, so a minus sign is refused there too).
json::ReadStatus read_protocol(json::Reader& r, Request& req) {
  auto n = r.read_unsigned(0xFFFFFFFFu, "u32");
  PELVORN_TRY(n);
  req.protocol = static_cast<uint32_t>(*n);
  return ok_unit;
}

// The envelope as an object (its keys once each) or an array of three or four values; the payload
// may be left out.
constexpr json::StructField<Request> REQUEST_FIELDS[] = {
    {"protocol", false, read_protocol},
    {"request_id", false,
     [](json::Reader& r, Request& req) { return r.read_string(req.request_id, "a string"); }},
    {"type", false, [](json::Reader& r, Request& req) { return r.read_string(req.type, "a string"); }},
    {"payload", true,
     [](json::Reader& r, Request& req) -> json::ReadStatus {
       auto v = json::read_value(r);
       PELVORN_TRY(v);
       req.payload = std::move(*v);
       return ok_unit;
     }},
};
constexpr json::StructForm<Request> REQUEST_FORM{REQUEST_FIELDS, "struct Request",
                                                "struct Request with 4 elements"};

bool identifier_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

HostResult<json::Value> dispatch(Request& req, HostState& state) {
  if (req.type == "hello") return hello_result();
  if (req.type == "list_printers") return list_printers();
  if (req.type == "get_job") return get_job(state, req.payload);
  if (req.type == "submit") {
    HostResult<SubmitRequest> submit = read_submit_request(std::move(req.payload));
    if (!submit.ok()) return fail(std::move(submit).error());
    return submit_label(state, *submit);
  }
  return fail(HostError{"The print helper does not support that message type.", code::UNKNOWN_MESSAGE});
}

}  // namespace

Result<Request, RequestParseFailure> read_request(std::string_view body) {
  json::Reader r(body, json::Reader::DEFAULT_MAX_DEPTH);
  Request req;
  // Why a body is not a request is never told: every failure is the same one.
  if (!json::read_struct(r, REQUEST_FORM, req) || !r.end_document()) return fail(not_a_request);
  return req;
}

HostStatus check_identifier(std::string_view field, std::string_view text, size_t largest) {
  bool good = !text.empty() && text.size() <= largest;
  for (size_t i = 0; good && i < text.size(); ++i) good = identifier_byte(static_cast<unsigned char>(text[i]));
  if (!good) return fail(HostError{std::string(field) + " contains unsupported characters.", code::BAD_REQUEST});
  return ok_unit;
}

json::Value hello_result() {
  json::Array capabilities;
  for (const char* c : HOST_CAPABILITIES) capabilities.emplace_back(c);
  json::Object o;
  o.emplace("arch", "x86_64");
  o.emplace("capabilities", std::move(capabilities));
  o.emplace("platform", "windows");
  o.emplace("protocol", uint64_t{state::PROTOCOL_VERSION});
  o.emplace("version", std::string(state::HOST_VERSION));
  return o;
}

std::string encode_response(const Response& response) {
  std::string out;
  out.reserve(128);
  out += "{\"protocol\":";
  out += std::to_string(state::PROTOCOL_VERSION);
  out += ",\"request_id\":";
  json::json_escape(response.request_id, out);
  if (response.outcome.ok()) {
    out += ",\"ok\":true,\"result\":";
    json::write_compact(response.outcome.value(), out);
  } else {
    const HostError& e = response.outcome.error();
    out += ",\"ok\":false,\"error\":{\"code\":";
    json::json_escape(e.code, out);
    out += ",\"message\":";
    json::json_escape(e.message, out);
    out += '}';
  }
  out += '}';
  return out;
}

std::string handle_message(std::string_view body, HostState& state) {
  Result<Request, RequestParseFailure> req = read_request(body);
  if (!req.ok()) {
    return encode_response(Response{
        "", fail(HostError{"The native message is not valid protocol JSON.", code::BAD_REQUEST})});
  }
  Response response{req->request_id, json::Value()};
  if (req->protocol != state::PROTOCOL_VERSION) {
    response.outcome = fail(HostError{
        "Expected protocol " + std::to_string(state::PROTOCOL_VERSION) + ".", code::PROTOCOL_MISMATCH});
    return encode_response(response);
  }
  write_activity_file(state.state_dir, now_ms());
  HostStatus id = check_identifier("request_id", req->request_id, REQUEST_ID_MAX_BYTES);
  if (!id.ok()) {
    response.outcome = fail(std::move(id).error());
    return encode_response(response);
  }
  response.outcome = dispatch(*req, state);
  return encode_response(response);
}

}  // namespace pelvorn
