#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(XdgAutostartLoginItemTest, WhatItCreatesIsTheUsersAloneWhateverTheUmask)
{
    // Anyone who could edit the entry's Exec= line would run their code at this user's login.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QString config = QString::fromLocal8Bit(home) + "/fresh/.config";
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_CONFIG_HOME", value); }
    } restore{home};
    const mode_t saved = ::umask(0);
    XdgAutostartLoginItem item("com.quillot.Quillot", "/usr/bin/quillot");
    const bool registered = item.setRegistered(true);
    ::umask(saved);
    ASSERT_TRUE(registered);
    const std::pair<QString, unsigned> expected[] = {
        {QFileInfo(config).path(), 0700u},
        {config, 0700u},
        {config + "/autostart", 0700u},
        {item.entryPath(), 0600u},
    };
    for (const auto& [path, mode] : expected) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_mode & 07777, mode) << path.toStdString();
    }
}

TEST(XdgAutostartLoginItemTest, AnExistingAutostartFolderKeepsItsMode)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir().mkpath(config + "/autostart"));
    ASSERT_EQ(::chmod(QFile::encodeName(config + "/autostart").constData(), 0755), 0);
    XdgAutostartLoginItem item("com.quillot.Quillot", "/usr/bin/quillot");
    ASSERT_TRUE(item.setRegistered(true));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(config + "/autostart").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}
