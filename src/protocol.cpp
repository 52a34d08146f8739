#include "protocol.h"

#include <optional>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "job_status.h"
#include "printers.h"
#include "state_files.h"
#include "submit.h"
#include "submit_validation.h"

namespace pelvorn {
namespace {

using Parse = Result<Request, RequestParseFailure>;

const RequestParseFailure not_a_request{};

// An integer without sign, fraction or exponent, up to 4,294,967,295 (the reader takes "-0" for a
// float, so a minus sign is refused there too).
std::optional<uint32_t> read_protocol(json::Reader& r) {
  auto n = r.read_unsigned(0xFFFFFFFFu, "u32");
  if (!n.ok()) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<std::string> read_text(json::Reader& r) {
  auto s = r.read_string("a string");
  if (!s.ok()) return std::nullopt;
  return std::move(*s);
}

Parse read_object_form(json::Reader& r) {
  if (!r.begin_object("struct Request").ok()) return fail(not_a_request);
  std::optional<uint32_t> protocol;
  std::optional<std::string> request_id, type;
  std::optional<json::Value> payload;
  for (;;) {
    auto key = r.next_key();
    if (!key.ok()) return fail(not_a_request);
    if (!*key) break;
    const std::string& k = **key;
    if (k == "protocol") {
      if (protocol) return fail(not_a_request);
      protocol = read_protocol(r);
      if (!protocol) return fail(not_a_request);
    } else if (k == "request_id" || k == "type") {
      std::optional<std::string>& slot = k == "type" ? type : request_id;
      if (slot) return fail(not_a_request);
      slot = read_text(r);
      if (!slot) return fail(not_a_request);
    } else if (k == "payload") {
      if (payload) return fail(not_a_request);
      auto v = json::read_value(r);
      if (!v.ok()) return fail(not_a_request);
      payload = std::move(*v);
    } else {
      if (!r.skip_value().ok()) return fail(not_a_request);
    }
  }
  if (!protocol || !request_id || !type) return fail(not_a_request);
  return Request{*protocol, std::move(*request_id), std::move(*type),
                 payload ? std::move(*payload) : json::Value()};
}

Parse read_array_form(json::Reader& r) {
  if (!r.begin_array("struct Request").ok()) return fail(not_a_request);
  Request req;
  size_t count = 0;
  for (;;) {
    auto more = r.next_element();
    if (!more.ok()) return fail(not_a_request);
    if (!*more) break;
    switch (count) {
      case 0: {
        auto p = read_protocol(r);
        if (!p) return fail(not_a_request);
        req.protocol = *p;
        break;
      }
      case 1:
      case 2: {
        auto s = read_text(r);
        if (!s) return fail(not_a_request);
        (count == 1 ? req.request_id : req.type) = std::move(*s);
        break;
      }
      case 3: {
        auto v = json::read_value(r);
        if (!v.ok()) return fail(not_a_request);
        req.payload = std::move(*v);
        break;
      }
      default:
        return fail(not_a_request);
    }
    ++count;
  }
  if (count < 3) return fail(not_a_request);
  return req;
}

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
  auto kind = r.peek();
  if (!kind.ok()) return fail(not_a_request);
  Parse req = *kind == json::Kind::Object ? read_object_form(r)
              : *kind == json::Kind::Array ? read_array_form(r)
                                           : Parse(fail(not_a_request));
  if (!req.ok() || !r.end_document().ok()) return fail(not_a_request);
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
  o.emplace("protocol", uint64_t{PROTOCOL_VERSION});
  o.emplace("version", HOST_VERSION);
  return o;
}

std::string encode_response(const Response& response) {
  std::string out;
  out.reserve(128);
  out += "{\"protocol\":";
  out += std::to_string(PROTOCOL_VERSION);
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
  Parse req = read_request(body);
  if (!req.ok()) {
    return encode_response(Response{
        "", fail(HostError{"The native message is not valid protocol JSON.", code::BAD_REQUEST})});
  }
  Response response{req->request_id, json::Value()};
  if (req->protocol != PROTOCOL_VERSION) {
    response.outcome = fail(HostError{
        "Expected protocol " + std::to_string(PROTOCOL_VERSION) + ".", code::PROTOCOL_MISMATCH});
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
