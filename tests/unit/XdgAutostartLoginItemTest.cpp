#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

TEST(XdgAutostartLoginItemTest, RegistersAnAutostartEntryUnderTheConfigFolder)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    XdgAutostartLoginItem item("com.quillot.Quillot", "/opt/Quillot App/bin/quillot");
    EXPECT_EQ(item.entryPath(), config + "/autostart/com.quillot.Quillot.desktop");
    EXPECT_FALSE(item.isRegistered());

    ASSERT_TRUE(item.setRegistered(true));
    EXPECT_TRUE(item.isRegistered());
    QSettings entry(item.entryPath(), QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    EXPECT_EQ(entry.value("Type").toString(), "Application");
    QFile file(item.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\nExec=\"/opt/Quillot App/bin/quillot\"\n"));

    ASSERT_TRUE(item.setRegistered(false));
    EXPECT_FALSE(item.isRegistered());
    EXPECT_TRUE(item.setRegistered(false)) << "nothing to remove is no failure";
}

TEST(XdgAutostartLoginItemTest, ExecutablePathsAreQuotedSoNoPartIsReadAsCodeOrArgument)
{
    const struct {
        QString path;
        QString exec;
    } cases[] = {
        {"/usr/bin/quillot", R"("/usr/bin/quillot")"},
        {"/home/a b/quillot", R"("/home/a b/quillot")"},
        {R"(/x/"q"/quillot)", R"("/x/\\"q\\"/quillot")"},
        {"/x/$HOME/`id`/quillot", R"("/x/\\$HOME/\\`id\\`/quillot")"},
        {"/x/50%/%f", R"("/x/50%%/%%f")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/line\nbreak", R"("/x/line\nbreak")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartLoginItem::execArgument(c.path), c.exec) << c.path.toStdString();
}

TEST(XdgAutostartLoginItemTest, AnUnwritableFolderIsReportedAsFailure)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir(config).mkpath(".");
    QFile blocker(config + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where the folder should be";
    blocker.close();
    XdgAutostartLoginItem item("com.quillot.Quillot", "/usr/bin/quillot");
    EXPECT_FALSE(item.setRegistered(true));
    EXPECT_FALSE(item.isRegistered());
}
