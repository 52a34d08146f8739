#include "state_files.h"

#include <optional>

#include "common/json_writer.h"
#include "common/read_file.h"
#include "common/state_layout.h"
#include "common/utf.h"
#include "byte_stream.h"
#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

bool is_not_found(const IoError& e) {
  return e.kind == IoError::Kind::Os && is_not_found_code(e.os_code);
}

IoStatus make_dir(const std::u16string& dir) {
  win::WinApi& api = win::win_api();
  if (!api.CreateDirectoryW(dir.c_str())) return fail(IoError::os(api.GetLastError()));
  return ok_unit;
}

bool is_dir(const std::u16string& path) {
  win::WinApi& api = win::win_api();
  win::UniqueFileHandle h(api.CreateFileW(path.c_str(), 0, win::FILE_SHARE_ALL_, win::OPEN_EXISTING_,
                                          win::FILE_FLAG_BACKUP_SEMANTICS_));
  if (!h.valid()) return false;
  uint32_t attributes = 0, tag = 0;
  if (!api.GetFileAttributeTag(h.get(), &attributes, &tag)) return false;
  return (attributes & win::FILE_ATTRIBUTE_DIRECTORY_) != 0;
}

}  // namespace

IoStatus create_dir_all(const std::u16string& dir) {
  if (dir.empty()) return ok_unit;
  IoStatus first = make_dir(dir);
  if (first.ok()) return ok_unit;
  if (!is_not_found(first.error())) {
    if (is_dir(dir)) return ok_unit;
    return first;
  }
  std::optional<SplitPath> up = split_path(dir);
  if (!up) return fail(IoError::words(IoError::Kind::Other, "failed to create whole tree"));
  PELVORN_TRY(create_dir_all(up->parent));
  IoStatus again = make_dir(dir);
  if (again.ok() || is_dir(dir)) return ok_unit;
  return again;
}

IoStatus write_file_atomically(const std::u16string& path, std::string_view content) {
  std::optional<SplitPath> split = split_path(path);
  if (!split) return fail(IoError::words(IoError::Kind::InvalidInput, "path has no parent"));
  PELVORN_TRY(create_dir_all(split->parent));

  win::WinApi& api = win::win_api();
  // The name goes through UTF-8 so that an unpaired surrogate in it becomes U+FFFD.
  std::string temp_name = ".";
  temp_name += to_utf8(split->name);
  temp_name += '.';
  temp_name += std::to_string(api.GetCurrentProcessId());
  temp_name += ".tmp";
  std::u16string temp_wide = to_wide_nul(temp_name);
  temp_wide.pop_back();
  std::u16string temp = join_path(split->parent, temp_wide);

  win::UniqueFileHandle h(api.CreateFileW(temp.c_str(), win::GENERIC_WRITE_, win::FILE_SHARE_ALL_,
                                          win::CREATE_ALWAYS_, 0));
  if (!h.valid()) return fail(IoError::os(api.GetLastError()));
  HandleSink sink(h.get());
  PELVORN_TRY(write_all(sink, content));
  PELVORN_TRY(sink.flush());
  // Renamed while still open: the handle shares delete access, so the move is allowed. A reader
  // that holds the target open only for a moment can still make the move fail with access
  // denied (Wine refuses it while any handle is open on the target, whatever its sharing), and a
  // failed ledger save is reported for a label that may have printed: retry that case briefly.
  for (uint32_t attempt = 1;; ++attempt) {
    if (api.MoveFileExW(temp.c_str(), path.c_str(),
                        win::MOVEFILE_REPLACE_EXISTING_ | win::MOVEFILE_WRITE_THROUGH_)) {
      return ok_unit;
    }
    uint32_t error = api.GetLastError();
    if (error != win::ERROR_ACCESS_DENIED_ || attempt == RENAME_ATTEMPTS) {
      return fail(IoError::os(error));
    }
    api.Sleep(RENAME_RETRY_DELAY_MS);
  }
}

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

void write_activity_file(const std::u16string& state_dir, uint64_t last_contact_ms) {
  // Contact is recorded on a best-effort basis: a failure here must not change the answer.
  (void)write_file_atomically(join_path(state_dir, layout::ACTIVITY_FILE),
                              activity_text(last_contact_ms));
}

}  // namespace pelvorn
