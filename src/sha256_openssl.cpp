// SHA-256 of the native build through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "sha256.h"

namespace pelvorn {

// failed is sticky: once set, update does nothing and finish gives nullopt.
struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  impl_->failed =
      impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(std::string_view bytes) {
  // Empty input is skipped without a call.
  if (impl_->failed || bytes.empty()) return;
  impl_->failed = EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1;
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest out{};
  unsigned int n = 0;
  // A digest whose length is not 32 bytes counts as a failure too.
  if (impl_->failed || EVP_DigestFinal_ex(impl_->ctx, out.data(), &n) != 1 || n != out.size())
    return std::nullopt;
  return out;
}

}  // namespace pelvorn
