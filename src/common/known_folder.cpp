#include "common/known_folder.h"

#include <algorithm>

#include "win32/win_api.h"

namespace pelvorn {

std::optional<std::u16string> local_app_data_dir() {
  win::WinApi& api = win::win_api();
  char16_t* path = nullptr;
  int32_t hr = api.SHGetKnownFolderPath_LocalAppData(&path);
  if (hr != win::S_OK_ || path == nullptr) {
    api.CoTaskMemFree(path);
    return std::nullopt;
  }
  // Copied unit for unit.
  std::u16string dir(path, static_cast<size_t>(std::max(api.lstrlenW(path), 0)));
  api.CoTaskMemFree(path);
  return dir;
}

}  // namespace pelvorn
