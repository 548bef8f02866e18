/*
 * Checks FeedUpdater. It fetches a JSON feed of signed items and keeps only items whose signature
 * verifies against the configured public key and whose channel the delegate allows. It reports a
 * newer version, or its absence, to the delegate, and it also hands the result of a user-started
 * check to a presenter. The fixture serves feeds from a loopback HTTP server and signs items with
 * a FeedSigner. Other tests cover which redirects are followed, which release links are offered,
 * and the built-in key.
 */
#include "app/CheckForUpdatesView.h"
#include "core/Settings.h"
#include "platform/linux/FeedSignature.h"
#include "platform/UpdaterDelegate.h"
#include "platform/linux/FeedUpdater.h"
#include "platform/linux/SecureAddress.h"
#include "support/FeedSigner.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The day model's side of the updater, recorded.
class RecordingDelegate final : public UpdaterDelegate {
public:
    // This is called once per check, so the count shows how many checks consulted the channels.
    // Beta is allowed only while its setting is on.
    QSet<QString> allowedChannels() override
    {
        ++channelQuestions;
        return Settings::shared().flag(SettingsKey::betaChannelUpdatesEnabled) ? QSet<QString> {QStringLiteral("beta")}
                                                                                : QSet<QString> {};
    }
    void didFindValidUpdate(const QString& versionText) override { found << versionText; }
    void didNotFindUpdate(const QString& errorDescription) override { notFound << errorDescription; }

    int channelQuestions = 0;
    QStringList found;
    QStringList notFound;
};

// Wraps the items in the shape the updater reads: an object whose items key holds the array.
QByteArray feedOf(const QList<QJsonObject>& items)
{
    QJsonArray array;
    for (const QJsonObject& item : items)
        array.append(item);
    return QJsonDocument(QJsonObject {{QStringLiteral("items"), array}}).toJson();
}

class FeedUpdaterTest : public ::testing::Test {
protected:
    // Every updater reports 1.0.0 as the current version, routes presented results into the
    // fixture's list, and is started before the test uses it.
    std::unique_ptr<FeedUpdater> makeUpdater(const QUrl& feedUrl, const QByteArray& publicKey)
    {
        auto updater = std::make_unique<FeedUpdater>(FeedUpdater::Config {feedUrl, publicKey, QStringLiteral("1.0.0"), 5000}, &delegate);
        updater->setResultPresenter([this](const FeedUpdater::Result& result) { presented.append(result); });
        updater->startUpdater();
        return updater;
    }

    // Runs one silent check to its end.
    FeedUpdater::Result check(FeedUpdater& updater, bool userStarted = false)
    {
        // The spy is made before the check starts, so a check that finishes at once is still
        // recorded. Waiting is needed only when it has not finished yet.
        QSignalSpy finished(&updater, &FeedUpdater::checkFinished);
        if (userStarted)
            updater.checkForUpdates();
        else
            updater.checkForUpdateInformation();
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(5000));
        }
        // A check that never finished gives a default Result instead of reading from an empty spy.
        return finished.isEmpty() ? FeedUpdater::Result {} : finished.first().first().value<FeedUpdater::Result>();
    }

    RecordingDelegate delegate;
    FeedSigner signer;
    // The server's request list builds up across every check in one test, so tests compare counts
    // before and after.
    LoopbackHttpServer server;
    QList<FeedUpdater::Result> presented;
};

}

TEST_F(FeedUpdaterTest, BetaItemIsOfferedOnlyWithTheSettingOn)
{
    const FeedSigner stranger;
    // The feed holds a stable 1.1.0, a newer beta, and a still newer item signed by a different
    // key.
    server.setOkBody(feedOf({signer.item(QStringLiteral("1.1.0"), {}, QStringLiteral("https://quillot.com/1.1.0")),
                             signer.item(QStringLiteral("1.3.0-beta"), QStringLiteral("beta"), QStringLiteral("https://quillot.com/b")),
                             stranger.item(QStringLiteral("9.0.0"), {}, QStringLiteral("https://evil.example/9"))}));
    auto updater = makeUpdater(server.url(QStringLiteral("/feed.json")), signer.publicKey());

    struct Case {
        bool betaOn;
        QString expected;
    };
    // With beta off, only 1.1.0 qualifies. With it on, 1.3.0-beta is newer and wins.
    for (const Case& c : {Case {false, QStringLiteral("1.1.0")}, Case {true, QStringLiteral("1.3.0-beta")}}) {
        SCOPED_TRACE(c.betaOn);
        Settings::shared().setValue(SettingsKey::betaChannelUpdatesEnabled, c.betaOn);
        const FeedUpdater::Result result = check(*updater);
        EXPECT_EQ(result.outcome, FeedUpdater::Result::Outcome::found);
        ASSERT_FALSE(delegate.found.isEmpty());
        EXPECT_EQ(delegate.found.last(), c.expected);
    }
    // The item signed by another key, though the newest, is never offered.
    EXPECT_FALSE(delegate.found.contains(QStringLiteral("9.0.0")));
    // Two checks made two channel questions and two feed requests.
    EXPECT_EQ(delegate.channelQuestions, 2);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().first().path, QByteArray("/feed.json"));
}

TEST_F(FeedUpdaterTest, BadSignatureIsRefusedAndNothingFoundIsReported)
{
    QJsonObject tampered = signer.item(QStringLiteral("2.0.0"), {}, QStringLiteral("https://quillot.com/2"));
    // The link is changed after signing, so the signature no longer matches the item.
    tampered.insert(QStringLiteral("releaseNotesLink"), QStringLiteral("https://elsewhere.example/2"));
    // The only valid item, 0.9.0, is older than 1.0.0, so the outcome is up to date rather than
    // found, and the delegate hears that nothing was found.
    server.setOkBody(feedOf({tampered, signer.item(QStringLiteral("0.9.0"), {}, QStringLiteral("https://quillot.com/0.9"))}));
    auto updater = makeUpdater(server.url(), signer.publicKey());

    LogCapture logs;
    const FeedUpdater::Result result = check(*updater);
    EXPECT_EQ(result.outcome, FeedUpdater::Result::Outcome::upToDate);
    EXPECT_TRUE(delegate.found.isEmpty());
    EXPECT_EQ(delegate.notFound.size(), 1);
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[Updater] Ignoring an update item whose signature does not verify")).size(), 1);
}

TEST_F(FeedUpdaterTest, FailuresReachTheDelegateAsNotFound)
{
    struct Case {
        const char* name;
        QUrl url;
        int status;
        QByteArray body;
        bool expectsRequest;
    };
    // The first two cases are refused before any request is sent: there is no address, or it is
    // plain http to a non-loopback host. The other two reach the server and fail on its answer.
    const QList<Case> cases {
        {"no feed address", QUrl(), 200, {}, false},
        {"plain http elsewhere", QUrl(QStringLiteral("http://quillot.com/feed.json")), 200, {}, false},
        {"server error", server.url(), 500, {}, true},
        {"not a feed", server.url(), 200, QByteArrayLiteral("<html>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.notFound.clear();
        const int requestsBefore = int(server.requests().size());
        // Only the cases that reach the server script a status. The body is set every time, and
        // for the first three it is empty.
        if (c.expectsRequest)
            server.scriptStatuses({c.status});
        server.setOkBody(c.body);
        auto updater = makeUpdater(c.url, signer.publicKey());
        const FeedUpdater::Result result = check(*updater);
        EXPECT_EQ(result.outcome, FeedUpdater::Result::Outcome::failed);
        EXPECT_EQ(delegate.notFound.size(), 1);
        // The request count is cumulative, so the difference isolates this case.
        EXPECT_EQ(server.requests().size() - requestsBefore, c.expectsRequest ? 1 : 0);
    }
}

TEST_F(FeedUpdaterTest, RedirectIsFollowedOnlyFromLoopbackToLoopbackOrToHttps)
{
    // "localhost" is a host name, not a loopback address: by the rule it is plain http elsewhere,
    // yet it reaches the second server here, so a followed redirect shows without leaving the machine.
    LoopbackHttpServer elsewhere;
    QUrl elsewhereUrl = elsewhere.url(QStringLiteral("/feed.json"));
    // This is the same second server, now named by host, so the redirect rule treats it as a
    // remote plain-http address.
    elsewhereUrl.setHost(QStringLiteral("localhost"));
    const QByteArray feed = feedOf({signer.item(QStringLiteral("2.0.0"), {}, QStringLiteral("https://quillot.com/2"))});
    server.setOkBody(feed);
    elsewhere.setOkBody(feed);

    struct Case {
        const char* name;
        QUrl location;
        FeedUpdater::Result::Outcome outcome;
        int requestsHere;
        int requestsElsewhere;
    };
    // An allowed redirect costs two requests here, the original and the moved path. A refused one
    // costs only the original, and nothing reaches the other server.
    const QList<Case> cases {
        {"loopback to loopback", server.url(QStringLiteral("/moved.json")), FeedUpdater::Result::Outcome::found, 2, 0},
        {"loopback to plain http elsewhere", elsewhereUrl, FeedUpdater::Result::Outcome::failed, 1, 0},
    };
    // Permanent and temporary redirect statuses must all behave the same way.
    for (const int status : {301, 302, 307, 308}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(status) + " " + c.name);
            const auto here = server.requests().size();
            const auto there = elsewhere.requests().size();
            server.scriptRedirect(status, c.location);
            auto updater = makeUpdater(server.url(QStringLiteral("/feed.json")), signer.publicKey());
            EXPECT_EQ(check(*updater).outcome, c.outcome);
            EXPECT_EQ(server.requests().size() - here, c.requestsHere);
            EXPECT_EQ(elsewhere.requests().size() - there, c.requestsElsewhere);
        }
    }
}

TEST(SecureAddressTest, RedirectsThatKeepTheRequestOnASecureRoute)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // https may go to any https. Loopback http, IPv6 included, may go to https or to another
    // loopback address, but never to a host name, even localhost, or to a private address. https
    // never falls back to http, and other schemes are refused.
    const Case cases[] = {
        {"https://quillot.com/feed", "https://cdn.quillot.com/feed", true},
        {"http://127.0.0.1:8080/feed", "https://quillot.com/feed", true},
        {"http://127.0.0.1:8080/feed", "http://127.0.0.1:9090/feed", true},
        {"http://[::1]:8080/feed", "http://127.0.0.1/feed", true},
        {"http://127.0.0.1:8080/feed", "http://quillot.com/feed", false},
        {"http://127.0.0.1:8080/feed", "http://localhost/feed", false},
        {"http://127.0.0.1:8080/feed", "http://10.0.0.1/feed", false},
        {"https://quillot.com/feed", "http://127.0.0.1/feed", false},
        {"https://quillot.com/feed", "http://quillot.com/feed", false},
        {"https://quillot.com/feed", "file:///etc/passwd", false},
        {"https://quillot.com/feed", "ftp://quillot.com/feed", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowsRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))), c.allowed)
            << c.from << " -> " << c.to;
}

TEST_F(FeedUpdaterTest, UserCheckPresentsItsResultAndTheFlagFollowsTheCheck)
{
    server.setOkBody(feedOf({signer.item(QStringLiteral("1.2.0"), {}, QStringLiteral("https://quillot.com/1.2.0"))}));
    auto updater = makeUpdater(server.url(), signer.publicKey());
    CheckForUpdatesView* view = makeCheckForUpdatesView(*updater, nullptr);
    // The view comes back as a raw pointer, which this unique_ptr takes over and frees at the end
    // of the test.
    std::unique_ptr<CheckForUpdatesView> owner(view);
    // The current value arrives at once.
    EXPECT_TRUE(view->checkForUpdatesViewModel()->canCheckForUpdates());
    EXPECT_TRUE(view->isEnabled());

    QSignalSpy finished(updater.get(), &FeedUpdater::checkFinished);
    view->trigger();
    // The view disables itself as soon as the check starts and enables itself again once
    // checkFinished arrives.
    EXPECT_FALSE(view->isEnabled());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(view->isEnabled());
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented.first().version, QStringLiteral("1.2.0"));
    EXPECT_EQ(presented.first().releaseNotesLink, QUrl(QStringLiteral("https://quillot.com/1.2.0")));

    // A silent check presents nothing.
    check(*updater);
    EXPECT_EQ(presented.size(), 1);
}

TEST_F(FeedUpdaterTest, EndingDuringAUserCheckPresentsNothing)
{
    // A feed host that takes the request and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] { held << silent.nextPendingConnection(); });
    QUrl feed(QStringLiteral("http://127.0.0.1/feed.json"));
    feed.setPort(silent.serverPort());

    auto updater = makeUpdater(feed, signer.publicKey());
    QSignalSpy finished(updater.get(), &FeedUpdater::checkFinished);
    updater->checkForUpdates();
    // Waiting for request bytes ensures the updater really sent its request before it is
    // destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty() && held.first()->bytesAvailable() > 0; }, 5000));
    ASSERT_FALSE(updater->canCheckForUpdates()) << "the check is still waiting for the feed";

    // Destroying the updater mid-check and then running pending events must reach neither the
    // presenter nor the delegate.
    updater.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_TRUE(delegate.notFound.isEmpty());
    EXPECT_TRUE(delegate.found.isEmpty());
}

TEST(FeedUpdaterFeed, ReleasePageIsOfferedOnlyOverHttps)
{
    FeedSigner signer;
    for (const auto& [link, offered] : {std::pair {QStringLiteral("https://quillot.com/r"), true},
                                        std::pair {QStringLiteral("http://quillot.com/r"), false},
                                        std::pair {QStringLiteral("file:///usr/bin/sh"), false}}) {
        SCOPED_TRACE(link.toStdString());
        // evaluateFeed is called directly with no allowed channels. The item is still found, but
        // its release link is kept only when it uses https.
        const auto result = FeedUpdater::evaluateFeed(feedOf({signer.item(QStringLiteral("2.0"), {}, link)}),
                                                      signer.publicKey(), QStringLiteral("1.0"), {});
        EXPECT_EQ(result.outcome, FeedUpdater::Result::Outcome::found);
        EXPECT_EQ(result.releaseNotesLink.isValid(), offered);
    }
}

TEST(FeedSignatureTest, BuiltInKeyIsAnEd25519PublicKey)
{
    // An Ed25519 public key is 32 bytes.
    EXPECT_EQ(FeedSignature::builtInPublicKey().size(), 32);
    FeedSigner signer;
    const QByteArray message = FeedSignature::signedBytes(QStringLiteral("1.0"), {}, QStringLiteral("https://a"));
    // A signature from the test signer must fail against the built-in key, which shows that verify
    // depends on the key it is given.
    EXPECT_FALSE(FeedSignature::verify(FeedSignature::builtInPublicKey(), message, signer.sign(message)));
    EXPECT_TRUE(FeedSignature::verify(signer.publicKey(), message, signer.sign(message)));
}
