// SHA-256 of the Windows build through the platform's CNG (BCrypt) provider. Hashing is not a
// call that tests fake, so it stays outside the Windows-call table.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "sha256.h"

namespace pelvorn {
namespace {

[[noreturn]] void digest_failed() {
  std::fputs("pelvorn: SHA-256 digest failed\n", stderr);
  std::abort();
}

bool ok(NTSTATUS s) { return s >= 0; }

}  // namespace

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!ok(BCryptOpenAlgorithmProvider(&impl_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    digest_failed();
  // A null hash object lets the provider allocate and own it.
  if (!ok(BCryptCreateHash(impl_->alg, &impl_->hash, nullptr, 0, nullptr, 0, 0))) digest_failed();
}

Sha256::~Sha256() {
  if (impl_->hash != nullptr) BCryptDestroyHash(impl_->hash);
  if (impl_->alg != nullptr) BCryptCloseAlgorithmProvider(impl_->alg, 0);
}

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes a 32-bit length.
  while (!bytes.empty()) {
    ULONG n = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
    auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!ok(BCryptHashData(impl_->hash, p, n, 0))) digest_failed();
    bytes.remove_prefix(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  if (!ok(BCryptFinishHash(impl_->hash, out.data(), static_cast<ULONG>(out.size()), 0)))
    digest_failed();
  return out;
}

}  // namespace pelvorn
