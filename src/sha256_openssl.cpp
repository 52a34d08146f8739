// SHA-256 of the native build through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "sha256.h"

namespace pelvorn {
namespace {

[[noreturn]] void digest_failed() {
  std::fputs("pelvorn: SHA-256 digest failed\n", stderr);
  std::abort();
}

}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
    digest_failed();
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(std::string_view bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) digest_failed();
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &n) != 1 || n != out.size()) digest_failed();
  return out;
}

}  // namespace pelvorn
