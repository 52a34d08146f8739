// The floor of a new host's first answer under Wine: a console program that reads one native
// message from standard input and writes one fixed answer frame, nothing else. Linked like the
// host (-static) but with no library of the project and no DLL beyond what the C runtime needs.
// Each argument names a DLL that is loaded (LoadLibraryW) before the message is read: the
// difference is what that DLL alone adds to a start. The argument "known-folder" instead asks for
// FOLDERID_LocalAppData as the host does at every start (SHGetKnownFolderPath, CoTaskMemFree),
// with both DLLs loaded at run time. Run by bench/wine_first_answer.py.
//
//     win_bare_answer.exe [DLL | known-folder]...
#include <windows.h>

namespace {

using KnownFolderPath = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using TaskMemFree = void(WINAPI*)(void*);

bool ask_known_folder() {
  // FOLDERID_LocalAppData, written out so that nothing but kernel32 is linked.
  static const GUID local_app_data = {
      0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
  HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  HMODULE ole32 = LoadLibraryW(L"ole32.dll");
  if (!shell32 || !ole32) return false;
  auto get_path = reinterpret_cast<KnownFolderPath>(
      reinterpret_cast<void*>(GetProcAddress(shell32, "SHGetKnownFolderPath")));
  auto free_path = reinterpret_cast<TaskMemFree>(
      reinterpret_cast<void*>(GetProcAddress(ole32, "CoTaskMemFree")));
  if (!get_path || !free_path) return false;
  PWSTR path = nullptr;
  const HRESULT hr = get_path(local_app_data, 0, nullptr, &path);
  free_path(path);
  return hr == S_OK;
}

bool read_exact(HANDLE in, char* buffer, DWORD n) {
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(in, buffer, n, &got, nullptr) || got == 0) return false;
    buffer += got;
    n -= got;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpA(argv[i], "known-folder") == 0) {
      if (!ask_known_folder()) return 2;
      continue;
    }
    wchar_t name[MAX_PATH];
    if (!MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, name, MAX_PATH) || !LoadLibraryW(name))
      return 2;
  }
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char length[4];
  if (!read_exact(in, length, 4)) return 1;
  DWORD n = 0;
  for (int k = 3; k >= 0; --k) n = n << 8 | static_cast<unsigned char>(length[k]);
  char body[4096];
  while (n > 0) {
    DWORD part = n < sizeof body ? n : sizeof body;
    if (!read_exact(in, body, part)) return 1;
    n -= part;
  }
  static const char answer[] = "{\"ok\":true,\"request_id\":\"r-0\",\"result\":{\"protocol\":1}}";
  constexpr DWORD size = sizeof answer - 1;
  char frame[4 + size];
  for (int k = 0; k < 4; ++k) frame[k] = static_cast<char>(size >> (8 * k));
  CopyMemory(frame + 4, answer, size);
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), frame, sizeof frame, &written, nullptr) &&
                 written == sizeof frame
             ? 0
             : 1;
}
