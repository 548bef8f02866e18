#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

struct evp_pkey_st;

// A fresh Ed25519 key pair for tests of signed update feeds.
class FeedSigner {
public:
    FeedSigner();
    ~FeedSigner();

    QByteArray publicKey() const;   // raw 32 bytes
    QByteArray sign(const QByteArray& message) const;
    // One feed item, signed over its fields.
    QJsonObject item(const QString& version, const QString& channel, const QString& releaseNotesLink) const;

private:
    struct Deleter {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, Deleter> m_key;
};
