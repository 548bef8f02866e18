/*
 * Checks a signed JSON update feed over the network and reports the outcome to the delegate, to
 * the checkFinished signal and, for user-started checks, to a presenter. check validates the
 * address and starts one request held in m_reply, which keeps canCheckForUpdates false until the
 * reply finishes. The finished handler reads the body under a size limit and passes it to
 * evaluateFeed, which is static and depends only on its arguments. finish hands the result out in
 * a fixed order: delegate, then signal, then presenter.
 */
#include "platform/linux/FeedUpdater.h"

#include "core/KRLogger.h"
#include "platform/UpdaterDelegate.h"
#include "platform/linux/ChildProcess.h"
#include "platform/linux/FeedSignature.h"
#include "platform/linux/SecureAddress.h"
#include "ui/Strings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QVersionNumber>

namespace {

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[Updater] ") + message);
}

const QString kNoUpdateInformation = QStringLiteral("No update information is available.");

}

// The network manager is a child of this object and is deleted with it. The default presenter is
// the message box, which setResultPresenter can replace.
FeedUpdater::FeedUpdater(Config config, UpdaterDelegate* delegate, QObject* parent)
    : Updater(parent)
    , m_config(std::move(config))
    , m_delegate(delegate)
    , m_network(new QNetworkAccessManager(this))
    , m_presenter(&FeedUpdater::presentInMessageBox)
{
}

FeedUpdater::~FeedUpdater()
{
    // abort() reports the reply finished at once; at teardown no result may reach the delegate
    // or open a dialog after the event loop has ended.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void FeedUpdater::startUpdater()
{
    // Repeated starts are ignored, so the Started log line and the capability signal appear once.
    if (m_started)
        return;
    m_started = true;
    log(QStringLiteral("Started"));
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdater::checkForUpdates()
{
    check(true);
}

void FeedUpdater::checkForUpdateInformation()
{
    check(false);
}

void FeedUpdater::check(bool userStarted)
{
    // This returns silently before start or while a request is running, so overlapping checks
    // never share m_reply.
    if (!canCheckForUpdates())
        return;
    const QUrl& url = m_config.feedUrl;
    if (url.isEmpty()) {
        // A missing feed address still completes the check, so a user-started check shows the
        // failure.
        finish({Result::Outcome::failed, {}, {}, kNoUpdateInformation}, userStarted);
        return;
    }
    if (!isSecureAddress(url)) {
        finish({Result::Outcome::failed, {}, {}, QStringLiteral("The update feed address is not a secure address.")},
               userStarted);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_config.timeoutMs);
    // Redirect handling is attached to the request and, right after get(), to the reply, before
    // the event loop can process any redirect.
    askBeforeRedirects(request);
    m_reply = m_network->get(request);
    followOnlySafeRedirects(m_reply);
    emit canCheckForUpdatesChanged(false);
    QNetworkReply* reply = m_reply;
    // The size guard uses the reply as its context, so it goes away with the reply. Aborting makes
    // the reply finish with OperationCanceledError.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userStarted] {
        // deleteLater is used rather than delete because the reply is still emitting finished.
        reply->deleteLater();
        Result result;
        if (reply->error() != QNetworkReply::NoError) {
            // A feed cut off by the size guard arrives as a cancelled operation, so it gets a
            // general message instead of Qt's cancellation text.
            result.errorText = reply->bytesAvailable() > kMaxFeedBytes || reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("The update feed could not be read.")
                : reply->errorString();
        } else {
            // Reading one byte past the limit tells a body of exactly kMaxFeedBytes, which is
            // accepted, from a larger one.
            const QByteArray body = reply->read(kMaxFeedBytes + 1);
            if (body.size() > kMaxFeedBytes)
                result.errorText = QStringLiteral("The update feed is too large.");
            else
                result = evaluateFeed(body, m_config.publicKey, m_config.currentVersion,
                                      m_delegate ? m_delegate->allowedChannels() : QSet<QString>{});
        }
        // m_reply is cleared before the signal, so listeners see canCheckForUpdates true, and
        // before finish, so the delegate or presenter may start a new check.
        m_reply = nullptr;
        emit canCheckForUpdatesChanged(canCheckForUpdates());
        finish(result, userStarted);
    });
}

FeedUpdater::Result FeedUpdater::evaluateFeed(const QByteArray& feed, const QByteArray& publicKey,
                                              const QString& currentVersion, const QSet<QString>& allowedChannels)
{
    Result result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(feed, &parseError);
    // Anything other than an object with an items array is rejected as a whole; single malformed
    // items are dealt with inside the loop.
    if (!document.isObject() || !document.object().value(QStringLiteral("items")).isArray()) {
        result.errorText = QStringLiteral("The update feed is not readable.");
        return result;
    }
    const QVersionNumber running = QVersionNumber::fromString(currentVersion);
    // best starts at the running version, so only strictly newer versions are found. With 1.2.0
    // running, items 1.2.0 and 1.1.9 are skipped and 1.3.0 is taken.
    QVersionNumber best = running;
    for (const QJsonValue& value : document.object().value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString version = item.value(QStringLiteral("version")).toString();
        const QString channel = item.value(QStringLiteral("channel")).toString();
        const QString link = item.value(QStringLiteral("releaseNotesLink")).toString();
        // With AbortOnBase64DecodingErrors, invalid base64 decodes to an empty array, which verify
        // rejects by its size.
        const QByteArray signature
            = QByteArray::fromBase64(item.value(QStringLiteral("signature")).toString().toLatin1(),
                                     QByteArray::AbortOnBase64DecodingErrors);
        // The signature covers version, channel and link together, so changing any of them in the
        // feed voids the item.
        if (!FeedSignature::verify(publicKey, FeedSignature::signedBytes(version, channel, link), signature)) {
            log(QStringLiteral("Ignoring an update item whose signature does not verify: ") + version);
            continue;
        }
        // An empty channel is the default one and always passes. Without a delegate the allowed
        // set is empty, so only default-channel items pass.
        if (!channel.isEmpty() && !allowedChannels.contains(channel))
            continue;
        const QVersionNumber candidate = QVersionNumber::fromString(version);
        // Unparsable versions give a null QVersionNumber and are skipped.
        if (candidate.isNull() || QVersionNumber::compare(candidate, best) <= 0)
            continue;
        best = candidate;
        result.outcome = Result::Outcome::found;
        result.version = version;
        // Each newer item overwrites the version and link together, so the link always belongs to
        // the version found. A non-https link becomes an empty URL, which the message box treats
        // as no release page.
        const QUrl releasePage(link);
        // Only a secure web page is ever opened for the user.
        result.releaseNotesLink = releasePage.scheme() == QLatin1String("https") ? releasePage : QUrl();
    }
    // The up-to-date text is carried in errorText because didNotFindUpdate receives that text for
    // every outcome other than found.
    if (result.outcome != Result::Outcome::found) {
        result.outcome = Result::Outcome::upToDate;
        result.errorText = QStringLiteral("You're up to date.");
    }
    return result;
}

void FeedUpdater::finish(const Result& result, bool userStarted)
{
    if (m_delegate) {
        if (result.outcome == Result::Outcome::found)
            m_delegate->didFindValidUpdate(result.version);
        else
            m_delegate->didNotFindUpdate(result.errorText);
    }
    emit checkFinished(result);
    // Background checks reach only the delegate and the signal, and a check with no presenter set
    // shows nothing.
    if (userStarted && m_presenter)
        m_presenter(result);
}

void FeedUpdater::presentInMessageBox(const Result& result)
{
    // exec runs a modal loop, so this returns only after the user closes the box.
    QMessageBox box;
    box.setWindowTitle(Strings::text(QStringLiteral("button.check.for.updates")));
    switch (result.outcome) {
    case Result::Outcome::found: {
        box.setIcon(QMessageBox::Information);
        box.setText(Strings::format(QStringLiteral("updater.found.x"), {result.version}));
        QPushButton* open = result.releaseNotesLink.isValid()
            ? box.addButton(Strings::text(QStringLiteral("updater.open.release.page")), QMessageBox::AcceptRole)
            : nullptr;
        box.addButton(QMessageBox::Close);
        box.exec();
        // The release page opens only when the user clicked that button, never on Close.
        if (open && box.clickedButton() == open)
            ChildProcess::openUrl(result.releaseNotesLink);
        return;
    }
    case Result::Outcome::upToDate:
        box.setIcon(QMessageBox::Information);
        box.setText(Strings::text(QStringLiteral("updater.up.to.date")));
        break;
    case Result::Outcome::failed:
        box.setIcon(QMessageBox::Warning);
        box.setText(Strings::text(QStringLiteral("updater.failed")));
        box.setInformativeText(result.errorText);
        break;
    }
    box.exec();
}
