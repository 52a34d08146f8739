// Replays saved fuzz inputs without libFuzzer: each argument is a file or a folder of files, each
// file is handed to the target once. A broken promise aborts, as it does under the fuzzer.
// "--required FOLDER" names a seed folder that must exist (the test suites): a missing one fails.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    const bool required = std::string(argv[i]) == "--required" && i + 1 < argc;
    if (required) ++i;
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (required && !fs::is_directory(arg, ec)) {
      std::fprintf(stderr, "seed folder missing: %s (see README, Test data)\n", arg.c_str());
      ++missing;
    } else if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    }
    // The target's own seed and regression folders may be absent: git keeps no empty folder.
  }
  if (missing) return 1;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
