/*
 * Reruns the current gtest test in a fresh copy of this binary. The parent marks the copy with an
 * environment variable and filters it down to that one test. It then judges the copy by its exit
 * status and by gtest's summary line. runCurrentTestOnScreens builds on runCurrentTestWith: it
 * writes one offscreen-platform screen description per screen into a temporary folder, and that
 * folder lives until every copy has finished.
 */
#include "support/ChildRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const QString kChildVariable = QStringLiteral("QUILLOT_TEST_CHILD_RUN");

// A QT_QPA_PLATFORM value: the offscreen platform with one screen of `pixels`, described in a
// file made in `folder`.
QString offscreenPlatform(const QTemporaryDir& folder, QSize pixels)
{
    // 96 dpi and a device pixel ratio of 1, so the only scaling the copy sees is the one
    // QT_SCALE_FACTOR asks for.
    const QJsonObject screen{{"name", "Screen"}, {"x", 0}, {"y", 0}, {"width", pixels.width()},
                             {"height", pixels.height()}, {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}};
    // Named by size, e.g. 1920x1080.json, so two screens of the same size write the same file with
    // the same contents.
    const QString path = folder.filePath(QString::number(pixels.width()) + "x" + QString::number(pixels.height()) + ".json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    return QStringLiteral("offscreen:configfile=") + path;
}
}

namespace ChildRun {

bool isChild()
{
    return qEnvironmentVariableIsSet(kChildVariable.toLatin1().constData());
}

void runCurrentTestWith(const QMap<QString, QString>& environment)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr);
    // "Suite.Name" is exactly what --gtest_filter matches, so the copy runs this one test and no
    // other.
    const QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        childEnvironment.insert(it.key(), it.value());
    // Inserted after the caller's entries, so no entry in `environment` can replace the marker
    // that isChild() looks for.
    childEnvironment.insert(kChildVariable, QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    // Merged, so one readAll() yields stdout and stderr together for the failure messages below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    // Two minutes; a failed ASSERT returns from this function at once and skips the checks below.
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // A zero exit code alone is not enough, because a filter that matched nothing also exits with
    // 0; the summary line must report exactly one passed test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

void runCurrentTestOnScreens(const QList<Screen>& screens, const char* roomVariable)
{
    // Lives for the whole loop because every copy reads its screen file from here; the folder goes
    // when this function returns.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Screen& screen : screens) {
        // Labels failures reported inside runCurrentTestWith with the screen's name.
        SCOPED_TRACE(screen.name);
        QMap<QString, QString> environment{
            {QStringLiteral("QT_QPA_PLATFORM"), offscreenPlatform(folder, screen.pixels)},
            {QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(screen.scale)},
        };
        if (roomVariable)
            environment.insert(QString::fromLatin1(roomVariable), screen.room ? QStringLiteral("1") : QStringLiteral("0"));
        runCurrentTestWith(environment);
    }
}

}
