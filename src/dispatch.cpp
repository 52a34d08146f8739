/*
 * Turns one request body into one encoded response. handle_message parses the envelope, checks the
 * protocol, records the contact time and checks request_id; dispatch then picks a handler by the
 * exact type string. Failures become error responses carrying the request_id, with two exceptions.
 * A parse failure is answered with an empty request_id, and a fatal error is returned instead of
 * encoded.
 */
#include "dispatch.h"

#include <string>

#include "common/state_layout.h"
#include "identifiers.h"
#include "job_status.h"
#include "printers.h"
#include "protocol.h"
#include "request_limits.h"
#include "state_files.h"
#include "submit.h"
#include "submit_validation.h"

namespace pelvorn {
namespace {

HostResult<json::Value> dispatch(Request& req, HostState& state) {
  if (req.type == "hello") return hello_result();
  if (req.type == "list_printers") return list_printers(state.spooler);
  if (req.type == "get_job") return get_job(state, req.payload);
  if (req.type == "submit") {
    // The payload is moved into the SubmitRequest, so req's payload is not used after this.
    HostResult<SubmitRequest> submit = read_submit_request(std::move(req.payload));
    if (!submit.ok()) return fail(std::move(submit).error());
    return submit_label(state, std::move(*submit));
  }
  return fail(
      HostError{"The print helper does not support that message type.", code::UNKNOWN_MESSAGE});
}

}  // namespace

HostResult<std::string> handle_message(std::string_view body, HostState& state) {
  Result<Request, RequestParseFailure> req = read_request(body);
  if (!req.ok()) {
    return encode_response(Response{
        "", fail(HostError{"The native message is not valid protocol JSON.", code::BAD_REQUEST})});
  }
  Response response{req->request_id, json::Value()};
  // A protocol mismatch is answered before the activity file is written, so it does not count as
  // contact.
  if (req->protocol != layout::PROTOCOL_VERSION) {
    response.outcome =
        fail(HostError{"Expected protocol " + std::to_string(layout::PROTOCOL_VERSION) + ".",
                       code::PROTOCOL_MISMATCH});
    return encode_response(response);
  }
  write_activity_file(state.folder, state.state_dir, now_ms());
  HostStatus id = check_identifier("request_id", req->request_id, REQUEST_ID_MAX_BYTES);
  if (!id.ok()) {
    response.outcome = fail(std::move(id).error());
    return encode_response(response);
  }
  response.outcome = dispatch(*req, state);
  if (!response.outcome.ok() && response.outcome.error().fatal)
    return fail(std::move(response.outcome).error());
  return encode_response(response);
}

}  // namespace pelvorn
