#include "common/known_folder.h"

#include <algorithm>

#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn {

std::optional<std::u16string> local_app_data_dir() {
  win::WinApi& api = win::win_api();
  char16_t* path = nullptr;
  int32_t hr = api.SHGetKnownFolderPath_LocalAppData(&path);
  // The platform's text is freed whatever the answer, a failed one included.
  win::UniqueCoTaskMem text(path);
  if (hr != win::S_OK_ || path == nullptr) return std::nullopt;
  // Copied unit for unit.
  return std::u16string(path, static_cast<size_t>(std::max(api.lstrlenW(path), 0)));
}

}  // namespace pelvorn
