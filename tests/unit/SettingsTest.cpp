#include "core/SettingsKey.h"
#include "core/Settings.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}

TEST(SettingsKeyTest, CatalogueHasTwentyKeysInOrder)
{
    const auto& all = settingsCatalogue();
    ASSERT_EQ(all.size(), 20u);
    EXPECT_STREQ(all.front().text, "sendAmplitudeData");
    EXPECT_STREQ(all.back().text, "allowDebugLogging");
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(size_t(all[i].key), i) << all[i].text;
    EXPECT_EQ(keyText(SettingsKey::captureAllScreensHighQuality), "capture_all_screens_highquality");
}

TEST(SettingsKeyTest, AccuracyAcceptsExactTextOnly)
{
    EXPECT_EQ(searchTextAccuracyFromText("fast"), SearchTextAccuracy::fast);
    EXPECT_EQ(searchTextAccuracyFromText("accurate"), SearchTextAccuracy::accurate);
    EXPECT_EQ(searchTextAccuracyFromText("Accurate"), std::nullopt);
    EXPECT_EQ(searchTextAccuracyFromText(""), std::nullopt);
    EXPECT_EQ(storedText(SearchTextAccuracy::accurate), "accurate");
}

TEST(SettingsTest, EmptyStoreReadsEveryDefault)
{
    const Settings& s = Settings::shared();
    EXPECT_EQ(s.wholeNumber(SettingsKey::screenshotCaptureInterval), 60);
    EXPECT_DOUBLE_EQ(s.realNumber(SettingsKey::compression), 0.5);
    EXPECT_TRUE(s.flag(SettingsKey::captureAllScreens));
    EXPECT_TRUE(s.flag(SettingsKey::captureAllScreensHighQuality));
    EXPECT_TRUE(s.flag(SettingsKey::textSearchEnabled));
    EXPECT_EQ(s.searchTextAccuracy(), SearchTextAccuracy::fast);
    EXPECT_EQ(s.text(SettingsKey::textSearchLanguageChosen), "auto");
    EXPECT_TRUE(s.flag(SettingsKey::cleanOnLaunchAutomatically));
    EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 7);
    EXPECT_FALSE(s.flag(SettingsKey::allowDebugLogging));
    EXPECT_TRUE(s.flag(SettingsKey::sendAmplitudeData));
    EXPECT_FALSE(s.stringValue(kRootPathKey).has_value());
}

TEST(SettingsTest, WrongTypesReadAsDefaults)
{
    const QString path = Settings::defaultFilePath();
    Settings::shared().setValue("probe", 1);   // makes the folder
    writeFile(path, R"({"screenshotCaptureInterval": "30", "compression": true, "textSearchEnabled": 0,
                       "storageCleanUpIntervalInDays": 2.5, "textSearchAccuracy": "Accurate",
                       "quillot_rootpath": 12, "capture_all_screens": false})");
    Settings fresh(path);
    EXPECT_EQ(fresh.wholeNumber(SettingsKey::screenshotCaptureInterval), 60);
    EXPECT_DOUBLE_EQ(fresh.realNumber(SettingsKey::compression), 0.5);
    EXPECT_TRUE(fresh.flag(SettingsKey::textSearchEnabled));
    EXPECT_EQ(fresh.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 7);
    EXPECT_EQ(fresh.searchTextAccuracy(), SearchTextAccuracy::fast);
    EXPECT_FALSE(fresh.stringValue(kRootPathKey).has_value());
    EXPECT_FALSE(fresh.flag(SettingsKey::captureAllScreens)) << "right types are read";
}

TEST(SettingsTest, ValuesKeepTheirTypeAcrossInstances)
{
    const QString path = Settings::defaultFilePath();
    {
        Settings writer(path);
        writer.setValue(SettingsKey::screenshotCaptureInterval, 15);
        writer.setValue(SettingsKey::compression, 0.75);
        writer.setValue(SettingsKey::textSearchEnabled, false);
        writer.setValue(kRootPathKey, QStringLiteral("/Volumes/Disk"));
    }
    Settings reader(path);
    EXPECT_EQ(reader.wholeNumber(SettingsKey::screenshotCaptureInterval), 15);
    EXPECT_DOUBLE_EQ(reader.realNumber(SettingsKey::compression), 0.75);
    EXPECT_FALSE(reader.flag(SettingsKey::textSearchEnabled));
    EXPECT_EQ(reader.stringValue(kRootPathKey), QStringLiteral("/Volumes/Disk"));
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST(SettingsTest, ChangesAreAnnouncedPerKeyIncludingHandEdits)
{
    const QString path = Settings::defaultFilePath();
    Settings s(path);
    QSignalSpy spy(&s, &Settings::valueChanged);
    s.setValue("compression", 0.9);
    s.setValue("compression", 0.9);   // no change, no signal
    s.remove("compression");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "compression");

    spy.clear();
    writeFile(path, R"({"showDebugInfo": true})");
    EXPECT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.at(0).at(0).toString(), "showDebugInfo");
    EXPECT_TRUE(s.flag(SettingsKey::showDebugInfo));
}

// An edit is heard whatever existed of the file and its folders when the store started: the
// store watches the nearest folder there is and follows each one down as it is made.
TEST(SettingsTest, HandEditsAreAnnouncedWhenTheFileOrItsFoldersComeLater)
{
    const QString base = QDir::homePath() + "/later";
    const struct {
        const char* name;
        QString existingAtStart;   // made before the store starts; empty: nothing
    } cases[] = {
        {"no folders at all", QString()},
        {"no settings folder", base + "/config"},
        {"no file", base + "/config/Quillot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(base).removeRecursively();
        if (!c.existingAtStart.isEmpty())
            ASSERT_TRUE(QDir().mkpath(c.existingAtStart));
        const QString path = base + "/config/Quillot/settings.json";
        Settings s(path);
        EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 7);
        QSignalSpy spy(&s, &Settings::valueChanged);

        ASSERT_TRUE(QDir().mkpath(base + "/config/Quillot"));
        writeFile(path, R"({"storageCleanUpIntervalInDays": 3})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.contains({QStringLiteral("storageCleanUpIntervalInDays")}); }, 5000));
        EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 3);

        // The file it found is watched from then on, also when it is edited in place.
        spy.clear();
        writeFile(path, R"({"storageCleanUpIntervalInDays": 36500})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 5000));
        EXPECT_EQ(spy.at(0).at(0).toString(), "storageCleanUpIntervalInDays");
        EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 36500);
    }
}

// The clean-up or the capture engine may read an edited file before the watch reports it;
// the views that follow the key hear of the change all the same.
TEST(SettingsTest, AnEditSeenFirstByAReaderIsStillAnnounced)
{
    const QString path = Settings::defaultFilePath();
    Settings::shared().setValue("probe", 1);   // makes the folder
    writeFile(path, R"({"storageCleanUpIntervalInDays": 14})");
    Settings s(path);
    ASSERT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 14);
    QSignalSpy spy(&s, &Settings::valueChanged);
    writeFile(path, R"({"storageCleanUpIntervalInDays": 3, "compression": 0.25})");
    EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 5000));
    QStringList keys;
    for (const QList<QVariant>& signal : std::as_const(spy))
        keys << signal.at(0).toString();
    keys.removeDuplicates();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"compression", "storageCleanUpIntervalInDays"}));
}

namespace {
const QString kSecretFlag = QStringLiteral("blacklist_state_org.example.Secret");

// A settings file of its own per test, in a folder emptied first, away from the shared store
// the logger reads.
QString privatePath()
{
    QDir(QDir::homePath() + "/cfg").removeRecursively();
    QDir().mkpath(QDir::homePath() + "/cfg");
    return QDir::homePath() + "/cfg/settings.json";
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

QStringList settingsLines(const LogCapture& logs)
{
    return logs.withPrefix("[Settings] ");
}

// Contents that exist but are no JSON object: a typo, a write cut short, nothing, other JSON.
struct UnreadableCase {
    const char* name;
    QByteArray bytes;
    const char* reason;
};

const std::vector<UnreadableCase>& unreadableCases()
{
    static const std::vector<UnreadableCase> cases = {
        {"typo", R"({"blacklist_state_org.example.Secret": true,, "compression": 0.1})", "at offset"},
        {"write cut short", R"({"blacklist_state_org.example.Secret": tr)", "at offset"},
        {"empty file", "", "at offset"},
        {"an array", "[true]", "not a JSON object"},
    };
    return cases;
}
}

TEST(SettingsTest, UnreadableFileKeepsTheValuesInEffectUntilItCanBeReadAgain)
{
    for (const UnreadableCase& c : unreadableCases()) {
        SCOPED_TRACE(c.name);
        const QString path = privatePath();
        writeFile(path, R"({"blacklist_state_org.example.Secret": true, "compression": 0.8})");
        Settings s(path);
        ASSERT_TRUE(s.boolValue(kSecretFlag, false));
        LogCapture logs;

        writeFile(path, c.bytes);
        s.reload();
        EXPECT_TRUE(s.boolValue(kSecretFlag, false)) << "the hide flag must not fall back to false";
        EXPECT_DOUBLE_EQ(s.realNumber(SettingsKey::compression), 0.8);
        s.reload();   // the watcher may look more than once at one change
        const QStringList bad = settingsLines(logs);
        ASSERT_EQ(bad.size(), 1) << qPrintable(bad.join('\n'));
        EXPECT_TRUE(bad[0].startsWith("[Settings] Cannot read " + path + " (")) << qPrintable(bad[0]);
        EXPECT_TRUE(bad[0].contains(c.reason)) << qPrintable(bad[0]);
        EXPECT_EQ(readBytes(path), c.bytes) << "reading never rewrites the file";

        // A hand edit that mends the file is taken at once, with one line saying so.
        logs.clear();
        QSignalSpy spy(&s, &Settings::valueChanged);
        writeFile(path, R"({"blacklist_state_org.example.Secret": false})");
        s.reload();
        EXPECT_FALSE(s.boolValue(kSecretFlag, true));
        EXPECT_DOUBLE_EQ(s.realNumber(SettingsKey::compression), 0.5);
        EXPECT_EQ(settingsLines(logs), QStringList{"[Settings] " + path + " can be read again"});
        EXPECT_GE(spy.count(), 2);
    }
}

TEST(SettingsTest, StartOverAnUnreadableFileTakesTheLastGoodCopy)
{
    const QString path = privatePath();
    const QString copy = Settings::lastGoodPath(path);
    {
        Settings writer(path);
        writer.setValue(kSecretFlag, true);
    }
    EXPECT_EQ(readObject(copy).value(kSecretFlag), QJsonValue(true)) << "a save keeps the copy";
    EXPECT_EQ(QFile::permissions(copy) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
              0)
        << "the copy holds the hide flags: owner only";

    // A good file written by hand is copied when it is read.
    writeFile(path, R"({"blacklist_state_org.example.Secret": true, "compression": 0.7})");
    EXPECT_DOUBLE_EQ(Settings(path).realNumber(SettingsKey::compression), 0.7);
    EXPECT_EQ(readObject(copy).value("compression"), QJsonValue(0.7));

    for (const UnreadableCase& c : unreadableCases()) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        LogCapture logs;
        Settings started(path);
        EXPECT_TRUE(started.boolValue(kSecretFlag, false));
        EXPECT_DOUBLE_EQ(started.realNumber(SettingsKey::compression), 0.7);
        const QStringList lines = settingsLines(logs);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(path) && lines[0].contains(c.reason) && lines[0].endsWith("using the last good copy " + copy))
            << qPrintable(lines[0]);
    }

    // Without a copy there is nothing better than the defaults, and the line says so.
    ASSERT_TRUE(QFile::remove(copy));
    LogCapture logs;
    Settings bare(path);
    EXPECT_FALSE(bare.boolValue(kSecretFlag, false));
    ASSERT_EQ(settingsLines(logs).size(), 1);
    EXPECT_TRUE(settingsLines(logs)[0].endsWith("every setting reads as its default")) << qPrintable(settingsLines(logs)[0]);
}

TEST(SettingsTest, WritingOverAnUnreadableFileKeepsItFirst)
{
    const QString path = privatePath();
    const QDir folder = QFileInfo(path).dir();
    writeFile(path, R"({"blacklist_state_org.example.Secret": true})");
    Settings s(path);
    ASSERT_TRUE(s.boolValue(kSecretFlag, false));
    const QByteArray broken = R"({"blacklist_state_org.example.Secret": true, "compression": 0.)";
    writeFile(path, broken);
    s.reload();

    LogCapture logs;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    s.setValue(SettingsKey::compression, 0.3);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QStringList kept = folder.entryList({"settings.json.broken-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const qint64 epoch = kept[0].mid(QStringLiteral("settings.json.broken-").size()).toLongLong();
    EXPECT_TRUE(epoch >= before && epoch <= after) << qPrintable(kept[0]);
    EXPECT_EQ(readBytes(folder.filePath(kept[0])), broken) << "kept byte for byte";
    EXPECT_EQ(settingsLines(logs), QStringList{"[Settings] Kept the unreadable " + path + " as " + folder.filePath(kept[0])});
    // The new file holds the values in effect, not an empty store with one value.
    EXPECT_EQ(readObject(path), (QJsonObject{{kSecretFlag, true}, {"compression", 0.3}}));
    EXPECT_EQ(readObject(Settings::lastGoodPath(path)), readObject(path));

    // A good file is simply written over; a second break in the same second keeps both.
    s.setValue(SettingsKey::compression, 0.4);
    EXPECT_EQ(folder.entryList({"settings.json.broken-*"}, QDir::Files).size(), 1);
    writeFile(path, "{");
    s.reload();
    s.remove(SettingsKey::compression);
    writeFile(path, "}");
    s.reload();
    s.setValue(SettingsKey::compression, 0.6);
    QStringList brokenBytes;
    for (const QString& name : folder.entryList({"settings.json.broken-*"}, QDir::Files))
        brokenBytes << QString::fromUtf8(readBytes(folder.filePath(name)));
    brokenBytes.sort();
    EXPECT_EQ(brokenBytes, (QStringList{"{", QString::fromUtf8(broken), "}"}));
    EXPECT_EQ(readObject(path), (QJsonObject{{kSecretFlag, true}, {"compression", 0.6}}));
}

TEST(SettingsTest, OnlyABoundedRegularFileIsRead)
{
    const QString path = privatePath();
    const QString copy = Settings::lastGoodPath(path);
    // Past the bound, though every byte of it is good JSON.
    const QByteArray huge = R"({"blacklist_state_org.example.Secret": false, "pad": ")" + QByteArray(Settings::kMaxFileBytes, 'x') + "\"}";
    struct KindCase {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const std::vector<KindCase> cases = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, "not a regular file"},
        // (a link to /dev/zero once grew the memory without end; /dev/null shows the same
        // mistake without that danger)
        {"link to a device", [&] { ASSERT_TRUE(QFile::link("/dev/null", path)); }, "not a regular file"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, "not a regular file"},
        {"too large", [&] { writeFile(path, huge); }, "larger than"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(copy, R"({"blacklist_state_org.example.Secret": true})");
        c.make();
        LogCapture logs;
        // On a thread of its own, so a read that blocks fails the case instead of hanging.
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> hidden = done->get_future();
        std::thread([path, done] { done->set_value(Settings(path).boolValue(kSecretFlag, false)); }).detach();
        if (hidden.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "reading the settings did not finish";
            // Let a reader stuck on the FIFO go.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            ASSERT_EQ(hidden.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        EXPECT_TRUE(hidden.get()) << "the last good copy is used";
        const QStringList lines = settingsLines(logs);
        EXPECT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.value(0).contains(c.reason)) << qPrintable(lines.value(0));
        QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    }
}

namespace {
// Writes the whole file with plain system calls, the way the editors below do.
void writeWhole(const QString& path, const QByteArray& bytes, int flags, mode_t mode = 0644)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | flags, mode);
    ASSERT_GE(fd, 0) << qPrintable(path);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

void renameFile(const QString& from, const QString& to)
{
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0) << std::strerror(errno);
}

QByteArray ageAndHideFlag(int days)
{
    return QStringLiteral(R"({"storageCleanUpIntervalInDays": %1, "blacklist_state_org.example.Secret": true})").arg(days).toUtf8();
}

// The ways editors save a file, each as its own sequence of system calls.
struct EditorSave {
    const char* name;
    std::function<void(const QString& path, const QByteArray& bytes)> save;
};

const std::vector<EditorSave>& editorSaves()
{
    static const std::vector<EditorSave> saves = {
        {"in place, truncated first", [](const QString& path, const QByteArray& bytes) { writeWhole(path, bytes, O_TRUNC); }},
        {"a temporary file renamed over it",
         [](const QString& path, const QByteArray& bytes) {
             writeWhole(path + ".tmp", bytes, O_CREAT | O_TRUNC);
             renameFile(path + ".tmp", path);
         }},
        {"renamed away, then made anew and written",
         [](const QString& path, const QByteArray& bytes) {
             renameFile(path, path + "~");
             writeWhole(path, bytes, O_CREAT | O_TRUNC);
             ::unlink(QFile::encodeName(path + "~").constData());
         }},
        {"copied to a backup, then written in place",
         [](const QString& path, const QByteArray& bytes) {
             writeWhole(path + "~", readBytes(path), O_CREAT | O_TRUNC);
             writeWhole(path, bytes, O_TRUNC);
             ::unlink(QFile::encodeName(path + "~").constData());
         }},
    };
    return saves;
}
}

// A reader that caught the file between two steps of a save once read every setting at its
// default: the clean-up deleted by 7 days and the capture took a hidden application's windows.
TEST(SettingsTest, AReaderSeesOnlyTheValueBeforeOrAfterAnEditorsSave)
{
    for (const EditorSave& editor : editorSaves()) {
        SCOPED_TRACE(editor.name);
        const QString path = privatePath();
        writeFile(path, ageAndHideFlag(365));
        Settings s(path);
        ASSERT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 365);

        std::atomic<bool> saving{true};
        std::atomic<int> reads{0};
        QStringList strays;   // what readers saw other than 365 or 366 with the application hidden
        QMutex straysMutex;
        const auto look = [&] {
            const qint64 days = s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays);
            const bool hidden = s.boolValue(kSecretFlag, false);
            if ((days != 365 && days != 366) || !hidden) {
                QMutexLocker lock(&straysMutex);
                strays << QStringLiteral("%1 days, hidden %2").arg(days).arg(hidden);
            }
        };
        std::thread reader([&] {
            while (saving) {
                look();
                ++reads;
            }
        });
        QSignalSpy spy(&s, &Settings::valueChanged);
        int days = 365;
        for (int i = 0; i < 200; ++i) {
            days = days == 365 ? 366 : 365;
            editor.save(path, ageAndHideFlag(days));
            // The watch's own reads run here, between saves.
            QCoreApplication::processEvents();
            look();
        }
        saving = false;
        reader.join();
        EXPECT_GT(reads.load(), 0);
        EXPECT_TRUE(strays.isEmpty()) << strays.size() << " reads, first: " << qPrintable(strays.value(0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays) == days; }, 5000));
        EXPECT_TRUE(s.boolValue(kSecretFlag, false));
    }
}

// Removing the file (or its folder) still resets every setting, once it has stayed away longer
// than an editor's save takes; the views hear of it without anything reading the store.
TEST(SettingsTest, ARemovedFileReadsAsDefaultsOnceTheGraceHasPassed)
{
    const struct {
        const char* name;
        std::function<void(const QString& path)> remove;
    } cases[] = {
        {"file deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
        {"folder removed", [](const QString& path) { ASSERT_TRUE(QFileInfo(path).dir().removeRecursively()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = privatePath();
        writeFile(path, ageAndHideFlag(365));
        Settings s(path);
        ASSERT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 365);
        QSignalSpy spy(&s, &Settings::valueChanged);

        QElapsedTimer sinceRemoval;
        sinceRemoval.start();
        c.remove(path);
        const qint64 days = s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays);
        const bool hidden = s.boolValue(kSecretFlag, false);
        if (sinceRemoval.elapsed() < Settings::kAbsenceGraceMs / 2) {
            EXPECT_EQ(days, 365) << "the values in effect stay through the grace";
            EXPECT_TRUE(hidden);
        }
        ASSERT_TRUE(spy.wait(Settings::kAbsenceGraceMs + 5000)) << "announced without a read";
        EXPECT_GE(sinceRemoval.elapsed(), Settings::kAbsenceGraceMs);
        QStringList keys;
        for (const QList<QVariant>& signal : std::as_const(spy))
            keys << signal.at(0).toString();
        keys.sort();
        EXPECT_EQ(keys, (QStringList{kSecretFlag, "storageCleanUpIntervalInDays"}));
        EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 7);
        EXPECT_FALSE(s.boolValue(kSecretFlag, false));
    }
}

namespace {
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({".*.json*", "*.broken-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}
}

// A settings file that is a link to a file kept elsewhere (a dotfile, say): a save replaces
// that file, so it goes on holding the settings, and edits to it go on being heard.
TEST(SettingsTest, ASaveThroughALinkReplacesItsTargetAndItsEditsAreHeard)
{
    const QByteArray good = R"({"compression": 0.25})";
    const QByteArray typo = R"({"compression": 0.25,,})";
    const struct {
        const char* name;
        QStringList links;    // from the settings path to the last link, each naming the next
        QString linkText;     // what the last link names; relative to its folder when not absolute
        QByteArray target;    // empty: no target yet
        QJsonObject saved;
    } cases[] = {
        {"absolute link", {"cfg/settings.json"}, "HOME/dotfiles/quillot.json", good, {{"compression", 0.25}, {"storageCleanUpIntervalInDays", 31}}},
        {"relative link", {"cfg/settings.json"}, "../dotfiles/quillot.json", good, {{"compression", 0.25}, {"storageCleanUpIntervalInDays", 31}}},
        {"chain of links", {"cfg/settings.json", "cfg/middle.json"}, "HOME/dotfiles/quillot.json", good,
         {{"compression", 0.25}, {"storageCleanUpIntervalInDays", 31}}},
        {"link made before its target", {"cfg/settings.json"}, "HOME/dotfiles/quillot.json", {}, {{"storageCleanUpIntervalInDays", 31}}},
        // kept aside beside itself first, like a settings file of its own
        {"link to a file with a typo", {"cfg/settings.json"}, "HOME/dotfiles/quillot.json", typo, {{"storageCleanUpIntervalInDays", 31}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString home = QDir::homePath();
        const QString path = privatePath();
        const QString dotfiles = home + "/dotfiles";
        const QString target = dotfiles + "/quillot.json";
        QDir(dotfiles).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dotfiles));
        if (!c.target.isEmpty()) {
            writeFile(target, c.target);
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        }
        for (int i = 0; i < c.links.size(); ++i) {
            const QString from = home + "/" + c.links[i];
            const QString to = i + 1 < c.links.size() ? home + "/" + c.links[i + 1] : QString(c.linkText).replace("HOME", home);
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(from).constData()), 0);
        }

        Settings s(path);
        s.setValue(SettingsKey::storageCleanUpIntervalInDays, 31);
        for (const QString& link : c.links)
            EXPECT_TRUE(isLink(home + "/" + link)) << qPrintable(link) << " is still a link";
        EXPECT_EQ(readObject(target), c.saved);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.target.isEmpty() ? 0600u : 0640u) << "a file of the person's own keeps its mode; a new one is owner-only";
        const QStringList kept = leftovers(dotfiles);
        if (c.target == typo) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_TRUE(kept[0].startsWith("quillot.json.broken-")) << qPrintable(kept[0]);
            EXPECT_EQ(readBytes(dotfiles + "/" + kept[0]), typo);
        } else {
            EXPECT_EQ(kept, QStringList{}) << "no temporary file is left";
        }

        // The file now at the end of the links is the one watched, whichever way it is edited.
        const struct {
            const char* how;
            int days;
            std::function<void(const QByteArray&)> edit;
        } edits[] = {
            {"in place", 3, [&](const QByteArray& bytes) { writeWhole(target, bytes, O_TRUNC); }},
            {"by rename in its own folder", 14,
             [&](const QByteArray& bytes) {
                 writeWhole(target + ".new", bytes, O_CREAT | O_TRUNC);
                 renameFile(target + ".new", target);
             }},
        };
        for (const auto& e : edits) {
            SCOPED_TRACE(e.how);
            QSignalSpy spy(&s, &Settings::valueChanged);
            e.edit(QStringLiteral(R"({"storageCleanUpIntervalInDays": %1})").arg(e.days).toUtf8());
            EXPECT_TRUE(spy.wait(5000)) << "the edit is heard";
            EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), e.days);
        }
    }
}

// A link to a folder leads to no file to save into: the link is kept aside, as any settings
// file that cannot be read, and the folder is left as it was.
TEST(SettingsTest, ALinkToAFolderIsKeptAsideAndTheFolderLeftAlone)
{
    const QString path = privatePath();
    const QString folder = QDir::homePath() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/inside.txt", "kept");
    ASSERT_TRUE(QFile::link(folder, path));
    Settings s(path);
    s.setValue(SettingsKey::storageCleanUpIntervalInDays, 31);
    EXPECT_FALSE(isLink(path));
    EXPECT_EQ(readObject(path), (QJsonObject{{"storageCleanUpIntervalInDays", 31}}));
    const QStringList kept = QFileInfo(path).dir().entryList({"settings.json.broken-*"}, QDir::System | QDir::AllEntries);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(isLink(QFileInfo(path).dir().filePath(kept[0])));
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"inside.txt"});
    EXPECT_EQ(readBytes(folder + "/inside.txt"), "kept");
}

// A link into a folder that is not there (a drive not mounted yet) is no reason to drop the
// link: the save fails and says so, and the value holds while Quillot runs.
TEST(SettingsTest, ALinkWhoseTargetCannotBeWrittenStaysALink)
{
    const QString path = privatePath();
    const QString target = QDir::homePath() + "/unmounted/quillot.json";
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    Settings s(path);
    LogCapture logs;
    s.setValue(SettingsKey::storageCleanUpIntervalInDays, 31);
    EXPECT_TRUE(isLink(path));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/unmounted"));
    EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 31);
    const QStringList lines = settingsLines(logs);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("[Settings] Cannot write " + target + ": ")) << qPrintable(lines[0]);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{"settings.json"});
}

// The file replaced by a save may still be open elsewhere (a `tail -f`), so it lives on: the
// watch must move to the file now at the path, or the next edit in place goes unheard.
TEST(SettingsTest, AfterItsOwnSaveTheStoreHearsEditsToTheNewFile)
{
    const QString path = privatePath();
    writeFile(path, R"({"storageCleanUpIntervalInDays": 14})");
    const int heldOpen = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldOpen, 0);
    Settings s(path);
    auto* watcher = s.findChild<QFileSystemWatcher*>();
    ASSERT_NE(watcher, nullptr);
    QSignalSpy folderChanges(watcher, &QFileSystemWatcher::directoryChanged);
    s.setValue(SettingsKey::storageCleanUpIntervalInDays, 31);
    // The store's own rename is heard first, so the edit below is not read along with it.
    ASSERT_TRUE(folderChanges.wait(5000));
    QCoreApplication::processEvents();

    QSignalSpy spy(&s, &Settings::valueChanged);
    writeWhole(path, R"({"storageCleanUpIntervalInDays": 3})", O_TRUNC);
    EXPECT_TRUE(spy.wait(5000)) << "the edit in place is heard";
    EXPECT_EQ(s.wholeNumber(SettingsKey::storageCleanUpIntervalInDays), 3);
    ::close(heldOpen);
}
