/*
 * Classifies Windows error codes: the five file, path, drive and network-name codes mean not
 * found, and every other code does not.
 */
#include "common/state_folder.h"

#include "win32/win_api.h"

namespace pelvorn {

bool is_not_found_code(uint32_t os_code) {
  using namespace win;
  switch (os_code) {
    case ERROR_FILE_NOT_FOUND_:
    case ERROR_PATH_NOT_FOUND_:
    case ERROR_INVALID_DRIVE_:
    case ERROR_BAD_NETPATH_:
    case ERROR_BAD_NET_NAME_: return true;
    default: return false;
  }
}

}  // namespace pelvorn
