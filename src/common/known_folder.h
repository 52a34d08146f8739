// The user's local application-data folder, where both programs find the host's state folder.
#pragma once

#include <optional>
#include <string>

namespace pelvorn {

// FOLDERID_LocalAppData as the platform returned it (an unpaired surrogate survives, so the path
// names the same folder); asked anew on every call; nullopt when the platform gives none.
std::optional<std::u16string> local_app_data_dir();

}  // namespace pelvorn
