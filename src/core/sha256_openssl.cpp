/*
 * Backs Sha256 with an OpenSSL EVP context, created and initialised for SHA-256 when the Context
 * is built. If either step fails, ok stays false and update and hex fail at once. The context is
 * freed when the Sha256 is destroyed.
 */
#include "core/sha256.h"

#include <openssl/evp.h>

#include "core/text.h"

namespace fh {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;

bool Sha256::ready() const { return ctx_->ok; }

Status Sha256::update(std::string_view data) {
    if (!ctx_->ok) return fail("sha256: digest unavailable");
    if (EVP_DigestUpdate(ctx_->md, data.data(), data.size()) != 1) return fail("sha256: digest update failed");
    return {};
}

Result<std::string> Sha256::hex() {
    if (!ctx_->ok) return fail("sha256: digest unavailable");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_->md, digest, &length) != 1) return fail("sha256: digest failed");
    return hexLower(digest, length);
}

}  // namespace fh
