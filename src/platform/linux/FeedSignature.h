#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update-feed items.
namespace FeedSignature {

// The bytes an item's signature covers; the fields are joined so no two items share them.
QByteArray signedBytes(const QString& version, const QString& channel, const QString& releaseNotesLink);

// True only for a 64-byte signature of `message` made with the key whose raw 32-byte public
// half is `publicKey`.
bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// The public half of the key release feeds are signed with.
QByteArray builtInPublicKey();

}
