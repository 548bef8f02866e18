/*
 * Tests the HTTP analytics client against a loopback HTTP server, and the Tracker that decides
 * whether such a client exists. The client queues tracked events and POSTs them as a JSON object
 * with api_key and events. It uploads when the queue reaches flushQueueSize or when the flush
 * interval fires, retries failures with the same insert ids, starts a new session after a long gap
 * and sends what is left when destroyed. Tracker tests set the send flag, endpoint and key in
 * Settings::shared, which Tracker reads at construction. They check logging, client creation
 * through a factory and that the shared Tracker is made once across threads.
 */
#include "capture/Tracker.h"
#include "platform/Platform.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/HttpAnalyticsClient.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Fixed key that the tests search for in log and warning text.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Starts from Tracker's own defaults. An hour-long flush interval means only the queue size
// triggers an upload within a short test, and a 10 ms base delay keeps retries quick.
AnalyticsClientSettings fastSettings(const QUrl& endpoint)
{
    AnalyticsClientSettings s = Tracker::clientSettings();
    s.endpoint = endpoint;
    s.apiKey = kKey;
    s.deviceId = QStringLiteral("device-1");
    s.flushIntervalMs = 3600 * 1000;   // only the queue size triggers, unless a test says otherwise
    s.retryBaseDelayMs = 10;
    return s;
}

QJsonArray eventsOf(const LoopbackHttpServer::Request& request)
{
    return request.json().object().value("events").toArray();
}

// The insert_id of each event in request order. Comparing these across requests shows whether a
// retry resent the same events.
QStringList insertIds(const LoopbackHttpServer::Request& request)
{
    QStringList out;
    for (const QJsonValue& e : eventsOf(request))
        out << e.toObject().value("insert_id").toString();
    return out;
}

// Collects Qt's own messages (the client's warnings) while it exists.
class QtMessageCapture {
public:
    // The handler must be a plain function, so state is static. s_messages is never cleared, so
    // messages gather across captures and tests; one test therefore compares only what came after
    // a saved index.
    QtMessageCapture() { s_previous = qInstallMessageHandler(&handle); }
    ~QtMessageCapture() { qInstallMessageHandler(s_previous); }
    static QStringList messages()
    {
        QMutexLocker lock(&s_mutex);
        return s_messages;
    }

private:
    // Every message type is kept. The mutex serialises appends and reads, since Qt may call the
    // handler on any thread.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&s_mutex);
        s_messages << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
};

}

TEST(HttpAnalyticsClientTest, UploadsOneBatchWhenThirtyEventsHaveGathered)
{
    LoopbackHttpServer server;
    HttpAnalyticsClient client(fastSettings(server.url("/2/httpapi")));
    // Tracker's defaults set the queue size to 30 (see the Tracker test below), so 29 events stay
    // queued and the 30th sends all of them as one request.
    for (int i = 0; i < 29; ++i)
        client.track({QStringLiteral("event_%1").arg(i), std::nullopt});
    EXPECT_FALSE(server.waitForRequests(1, 300)) << "29 events wait for the 30th or the interval";
    client.track({QStringLiteral("button_takenow"), AnalyticsProperties{{"source", "toolbar"}, {"count", "2"}}});
    ASSERT_TRUE(server.waitForRequests(1));

    const LoopbackHttpServer::Request& request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/2/httpapi");
    const QJsonObject body = request.json().object();
    EXPECT_EQ(body.value("api_key").toString(), kKey);
    const QJsonArray events = body.value("events").toArray();
    ASSERT_EQ(events.size(), 30);
    const QJsonObject first = events.at(0).toObject();
    EXPECT_EQ(first.value("event_type").toString(), "event_0");
    EXPECT_EQ(first.value("device_id").toString(), "device-1");
    EXPECT_GT(first.value("session_id").toInteger(), 0);
    EXPECT_GT(first.value("time").toInteger(), 0);
    EXPECT_FALSE(first.contains("event_properties")) << "no properties given, none sent";
    const QJsonObject last = events.at(29).toObject();
    EXPECT_EQ(last.value("event_type").toString(), "button_takenow");
    EXPECT_EQ(last.value("event_properties").toObject(), (QJsonObject{{"source", "toolbar"}, {"count", "2"}}));
    const QStringList ids = insertIds(request);
    // Thirty distinct ids means no two events in the batch share an insert_id.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 30) << "every event has its own id";
    EXPECT_EQ(client.pendingCount(), 0);
}

TEST(HttpAnalyticsClientTest, UploadsWhatWaitsAtTheFlushInterval)
{
    LoopbackHttpServer server;
    AnalyticsClientSettings settings = fastSettings(server.url());
    settings.flushIntervalMs = 100;
    HttpAnalyticsClient client(settings);
    client.track({QStringLiteral("a"), std::nullopt});
    client.track({QStringLiteral("b"), std::nullopt});
    client.track({QStringLiteral("c"), std::nullopt});
    ASSERT_TRUE(server.waitForRequests(1, 3000));
    EXPECT_EQ(eventsOf(server.requests().at(0)).size(), 3);
    EXPECT_FALSE(server.waitForRequests(2, 300)) << "an empty queue sends nothing at the next tick";
}

TEST(HttpAnalyticsClientTest, PassingFailuresAreRetriedWithTheSameEvents)
{
    LoopbackHttpServer server;
    // The first two attempts get 503 and 429, and the third gets the server's normal reply. So
    // exactly three requests arrive, all with the same insert ids.
    server.scriptStatuses({503, 429});
    AnalyticsClientSettings settings = fastSettings(server.url());
    settings.flushQueueSize = 2;
    HttpAnalyticsClient client(settings);
    client.track({QStringLiteral("a"), std::nullopt});
    client.track({QStringLiteral("b"), std::nullopt});
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_FALSE(server.waitForRequests(4, 300)) << "the third attempt succeeded";
    EXPECT_EQ(insertIds(server.requests()[0]), insertIds(server.requests()[2]));
    EXPECT_EQ(insertIds(server.requests()[1]), insertIds(server.requests()[2]));
}

TEST(HttpAnalyticsClientTest, GivesUpAfterFiveRetriesAndOnRefusedBatches)
{
    struct Case {
        const char* what;
        std::initializer_list<int> statuses;
        int expectedRequests;
    };
    // Eight failing statuses still allow only six requests: the first attempt plus
    // flushMaxRetries, which defaults to 5. A 400 ends the batch after one request. Sending on
    // close is off, so destruction cannot add a request and the counts stay exact.
    const Case cases[] = {
        {"server keeps failing: first attempt and five retries", {500, 502, 503, 504, 500, 503, 500, 500}, 6},
        {"a refused batch is not sent again", {400}, 1},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        server.scriptStatuses(c.statuses);
        AnalyticsClientSettings settings = fastSettings(server.url());
        settings.flushQueueSize = 1;
        settings.flushEventsOnClose = false;
        QtMessageCapture warnings;
        HttpAnalyticsClient client(settings);
        client.track({QStringLiteral("a"), std::nullopt});
        // The result is ignored; the next line asserts that no further request comes within 700
        // ms.
        server.waitForRequests(c.expectedRequests, 5000);
        EXPECT_FALSE(server.waitForRequests(c.expectedRequests + 1, 700)) << c.what;
        EXPECT_EQ(server.requests().size(), c.expectedRequests) << c.what;
        EXPECT_FALSE(QtMessageCapture::messages().isEmpty()) << "failures are warned about";
        for (const QString& m : QtMessageCapture::messages())
            EXPECT_FALSE(m.contains(kKey)) << "the key is never written out";
    }
}

TEST(HttpAnalyticsClientTest, RetriesReachAServerThatComesUpLater)
{
    // Nothing listens on the port at first: the connection is refused, then retried.
    quint16 port = 0;
    {
        // Listening on port 0 picks a free port, and the probe closes at the end of the scope, so
        // the first upload is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    AnalyticsClientSettings settings = fastSettings(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    settings.flushQueueSize = 1;
    // The first retry comes about 200 ms after the refused attempt, while the new listener opens
    // after 50 ms, so a retry should connect.
    settings.retryBaseDelayMs = 200;
    settings.flushEventsOnClose = false;
    HttpAnalyticsClient client(settings);
    client.track({QStringLiteral("a"), std::nullopt});
    QTest::qWait(50);
    QTcpServer late;
    // Another process may have bound the port in the meantime; the test then cannot run.
    if (!late.listen(QHostAddress::LocalHost, port))
        GTEST_SKIP() << "port taken meanwhile";
    EXPECT_TRUE(QTest::qWaitFor([&] { return late.hasPendingConnections(); }, 5000));
}

TEST(HttpAnalyticsClientTest, ANewSessionStartsAfterFiveMinutesWithoutEvents)
{
    LoopbackHttpServer server;
    // A fixed clock, injected through nowMs, makes session ids and times exact.
    qint64 now = 1'700'000'000'000;
    AnalyticsClientSettings settings = fastSettings(server.url());
    settings.nowMs = [&] { return now; };
    settings.flushQueueSize = 4;
    HttpAnalyticsClient client(settings);
    const qint64 start = now;
    client.track({QStringLiteral("a"), std::nullopt});
    // Session id is the time of the session's first event. For "a" at start, "b" comes 300000
    // later, equal to minTimeBetweenSessionsMs, and keeps id start. "c" comes 300001 after "b" and
    // opens session second. "d" comes 1000 later and stays in it.
    now += 300000;   // exactly the limit: same session
    client.track({QStringLiteral("b"), std::nullopt});
    now += 300001;   // longer: a new one
    const qint64 second = now;
    client.track({QStringLiteral("c"), std::nullopt});
    now += 1000;
    client.track({QStringLiteral("d"), std::nullopt});
    ASSERT_TRUE(server.waitForRequests(1));
    const QJsonArray events = eventsOf(server.requests().at(0));
    ASSERT_EQ(events.size(), 4);
    const qint64 expected[] = {start, start, second, second};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(events.at(i).toObject().value("session_id").toInteger(), expected[i]) << i;
    EXPECT_EQ(events.at(3).toObject().value("time").toInteger(), now);
}

TEST(HttpAnalyticsClientTest, QueuedEventsAreUploadedWhenClosing)
{
    LoopbackHttpServer server;
    {
        // The queue of 30 and the hour-long interval keep both events queued while the client
        // lives. Its destructor uploads them, and the request is already recorded once the scope
        // ends.
        HttpAnalyticsClient client(fastSettings(server.url()));
        client.track({QStringLiteral("a"), std::nullopt});
        client.track({QStringLiteral("b"), std::nullopt});
        EXPECT_TRUE(server.requests().isEmpty());
    }
    ASSERT_EQ(server.requests().size(), 1) << "closing waited for the upload";
    EXPECT_EQ(eventsOf(server.requests().at(0)).size(), 2);
}

TEST(HttpAnalyticsClientTest, WorksOnTheMainThreadWhenMadeOnAnother)
{
    // The shared tracker may be first used from any thread; it hands its client to the main
    // thread, and the client's timers and network access must go along.
    LoopbackHttpServer server;
    AnalyticsClientSettings settings = fastSettings(server.url());
    settings.flushQueueSize = 2;
    settings.flushIntervalMs = 100;
    std::unique_ptr<HttpAnalyticsClient> client;
    // The client is made on a worker thread and moved to the main thread before that thread ends.
    // All tracking then happens on the main thread, where its timers and network access must run.
    std::thread maker([&] {
        client = std::make_unique<HttpAnalyticsClient>(settings);
        client->moveToThread(QCoreApplication::instance()->thread());
    });
    maker.join();
    QtMessageCapture warnings;
    // Saved because the capture's list keeps messages from earlier tests.
    const qsizetype earlierMessages = QtMessageCapture::messages().size();
    client->track({QStringLiteral("a"), std::nullopt});
    client->track({QStringLiteral("b"), std::nullopt});
    ASSERT_TRUE(server.waitForRequests(1, 3000)) << "the batch of two goes out";
    client->track({QStringLiteral("c"), std::nullopt});
    ASSERT_TRUE(server.waitForRequests(2, 3000)) << "the interval sends what waits";
    EXPECT_EQ(eventsOf(server.requests().at(1)).size(), 1);
    // Destroys the client after both uploads. Any cross-thread timer or object warning would then
    // show in the messages captured after the saved index.
    client.reset();
    EXPECT_EQ(QtMessageCapture::messages().mid(earlierMessages), QStringList{}) << "no timer or object used across threads";
}

class TrackerTest : public ::testing::Test {
protected:
    // Writes the three values that Tracker reads when it is constructed.
    void configure(bool send, const QUrl& endpoint, const QString& key)
    {
        Settings::shared().setValue(SettingsKey::sendAmplitudeData, send);
        Settings::shared().setValue(Tracker::kEndpointKey, endpoint.toString());
        Settings::shared().setValue(Tracker::kApiKeyKey, key);
    }
    LoopbackHttpServer server;
    // Factory for real HTTP clients. Tests that only need to record events use
    // FakeAnalyticsClientFactory instead.
    HttpAnalyticsClientFactory httpFactory;
};

TEST_F(TrackerTest, EveryEventIsLoggedInItsOptionalForm)
{
    FakeAnalyticsClientFactory fake;
    configure(true, server.url(), kKey);
    Tracker tracker(Settings::shared(), &fake);
    LogCapture logs;
    tracker.track("main_view_appear");
    // The logged form keeps properties in the order given and escapes the inner quotes.
    tracker.track("search_field_submit", AnalyticsProperties{{"b", "2"}, {"a", "say \"x\""}});
    EXPECT_EQ(logs.messages(), (QStringList{QString::fromUtf8("[Tracker] ✉️: main_view_appear - nil"),
                                             QString::fromUtf8(R"([Tracker] ✉️: search_field_submit - Optional(["b": "2", "a": "say \"x\""]))")}));
    ASSERT_EQ(fake.events->size(), 2u);
    EXPECT_EQ(fake.events->at(0).type, "main_view_appear");
    EXPECT_FALSE(fake.events->at(0).properties.has_value());
    ASSERT_EQ(fake.created.size(), 1u);
    const AnalyticsClientSettings& made = fake.created.at(0);
    // These are the client settings Tracker builds, and fastSettings starts from them too.
    EXPECT_EQ(made.flushQueueSize, 30);
    EXPECT_EQ(made.flushIntervalMs, 30000);
    EXPECT_EQ(made.flushMaxRetries, 5);
    EXPECT_EQ(made.minTimeBetweenSessionsMs, 300000);
    EXPECT_TRUE(made.flushEventsOnClose);
    EXPECT_FALSE(made.optOut);
    EXPECT_EQ(made.serverZone, "US");
    EXPECT_FALSE(made.deviceId.isEmpty());
    // The device id is stored in Settings so the next launch reuses it.
    EXPECT_EQ(Settings::shared().stringValue(Tracker::kDeviceIdKey, {}), made.deviceId) << "kept for the next launch";
}

TEST_F(TrackerTest, NothingIsSentWhenSendingWasOffAtCreationEvenAfterTurningItOn)
{
    // With sending off at creation there is no client. Turning it on later changes nothing: 40
    // events exceed the queue size of 30, yet no request arrives.
    configure(false, server.url(), kKey);
    {
        Tracker tracker(Settings::shared(), &httpFactory);
        EXPECT_FALSE(tracker.hasClient());
        LogCapture logs;
        Settings::shared().setValue(SettingsKey::sendAmplitudeData, true);
        for (int i = 0; i < 40; ++i)
            tracker.track("button_takenow");
        EXPECT_EQ(logs.count(QString::fromUtf8("[Tracker] ✉️: button_takenow - nil")), 40) << "still logged";
    }
    EXPECT_FALSE(server.waitForRequests(1, 500));
}

TEST_F(TrackerTest, EventsAreSentWhenSendingWasOnAtCreationEvenAfterTurningItOff)
{
    configure(true, server.url("/batch"), kKey);
    {
        Tracker tracker(Settings::shared(), &httpFactory);
        EXPECT_TRUE(tracker.hasClient());
        // The flag reads off, but the client made at creation stays. Its event is uploaded when
        // the tracker is destroyed.
        Settings::shared().setValue(SettingsKey::sendAmplitudeData, false);
        EXPECT_FALSE(tracker.sendAmplitudeData());
        tracker.track("datepicker_changed");
    }
    ASSERT_TRUE(server.waitForRequests(1));
    const QJsonArray events = eventsOf(server.requests().at(0));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).toObject().value("event_type").toString(), "datepicker_changed");
}

TEST_F(TrackerTest, WithoutEndpointOrKeyEventsAreOnlyLoggedAndTheKeyNeverIs)
{
    struct Case {
        QUrl endpoint;
        QString key;
    };
    // One case has no endpoint and one has no key. Each must leave Tracker without a client and
    // only log.
    for (const Case& c : {Case{QUrl(), kKey}, Case{server.url(), QString()}}) {
        configure(true, c.endpoint, c.key);
        LogCapture logs;
        {
            Tracker tracker(Settings::shared(), &httpFactory);
            EXPECT_FALSE(tracker.hasClient());
            tracker.track("main_view_appear");
        }
        EXPECT_TRUE(logs.contains("[Tracker] No analytics endpoint or key set: events are only logged"));
        for (const QString& m : logs.messages())
            EXPECT_FALSE(m.contains(kKey));
    }
    EXPECT_FALSE(server.waitForRequests(1, 300));
}

TEST(TrackerSharedTest, IsMadeOnceAlsoWhenFirstUsedFromSeveralThreads)
{
    // The shared Tracker gets its client from the shared platform's analytics factory, here the
    // fake, which records created settings and events.
    Platform::setShared(Platform::createFake());
    Settings::shared().setValue(Tracker::kEndpointKey, QStringLiteral("http://127.0.0.1:9/"));
    Settings::shared().setValue(Tracker::kApiKeyKey, kKey);
    std::vector<Tracker*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = &Tracker::shared(); });
    for (auto& t : threads)
        t.join();
    for (Tracker* t : seen)
        EXPECT_EQ(t, seen[0]);
    auto& fake = FakePlatformView(Platform::shared()).analytics;
    EXPECT_EQ(fake.created.size(), 1u);
    Tracker::shared().track("main_view_appear");
    EXPECT_EQ(fake.events->size(), 1u);
}
