#pragma once

#include "platform/Updater.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
#include <QNetworkReply>
#include <QSet>
class UpdaterDelegate;

// An updater over a small signed JSON feed:
//   {"items": [{"version": "1.2.0", "channel": "beta", "releaseNotesLink": "https://...",
//               "signature": "<base64 Ed25519 over FeedSignature::signedBytes>"}]}
// An item without a channel (or "") belongs to the default channel; any other channel is
// offered only when the delegate allows it. Items whose signature does not verify against
// the built-in key are ignored. The newest offered version above the running one is found.
class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    struct Config {
        QUrl feedUrl;                 // empty: there is no update information to get
        QByteArray publicKey;         // raw Ed25519 public key
        QString currentVersion;
        int timeoutMs = 30000;
    };

    // What a check ended with; what a user-started check shows.
    struct Result {
        enum class Outcome { found, upToDate, failed };
        Outcome outcome = Outcome::failed;
        QString version;
        QUrl releaseNotesLink;
        QString errorText;
    };

    // The feed is refused past this size.
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;

    FeedUpdater(Config config, UpdaterDelegate* delegate, QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool canCheckForUpdates() const override { return m_started && !m_reply; }
    void startUpdater() override;
    void checkForUpdates() override;
    void checkForUpdateInformation() override;

    // Shows the result of a user-started check; by default a message box that offers to open
    // the release page. Tests replace it.
    using ResultPresenter = std::function<void(const Result&)>;
    void setResultPresenter(ResultPresenter presenter) { m_presenter = std::move(presenter); }

    // Reads a feed: the newest valid item on an allowed channel above `currentVersion`.
    static Result evaluateFeed(const QByteArray& feed, const QByteArray& publicKey, const QString& currentVersion,
                               const QSet<QString>& allowedChannels);

signals:
    void checkFinished(const FeedUpdater::Result& result);

private:
    void check(bool userStarted);
    void finish(const Result& result, bool userStarted);
    static void presentInMessageBox(const Result& result);

    Config m_config;
    UpdaterDelegate* m_delegate;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
    ResultPresenter m_presenter;
};

Q_DECLARE_METATYPE(FeedUpdater::Result)
