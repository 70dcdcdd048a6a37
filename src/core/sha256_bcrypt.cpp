/*
 * Backs Sha256 with Windows CNG: one algorithm provider, opened lazily and shared by every digest,
 * and one hash object per Sha256. If either cannot be opened, ok stays false and every update or
 * hex call fails. hex finishes the hash and clears ok, so the object cannot be fed or finished
 * again.
 */
#include "core/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include "core/text.h"

namespace fh {

namespace {

// The SHA-256 provider, opened once for the life of the program.
BCRYPT_ALG_HANDLE provider() {
    static BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? h : nullptr;
    }();
    return handle;
}

}  // namespace

struct Sha256::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = provider() && BCryptCreateHash(provider(), &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    ~Context() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;

bool Sha256::ready() const { return ctx_->ok; }

Status Sha256::update(std::string_view data) {
    if (!ctx_->ok) return fail("sha256: digest unavailable");
    while (!data.empty()) {
        // BCryptHashData takes a ULONG length, so large inputs go in slices of at most 2^30 bytes.
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size(), 1u << 30));
        if (BCryptHashData(ctx_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), chunk, 0) < 0)
            return fail("sha256: digest update failed");
        data.remove_prefix(chunk);
    }
    return {};
}

Result<std::string> Sha256::hex() {
    if (!ctx_->ok) return fail("sha256: digest unavailable");
    unsigned char digest[32];
    if (BCryptFinishHash(ctx_->hash, digest, sizeof digest, 0) < 0) return fail("sha256: digest failed");
    ctx_->ok = false;
    return hexLower(digest, sizeof digest);
}

}  // namespace fh
