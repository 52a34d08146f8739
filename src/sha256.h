// SHA-256 (FIPS 180-4) from the platform's implementation: BCrypt on Windows, OpenSSL natively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace pelvorn {

using Sha256Digest = std::array<uint8_t, 32>;

// Streaming digest: update() any number of times, then finish() once. The platform's provider
// fails only when it cannot run at all (no memory); a failure anywhere makes finish() give none.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::optional<Sha256Digest> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelvorn
