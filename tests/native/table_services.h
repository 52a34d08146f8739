// The Windows services over the Windows-call table, for tests that fake the table itself.
#pragma once

#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

namespace pelvorn::testing {

inline win::WindowsStateFolder& table_folder() {
  static win::WindowsStateFolder folder;
  return folder;
}
inline win::WindowsSpooler& table_spooler() {
  static win::WindowsSpooler spooler;
  return spooler;
}

}  // namespace pelvorn::testing
