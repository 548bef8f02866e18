#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The entries Quillot puts on a desktop, checked by the freedesktop.org validator where it is
// installed: desktops ignore or refuse entries it rejects.
TEST(DesktopEntryValidationTest, EntriesPassTheDesktopValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";

    XdgAutostartLoginItem autostart(QStringLiteral("com.quillot.Quillot"), QStringLiteral("/opt/Quillot App/bin/quillot"));
    ASSERT_TRUE(autostart.setRegistered(true));
    struct Case {
        const char* name;
        QString path;
    };
    const QList<Case> cases{
        {"installed application entry", QStringLiteral(QUILLOT_DESKTOP_ENTRY)},
        {"autostart entry", autostart.entryPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::exists(c.path)) << c.path.toStdString();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, {c.path});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        // A warning names a key some desktop reads otherwise than meant.
        EXPECT_FALSE(output.contains(QStringLiteral("error:"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("warning:"))) << output.toStdString();
    }
}
