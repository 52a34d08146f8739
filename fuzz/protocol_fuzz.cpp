// Any bytes as a native message body. read_request either refuses it, and then the response is
// the one fixed "not valid protocol JSON" answer, or yields a request that, written again with the
// JSON writer in object form and in array form, reads back as the same request. Every response of
// handle_message (on the native table, where every Windows call fails) is compact JSON of the
// envelope's shape, echoing the request_id and reporting the first failed step.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "common/state_layout.h"
#include "fuzz_support.h"
#include "dispatch.h"
#include "identifiers.h"
#include "protocol.h"
#include "request_limits.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

namespace {

using namespace pelvorn;
using fuzzing::check;
using fuzzing::read_document;

const std::string NOT_A_REQUEST =
    R"({"protocol":1,"request_id":"","ok":false,"error":{"code":"BAD_REQUEST",)"
    R"("message":"The native message is not valid protocol JSON."}})";

std::string compact(const json::Value& v) {
  std::string out;
  json::write_compact(v, out);
  return out;
}

std::string object_form(const Request& r) {
  std::string out = "{\"protocol\":" + std::to_string(r.protocol) + ",\"request_id\":";
  json::json_escape(r.request_id, out);
  out += ",\"type\":";
  json::json_escape(r.type, out);
  out += ",\"payload\":" + compact(r.payload) + "}";
  return out;
}

std::string array_form(const Request& r) {
  std::string out = "[" + std::to_string(r.protocol) + ",";
  json::json_escape(r.request_id, out);
  out += ",";
  json::json_escape(r.type, out);
  if (!r.payload.is_null()) out += "," + compact(r.payload);  // three elements mean no payload
  out += "]";
  return out;
}

void check_same(const Request& a, const Request& b) {
  check(a.protocol == b.protocol && a.request_id == b.request_id && a.type == b.type);
  check(compact(a.payload) == compact(b.payload));
}

const json::Value* member(const json::Object& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

bool known_type(const std::string& t) {
  return t == "hello" || t == "list_printers" || t == "get_job" || t == "submit";
}

// The response's shape, and the outcome that the request itself decides.
void check_response(const Request& request, const std::string& body) {
  json::Value response;
  check(read_document(body, response));
  const json::Object* o = response.as_object();
  check(o != nullptr);
  check(body.starts_with("{\"protocol\":1,\"request_id\":"));
  const json::Value* id = member(*o, "request_id");
  check(id && id->as_string() && *id->as_string() == request.request_id);
  const json::Value* ok = member(*o, "ok");
  check(ok && ok->as_bool());
  const json::Value* result = member(*o, "result");
  const json::Value* error = member(*o, "error");
  check(o->size() == 4 && (*ok->as_bool() ? result != nullptr : error != nullptr));
  std::string code;
  if (error) {
    const json::Object* e = error->as_object();
    check(e && e->size() == 2);
    const json::Value* c = member(*e, "code");
    const json::Value* m = member(*e, "message");
    check(c && c->as_string() && m && m->as_string() && !m->as_string()->empty());
    code = *c->as_string();
    check(!code.empty());
    for (char ch : code) check((ch >= 'A' && ch <= 'Z') || ch == '_');
  }
  // Compact, in the envelope's member order: the body is what encode_response makes of its parts.
  HostResult<json::Value> outcome = json::Value();
  if (error) {
    outcome = fail(HostError{*member(*error->as_object(), "message")->as_string(), code.c_str()});
  } else {
    outcome = *result;
  }
  check(encode_response(Response{request.request_id, std::move(outcome)}) == body);
  if (request.protocol != layout::PROTOCOL_VERSION) {
    check(code == "PROTOCOL_MISMATCH" && body.ends_with("\"message\":\"Expected protocol 1.\"}}"));
  } else if (!check_identifier("request_id", request.request_id, REQUEST_ID_MAX_BYTES).ok()) {
    check(code == "BAD_REQUEST" &&
          body.ends_with("\"message\":\"request_id contains unsupported characters.\"}}"));
  } else if (request.type == "hello") {
    check(result && compact(*result) == compact(hello_result()));
  } else if (!known_type(request.type)) {
    check(code == "UNKNOWN_MESSAGE");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // Fresh for every input: nothing carries over between runs. The services are the native
  // build's table, where every Windows call fails.
  static win::WindowsStateFolder files;
  static win::WindowsSpooler spooler;
  HostState state{files, spooler, {}, {}, {}};
  Result<Request, RequestParseFailure> request = read_request(body);
  if (!request.ok()) {
    HostResult<std::string> response = handle_message(body, state);
    check(response.ok() && *response == NOT_A_REQUEST);
    return 0;
  }
  for (const std::string& again : {object_form(*request), array_form(*request)}) {
    Result<Request, RequestParseFailure> reread = read_request(again);
    check(reread.ok());
    check_same(*request, *reread);
  }
  HostResult<std::string> response = handle_message(body, state);
  check(response.ok());  // nothing here is fatal: the digest is OpenSSL's
  check_response(*request, *response);
  return 0;
}
