// The outside conformance suites the tests read in place. The PNG suite comes with Debian's libspng
// source package, which the build fetches; the JSON parsing suite lies beside the repository (see
// the README's test data). A missing suite is a failure that names its folder, never a pass.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace pelvorn::testing {

inline std::filesystem::path png_suite_dir() { return PELVORN_PNG_SUITE_DIR; }
inline std::filesystem::path json_suite_dir() { return PELVORN_JSON_SUITE_DIR; }

// True when the folder is there; otherwise records one failure that names it.
inline bool suite_is_present(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  ADD_FAILURE() << "test suite folder missing: " << dir.string() << " (see README, Test data)";
  return false;
}

}  // namespace pelvorn::testing
