/*
 * Builds HostError values. wrap_io_error joins a lead text and the I/O error's text with ": ", and
 * each fixed constructor gives one repeated failure its message and code.
 */
#include "host_error.h"

namespace pelvorn {

HostError wrap_io_error(const char* code, const std::string& lead, const IoError& e) {
  return HostError{lead + ": " + io_error_text(e), code};
}

HostError error_invalid_base64() {
  return {"The raster payload is not valid base64.", code::BAD_REQUEST};
}
HostError error_invalid_png() {
  return {"The raster payload is not a valid PNG image.", code::BAD_REQUEST};
}
HostError error_ledger_unreadable() {
  return {"The print-helper ledger is unreadable.", code::STATE_CORRUPT};
}
HostError error_submit_not_protocol() {
  return {"The print job does not match protocol 1.", code::BAD_REQUEST};
}
HostError error_attempt_disappeared() {
  return {"The durable print attempt disappeared.", code::STATE_CORRUPT};
}

}  // namespace pelvorn
