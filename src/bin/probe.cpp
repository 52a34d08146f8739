/*
 * Takes one look at the machine for the status window: whether the host executable is a regular
 * file, whether the manifest exists and a browser's native-messaging key names it, which printer
 * queues the spooler reports, and the recent jobs and last contact kept in the state folder.
 * probe_status calls the other functions and fills one StatusSnapshot. Each check turns its
 * failures into false, an empty list or an error line rather than failing. A registered path and
 * the manifest path are compared only after normalize_registered_path has brought both to one
 * form.
 */
#include "bin/probe.h"

#include <algorithm>
#include <string>
#include <variant>

#include "bin/history.h"
#include "bin/unicode_lower.h"
#include "common/os_error.h"
#include "common/utf.h"
#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn::status {
namespace {

// RRF_RT_REG_SZ alone: Windows and Wine refuse RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND with
// ERROR_INVALID_PARAMETER, and RRF_RT_REG_SZ already returns REG_EXPAND_SZ values expanded.
constexpr uint32_t REGISTERED_PATH_FLAGS = win::RRF_RT_REG_SZ_;

// Symbolic links and junctions carry reparse tags with this bit set.
constexpr uint32_t NAME_SURROGATE_TAG_BIT = 0x20000000u;

struct Metadata {
  uint32_t attributes = 0;
  uint32_t reparse_tag = 0;
};

// The file-system metadata of the path, or the Windows error of the attempt.
std::variant<Metadata, uint32_t> query_metadata(const std::u16string& path, uint32_t extra_flags) {
  using namespace win;
  WinApi& api = win_api();
  // No access rights needed for the attributes; backup semantics so directories open too.
  UniqueKernelHandle h(api.CreateFileW(path.c_str(), 0, FILE_SHARE_ALL_, OPEN_EXISTING_,
                                       FILE_FLAG_BACKUP_SEMANTICS_ | extra_flags));
  if (!h.valid()) return api.GetLastError();
  Metadata m;
  // The error is read before the handle closes.
  if (!api.GetFileAttributeTag(h.get(), &m.attributes, &m.reparse_tag)) return api.GetLastError();
  return m;
}

// Both must hold: a reparse point whose tag lacks the bit is not a link or junction, and it counts
// as a plain file or directory.
bool is_name_surrogate(const Metadata& m) {
  return (m.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_) != 0 &&
         (m.reparse_tag & NAME_SURROGATE_TAG_BIT) != 0;
}

const char QUEUE_ERROR_PREFIX[] = "Operating-system printer queues could not be read: ";

}  // namespace

// The first query follows reparse points, so its attributes are those of what the path resolves
// to. Only ERROR_CANT_ACCESS_FILE leads to a second query on the reparse point itself.
bool is_regular_file(const std::u16string& path) {
  auto meta = query_metadata(path, 0);
  if (auto* error = std::get_if<uint32_t>(&meta); error && *error == win::ERROR_CANT_ACCESS_FILE_) {
    // A reparse point that cannot be followed: its own metadata counts, unless it is a link.
    meta = query_metadata(path, win::FILE_FLAG_OPEN_REPARSE_POINT_);
    if (auto* m = std::get_if<Metadata>(&meta); m && is_name_surrogate(*m)) return false;
  }
  auto* m = std::get_if<Metadata>(&meta);
  // Any other error, or a failed second query, leaves no Metadata and gives false.
  return m && (m->attributes & win::FILE_ATTRIBUTE_DIRECTORY_) == 0 && !is_name_surrogate(*m);
}

// Only the ends are trimmed, and quotes inside stay. For example, "\"C:/Data/App.JSON\"" becomes
// c:\data\app.json.
std::string normalize_registered_path(std::string_view text) {
  auto trimmed = [](char c) { return c == '"' || c == '\0'; };
  size_t begin = 0, end = text.size();
  while (begin < end && trimmed(text[begin])) ++begin;
  while (end > begin && trimmed(text[end - 1])) --end;
  std::string path(text.substr(begin, end - begin));
  std::replace(path.begin(), path.end(), '/', '\\');
  return unicode_to_lower(path);
}

// The manifest path is normalized once, and each key's default value is compared with it in
// NATIVE_MESSAGING_KEYS order until one matches.
bool check_browser_registration(const std::u16string& manifest_path) {
  win::WinApi& api = win::win_api();
  std::string target = normalize_registered_path(to_utf8(manifest_path));
  for (const char* key : NATIVE_MESSAGING_KEYS) {
    std::u16string subkey = to_wide_nul(key);
    // The first call only asks for the size in bytes. A missing key, or a value shorter than one
    // UTF-16 unit, skips to the next key.
    uint32_t size = 0;
    if (api.RegGetValueW(subkey.c_str(), nullptr, REGISTERED_PATH_FLAGS, nullptr, &size) != 0 ||
        size < 2)
      continue;
    // Bytes are rounded up to whole char16_t units, so a size of 9 gives 5 units.
    std::u16string value((size + 1) / 2, u'\0');
    uint32_t filled = size;
    // A failing second read, such as one whose value no longer fits the buffer, skips the key.
    if (api.RegGetValueW(subkey.c_str(), nullptr, REGISTERED_PATH_FLAGS, value.data(), &filled) !=
        0)
      continue;
    // The value ends at its first NUL, because the buffer was sized in bytes. Without a NUL, find
    // gives npos and the full size is kept.
    value.resize(std::min(value.find(u'\0'), value.size()));
    if (normalize_registered_path(to_utf8(value)) == target) return true;
  }
  return false;
}

QueueNames list_queue_names(PrintSpooler& spooler) {
  Result<QueueRecords, uint32_t> records = spooler.queue_records();
  // A failed read gives no names and one error line carrying the system's text for the error code.
  if (!records) return {{}, QUEUE_ERROR_PREFIX + os_error_text(records.error())};
  QueueNames result;
  for (const char16_t* name : records->names()) {
    // Null entries are skipped, and so are names that are empty after conversion.
    if (name == nullptr) continue;
    std::string text = to_utf8(std::u16string_view(name));
    if (!text.empty()) result.names.push_back(std::move(text));
  }
  // Sorting comes before unique, which removes only adjacent duplicates: {"B", "A", "B"} becomes
  // {"A", "B"}.
  std::sort(result.names.begin(), result.names.end());
  result.names.erase(std::unique(result.names.begin(), result.names.end()), result.names.end());
  return result;
}

StatusSnapshot probe_status(StateFolder& files, PrintSpooler& spooler) {
  StatusSnapshot s;

  // The folder is looked up anew for each use. host_path is set even when the lookup fails, by
  // joining onto an empty folder, so the diagnostics always have a path to show.
  std::optional<std::u16string> folder = local_app_data_dir();
  s.host_path = join_relative(folder.value_or(std::u16string()), HOST_EXE_RELATIVE);
  s.host_installed = is_regular_file(s.host_path);

  if (std::optional<std::u16string> again = local_app_data_dir()) {
    std::u16string manifest = join_relative(*again, MANIFEST_RELATIVE);
    // The registry is consulted only when the manifest file exists.
    s.browser_registered = is_regular_file(manifest) && check_browser_registration(manifest);
  }

  std::optional<std::u16string> state_dir;
  if (std::optional<std::u16string> third = local_app_data_dir())
    state_dir = join_relative(*third, layout::STATE_DIR_NAME);

  // The queues are listed whether or not any folder was found.
  QueueNames queues = list_queue_names(spooler);
  s.queue_names = std::move(queues.names);

  std::optional<std::string> ledger_error;
  // Jobs, and the last contact below, are read only when the state folder's path could be made.
  if (state_dir) {
    RecentJobs recent = read_recent_jobs(files, *state_dir);
    s.recent_jobs = std::move(recent.jobs);
    ledger_error = std::move(recent.error);
  }

  // When both fail, the queue line comes first and a line feed separates the two.
  if (queues.error && ledger_error) {
    s.error_text = *queues.error + "\n" + *ledger_error;
  } else if (queues.error) {
    s.error_text = std::move(queues.error);
  } else if (ledger_error) {
    s.error_text = std::move(ledger_error);
  }

  if (state_dir) s.last_contact_ms = read_last_contact(files, *state_dir);
  return s;
}

}  // namespace pelvorn::status
