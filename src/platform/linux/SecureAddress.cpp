/*
 * Decides which addresses and redirects a request may use, and enforces that on a live reply:
 * askBeforeRedirects must be set on the request before it is sent, then followOnlySafeRedirects
 * checks each redirect against the address it leaves from.
 */
#include "platform/linux/SecureAddress.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

bool isLoopbackHttp(const QUrl& url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("http"))
        return false;
    const QHostAddress host(url.host());
    // Only IP literals count: a host name such as localhost gives a null address and is refused.
    return !host.isNull() && host.isLoopback();
}

}

bool isSecureAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme().toLower() == QLatin1String("https"))
        return true;
    return isLoopbackHttp(url);
}

bool allowsRedirect(const QUrl& from, const QUrl& to)
{
    if (!to.isValid() || to.host().isEmpty())
        return false;
    if (to.scheme().toLower() == QLatin1String("https"))
        return true;
    return isLoopbackHttp(from) && isLoopbackHttp(to);
}

void askBeforeRedirects(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void followOnlySafeRedirects(QNetworkReply* reply)
{
    // The address each redirect leaves from: the first request's, then each target followed.
    auto current = std::make_shared<QUrl>(reply->request().url());
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, current](const QUrl& target) {
        // Relative targets resolve against the last address followed, which is also the `from` of
        // the next check.
        const QUrl resolved = current->resolved(target);
        if (!allowsRedirect(*current, resolved)) {
            reply->abort();
            return;
        }
        *current = resolved;
        // Under the user-verified policy the reply follows the redirect only once this is emitted.
        emit reply->redirectAllowed();
    });
}
