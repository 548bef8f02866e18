#pragma once

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

enum class SettingType { Flag, WholeNumber, RealNumber, Text, None };

// The catalogue of user settings, in its fixed order (the order of the reset, too).
enum class SettingsKey {
    sendAmplitudeData,
    showsIconInDock,
    iconOnlyInButtons,
    cleanOnLaunchAutomatically,
    storageCleanUpIntervalInDays,
    captureAllScreens,
    captureAllScreensHighQuality,
    screenshotCaptureInterval,
    textSearchEnabled,
    textSearchIsAccurate,
    textSearchAccuracy,
    textSearchLanguageChosen,
    showDebugInfo,
    showDebugInfoTimeline,
    colorizeSource,
    notesOnTimelineEnabled,
    betaChannelUpdatesEnabled,
    showTimeDebugInfo,
    compression,
    allowDebugLogging,
};

struct SettingDefinition {
    SettingsKey key;
    const char* text;   // what is stored in the settings file
    SettingType type;
    QJsonValue defaultValue;   // Undefined for the two keys nothing reads
};

// All 20 cases, in catalogue order.
const std::array<SettingDefinition, 20>& settingsCatalogue();
const SettingDefinition& definitionOf(SettingsKey key);
QString keyText(SettingsKey key);

// Keys outside the catalogue; never reset.
inline constexpr const char* kRootPathKey = "quillot_rootpath";
inline constexpr const char* kBlacklistKeyPrefix = "blacklist_state_";

enum class SearchTextAccuracy { fast, accurate };

QString storedText(SearchTextAccuracy accuracy);
// Exactly "fast" or "accurate"; anything else is none.
std::optional<SearchTextAccuracy> searchTextAccuracyFromText(const QString& text);
inline constexpr std::array<SearchTextAccuracy, 2> kAllSearchTextAccuracies{SearchTextAccuracy::fast,
                                                                             SearchTextAccuracy::accurate};
