// SHA-256 of the Windows build through the platform's CNG (BCrypt) provider, reached through the
// Windows-call table like every other call, so that a test can make one step fail.
#include <algorithm>
#include <cstdint>

#include "sha256.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

bool ok(int32_t status) { return status >= 0; }  // an NTSTATUS

}  // namespace

struct Sha256::Impl {
  void* alg = nullptr;
  void* hash = nullptr;
  bool failed = false;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  win::WinApi& api = win::win_api();
  impl_->failed =
      !ok(api.BCryptOpenSha256(&impl_->alg)) || !ok(api.BCryptCreateHash(impl_->alg, &impl_->hash));
}

Sha256::~Sha256() {
  win::WinApi& api = win::win_api();
  if (impl_->hash != nullptr) api.BCryptDestroyHash(impl_->hash);
  if (impl_->alg != nullptr) api.BCryptCloseAlgorithmProvider(impl_->alg);
}

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes a 32-bit length.
  while (!impl_->failed && !bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 0xFFFFFFFFu);
    impl_->failed = !ok(win::win_api().BCryptHashData(
        impl_->hash, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(n)));
    bytes.remove_prefix(n);
  }
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest out{};
  if (impl_->failed || !ok(win::win_api().BCryptFinishHash(impl_->hash, out.data(),
                                                           static_cast<uint32_t>(out.size()))))
    return std::nullopt;
  return out;
}

}  // namespace pelvorn
