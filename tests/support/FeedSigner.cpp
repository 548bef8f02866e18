/*
 * Generates one Ed25519 key pair per object with OpenSSL and uses it for raw public keys,
 * signatures and signed feed items. Every other method depends on the key made in the constructor.
 * If key generation failed, m_key stays empty, publicKey and sign return empty arrays, and item
 * carries an empty signature. item signs the bytes FeedSignature::signedBytes builds from the same
 * three fields, so a verifier that calls that function sees the same input.
 */
#include "support/FeedSigner.h"

#include "platform/linux/FeedSignature.h"

#include <openssl/evp.h>

namespace {
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}

void FeedSigner::Deleter::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

FeedSigner::FeedSigner()
{
    // The unique_ptr frees the keygen context on every path, including a failed init or keygen.
    std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1 && EVP_PKEY_keygen(context.get(), &key) == 1)
        m_key.reset(key);
}

FeedSigner::~FeedSigner() = default;

QByteArray FeedSigner::publicKey() const
{
    // An Ed25519 public key is 32 bytes. length goes in as the buffer size and comes back as the
    // count OpenSSL wrote, and left trims to that count.
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
        return {};
    return raw.left(qsizetype(length));
}

QByteArray FeedSigner::sign(const QByteArray& message) const
{
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 is signed in one pass with EVP_DigestSign and no digest, because the scheme hashes
    // internally. Its signatures are 64 bytes.
    if (!m_key || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            != 1)
        return {};
    return signature.left(qsizetype(length));
}

QJsonObject FeedSigner::item(const QString& version, const QString& channel, const QString& releaseNotesLink) const
{
    QJsonObject item {{QStringLiteral("version"), version},
                      {QStringLiteral("releaseNotesLink"), releaseNotesLink},
                      {QStringLiteral("signature"),
                       QString::fromLatin1(sign(FeedSignature::signedBytes(version, channel, releaseNotesLink)).toBase64())}};
    // The channel key is left out when the channel is empty, but the signed bytes are still built
    // from the channel as given.
    if (!channel.isEmpty())
        item.insert(QStringLiteral("channel"), channel);
    return item;
}
