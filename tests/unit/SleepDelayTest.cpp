#include "platform/linux/LinuxSystemEvents.h"
#include "support/DbusSession.h"
#include "support/LogindStandIn.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Sleep waits for recording to stop: the delay inhibitor is held while awake, still held while
// systemWillSleep is handled, let go right after, and taken again at wake.
TEST(SleepDelayTest, InhibitorIsHeldUntilRecordingStopped)
{
    DbusSession buses;
    ASSERT_TRUE(buses.isReady()) << buses.errorText().toStdString();
    LogindStandIn logind(buses.systemBusAddress());
    ASSERT_TRUE(logind.isRegistered());
    {
        LinuxSystemEvents events(QDBusConnection::connectToBus(buses.systemBusAddress(), QStringLiteral("delay-system")),
                                 QDBusConnection::connectToBus(buses.sessionBusAddress(), QStringLiteral("delay-session")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.holdsSleepDelay() && logind.heldInhibitors() == 1; }, 5000));
        EXPECT_EQ(logind.inhibitions(), QStringList {QStringLiteral("sleep delay")});

        int heldWhileStopping = -1;
        QObject::connect(&events, &SystemEvents::systemWillSleep, [&] { heldWhileStopping = logind.heldInhibitors(); });
        QSignalSpy woke(&events, &SystemEvents::systemDidWake);

        logind.emitPrepareForSleep(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return heldWhileStopping >= 0; }, 5000));
        EXPECT_EQ(heldWhileStopping, 1);
        EXPECT_FALSE(events.holdsSleepDelay());
        EXPECT_TRUE(QTest::qWaitFor([&] { return logind.heldInhibitors() == 0; }, 5000));

        logind.emitPrepareForSleep(false);
        ASSERT_TRUE(woke.wait(5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.holdsSleepDelay() && logind.heldInhibitors() == 1; }, 5000));
    }
    // Gone with the object.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logind.heldInhibitors() == 0; }, 5000));
    // Qt keeps named connections registered after the object is gone, so they are closed by name
    // here.
    QDBusConnection::disconnectFromBus(QStringLiteral("delay-system"));
    QDBusConnection::disconnectFromBus(QStringLiteral("delay-session"));
}
