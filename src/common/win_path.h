// Windows paths as texts: their root, their parent and last name, and joining a name on. Pure
// functions of the text, shared by both programs; nothing here asks the file system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelvorn {

// Length of the part that no parent lies above: "\\?\X:\", "\\?\UNC\server\share\",
// "\\server\share\", "X:\", "X:", "\" or nothing for a relative path.
size_t root_length(std::u16string_view p);

struct SplitPath {
  std::u16string parent;  // empty for a bare relative name
  std::u16string name;    // the final component
};

// The parent folder and final name of a path, or nullopt for a bare root or drive.
std::optional<SplitPath> split_path(std::u16string_view p);

// The host's joining: "{dir}\{name}" with one separator; a drive alone ("C:") takes no separator,
// as it names that drive's current folder.
std::u16string join_path(const std::u16string& dir, std::u16string_view name);

// The status app's joining: the relative text alone for an empty folder; otherwise one backslash
// between the two unless the folder already ends in a backslash or a slash.
std::u16string join_relative(std::u16string_view folder, std::u16string_view relative);

}  // namespace pelvorn
