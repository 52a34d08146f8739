// SHA-256 (FIPS 180-4) from the platform's implementation: BCrypt on Windows, OpenSSL natively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace pelvorn {

using Sha256Digest = std::array<uint8_t, 32>;

// Streaming digest: update() any number of times, then finish() once. Both libraries fail only
// when memory runs out, which ends the process like every other allocation failure.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelvorn
