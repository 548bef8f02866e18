#pragma once

#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

// Whether an address may carry update feeds or crash reports: https, or plain http to this
// machine's loopback address only (nothing leaves the machine that way).
bool isSecureAddress(const QUrl& url);

// Whether a request to `from` may follow a redirect to `to`: to https always, to plain http only
// from loopback to loopback. A secure address that redirects to plain http elsewhere would
// otherwise carry the request (and its headers) off the machine unencrypted.
bool allowsRedirect(const QUrl& from, const QUrl& to);

// Makes the request ask before each redirect; `followOnlySafeRedirects` then answers for its reply.
void askBeforeRedirects(QNetworkRequest& request);
// Follows the reply's redirects that `allowsRedirect` accepts and aborts it at any other.
void followOnlySafeRedirects(QNetworkReply* reply);
