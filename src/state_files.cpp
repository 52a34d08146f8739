#include "state_files.h"

#include "common/json_writer.h"
#include "common/state_layout.h"

namespace pelvorn {

std::string activity_text(uint64_t last_contact_ms) {
  std::string out;
  json::PrettyWriter w(out);
  w.begin_object();
  w.key("schema");
  w.value(uint64_t{layout::ACTIVITY_SCHEMA});
  w.key("version");
  w.value(layout::HOST_VERSION);
  w.key("protocol");
  w.value(uint64_t{layout::PROTOCOL_VERSION});
  w.key("last_contact_ms");
  w.value(last_contact_ms);
  w.end_object();
  return out;
}

void write_activity_file(StateFolder& folder, const std::u16string& state_dir,
                         uint64_t last_contact_ms) {
  // Contact is recorded on a best-effort basis: a failure here must not change the answer.
  (void)folder.write_file_atomically(join_path(state_dir, layout::ACTIVITY_FILE),
                                     activity_text(last_contact_ms));
}

}  // namespace pelvorn
