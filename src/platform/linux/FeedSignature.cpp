/*
 * Verifies update-feed items with Ed25519 through OpenSSL's EVP interface. signedBytes lays out
 * the exact bytes an item's signature must cover, verify checks a signature over them against a
 * raw public key, and builtInPublicKey supplies the embedded key. Keys and contexts are held by
 * unique_ptr with deleters, so each early return frees them.
 */
#include "platform/linux/FeedSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// This is a raw 32-byte public key, the only form verify accepts.
constexpr unsigned char kReleasePublicKey[32] = {
    0xd4, 0x4f, 0x21, 0xee, 0xda, 0x41, 0xba, 0xae, 0xb2, 0xf6, 0xac, 0x70, 0xac, 0x8f, 0x4a, 0xde,
    0x74, 0x28, 0x4b, 0xb0, 0xa1, 0xed, 0xda, 0x7d, 0x2f, 0x3a, 0x99, 0x74, 0x67, 0xe6, 0x90, 0xc8,
};

}

namespace FeedSignature {

// For version "1.2.0", channel "beta" and link L, the bytes are the tag line, "1.2.0", "beta" and
// L, separated by newlines. An empty channel still leaves its empty line.
QByteArray signedBytes(const QString& version, const QString& channel, const QString& releaseNotesLink)
{
    // Newlines cannot occur in a version or channel, so the fields cannot be shifted across.
    return QByteArrayLiteral("quillot-update-item\n") + version.toUtf8() + '\n' + channel.toUtf8() + '\n'
        + releaseNotesLink.toUtf8();
}

bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // An Ed25519 public key is 32 bytes and a signature 64, so any other size cannot verify.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 is one-shot: the digest argument is null, and the whole message goes to
    // EVP_DigestVerify in a single call rather than through update calls.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of exactly 1 is a valid signature; 0 and negative error values both give
    // false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size()))
        == 1;
}

QByteArray builtInPublicKey()
{
    return QByteArray(reinterpret_cast<const char*>(kReleasePublicKey), sizeof kReleasePublicKey);
}

}
