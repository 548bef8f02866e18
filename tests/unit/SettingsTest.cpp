#include "core/SettingsKey.h"
#include "core/Settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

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

TEST(SettingsTest, BrokenFileReadsAsEmpty)
{
    Settings::shared().setValue("probe", 1);
    writeFile(Settings::defaultFilePath(), "{ not json");
    Settings s(Settings::defaultFilePath());
    EXPECT_EQ(s.wholeNumber(SettingsKey::screenshotCaptureInterval), 60);
    s.setValue("compression", 0.3);
    EXPECT_DOUBLE_EQ(Settings(Settings::defaultFilePath()).realNumber(SettingsKey::compression), 0.3);
}
