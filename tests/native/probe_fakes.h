// What the status probe asks besides the two services: the known folder, the install layout's
// file metadata, the registry and the error texts, faked at the Windows-call table for one test's
// scope. The state files and the queues come from the one fake of each service.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "win32/win_api.h"
#include "fake_spooler.h"
#include "fake_state_folder.h"

namespace pelvorn::status::testing {

// A file-system entry as its metadata query sees it.
struct FakeFile {
  uint32_t attributes = 0x80;  // FILE_ATTRIBUTE_NORMAL
  uint32_t reparse_tag = 0;
  uint32_t open_error = 0;            // CreateFileW fails with this when nonzero
  uint32_t open_error_following = 0;  // ... only when reparse points are followed
};

struct OpenCall {
  std::u16string path;
  uint32_t access, share, disposition, flags;
};

struct RegistryCall {
  std::string subkey;
  uint32_t flags;
  bool with_buffer;
};

// Registry values by subkey: the default value's bytes (UTF-16 units, as stored) and its type.
struct FakeValue {
  std::u16string units;  // the stored units, terminator included when the writer added one
  bool expandable = false;
};

struct FakeSystem {
  std::optional<std::u16string> local_app_data;  // absent: the known-folder lookup fails
  std::map<std::u16string, FakeFile> files;
  std::map<std::string, FakeValue> registry;
  std::map<std::string, std::u16string> environment;  // for expandable values
  uint32_t format_message_calls = 0;

  std::vector<OpenCall> opens;
  std::vector<RegistryCall> registry_calls;
  int open_handles = 0;
  int known_folder_calls = 0;
  int freed_known_folder = 0;
  uint32_t last_error = 0;
};

inline FakeSystem*& fake() {
  static FakeSystem* current = nullptr;
  return current;
}

// A handle is an index into this list of the entries opened.
inline std::vector<const FakeFile*>& open_files() {
  static std::vector<const FakeFile*> files;
  return files;
}

inline std::u16string strip_nul(const char16_t* s) { return s ? std::u16string(s) : u""; }

// Installs the fakes into the call table for the lifetime of this object.
class FakeWindows {
 public:
  explicit FakeWindows(FakeSystem& system) {
    fake() = &system;
    open_files().clear();
    win::WinApi& t = guard_.api();
    t.GetLastError = [] { return fake()->last_error; };
    t.SHGetKnownFolderPath_LocalAppData = [](char16_t** out) -> int32_t {
      FakeSystem& f = *fake();
      ++f.known_folder_calls;
      if (!f.local_app_data) {
        *out = nullptr;
        return static_cast<int32_t>(0x80070002u);
      }
      auto* copy = new char16_t[f.local_app_data->size() + 1];
      std::memcpy(copy, f.local_app_data->c_str(), (f.local_app_data->size() + 1) * 2);
      *out = copy;
      return 0;
    };
    t.CoTaskMemFree = [](void* p) {
      if (p) ++fake()->freed_known_folder;
      delete[] static_cast<char16_t*>(p);
    };
    t.FormatMessageW = [](uint32_t, void*, uint32_t id, uint32_t, char16_t* buf,
                          uint32_t size) -> uint32_t {
      ++fake()->format_message_calls;
      std::u16string text = u"Fake message " + to_wide_nul(std::to_string(id));
      text.pop_back();
      text += u"\r\n";
      if (text.size() + 1 > size) return 0;
      std::memcpy(buf, text.c_str(), (text.size() + 1) * 2);
      return static_cast<uint32_t>(text.size());
    };
    t.CreateFileW = [](const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                       uint32_t flags) -> win::Handle {
      FakeSystem& f = *fake();
      std::u16string p = strip_nul(path);
      f.opens.push_back({p, access, share, disposition, flags});
      auto it = f.files.find(p);
      if (it == f.files.end()) {
        f.last_error = win::ERROR_FILE_NOT_FOUND_;
        return win::INVALID_HANDLE;
      }
      const FakeFile& file = it->second;
      bool following = (flags & win::FILE_FLAG_OPEN_REPARSE_POINT_) == 0;
      uint32_t error =
          file.open_error ? file.open_error : (following ? file.open_error_following : 0);
      // Without backup semantics a directory cannot be opened.
      if (!error && (file.attributes & win::FILE_ATTRIBUTE_DIRECTORY_) &&
          !(flags & win::FILE_FLAG_BACKUP_SEMANTICS_))
        error = win::ERROR_ACCESS_DENIED_;
      if (error) {
        f.last_error = error;
        return win::INVALID_HANDLE;
      }
      open_files().push_back(&file);
      ++f.open_handles;
      return reinterpret_cast<win::Handle>(open_files().size());
    };
    t.CloseHandle = [](win::Handle) -> int32_t {
      --fake()->open_handles;
      return 1;
    };
    t.GetFileAttributeTag = [](win::Handle h, uint32_t* attributes, uint32_t* tag) -> int32_t {
      *attributes = file_of(h)->attributes;
      *tag = file_of(h)->reparse_tag;
      return 1;
    };
    t.RegGetValueW = [](const char16_t* subkey, const char16_t* value, uint32_t flags, void* data,
                        uint32_t* size) -> int32_t {
      FakeSystem& f = *fake();
      std::string key = to_utf8(strip_nul(subkey));
      f.registry_calls.push_back({key, flags, data != nullptr});
      if (value != nullptr) return win::ERROR_FILE_NOT_FOUND_;
      // What Windows does with these flags: EXPAND_SZ without NOEXPAND is refused outright.
      if (flags & win::RRF_RT_REG_EXPAND_SZ_) return win::ERROR_INVALID_PARAMETER_;
      auto it = f.registry.find(key);
      if (it == f.registry.end()) return win::ERROR_FILE_NOT_FOUND_;
      std::u16string units = it->second.units;
      if (it->second.expandable) units = expand(units, f.environment);
      if (units.empty() || units.back() != u'\0') units += u'\0';
      uint32_t needed = static_cast<uint32_t>(units.size() * 2);
      if (data == nullptr) {
        *size = needed;
        return 0;
      }
      if (*size < needed) {
        *size = needed;
        return 234;  // ERROR_MORE_DATA
      }
      std::memcpy(data, units.data(), needed);
      *size = needed;
      return 0;
    };
    t.GetSystemTimePreciseAsFileTime = [](uint64_t* ft) { *ft = 0; };
  }
  ~FakeWindows() { fake() = nullptr; }

 private:
  static const FakeFile* file_of(win::Handle h) {
    return open_files()[reinterpret_cast<size_t>(h) - 1];
  }
  static std::u16string expand(const std::u16string& s,
                               const std::map<std::string, std::u16string>& env) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
      size_t end = s[i] == u'%' ? s.find(u'%', i + 1) : std::u16string::npos;
      if (end == std::u16string::npos) {
        out += s[i];
        continue;
      }
      auto it = env.find(to_utf8(s.substr(i + 1, end - i - 1)));
      if (it == env.end()) {
        out += s.substr(i, end - i + 1);
      } else {
        out += it->second;
      }
      i = end;
    }
    return out;
  }
  win::ScopedWinApi guard_;
};

// The probe's two services, one fake each.
struct FakeServices {
  pelvorn::testing::FakeStateFolder files;
  pelvorn::testing::FakeSpooler spooler;
};

inline std::u16string u16(std::string_view utf8) {
  std::u16string w = to_wide_nul(utf8);
  w.pop_back();
  return w;
}

}  // namespace pelvorn::status::testing
