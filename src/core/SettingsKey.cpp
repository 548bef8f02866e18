/*
 * Holds the fixed table of the 20 catalogue settings and the lookups over it. definitionOf finds a
 * row by the key's enum value, so the table's rows must stay in the enum's declaration order.
 * keyText gives the name stored in the file, and the last two functions turn search accuracy into
 * its stored text and back.
 */
#include "core/SettingsKey.h"

const std::array<SettingDefinition, 20>& settingsCatalogue()
{
    using K = SettingsKey;
    using T = SettingType;
    // Built once, on the first call, as a function-local static. Row N must describe enumerator N;
    // for example, compression is enumerator 18 and so must be row 18. Stored names can differ
    // from the enum names, as "capture_all_screens" shows.
    static const std::array<SettingDefinition, 20> catalogue{{
        {K::sendAmplitudeData, "sendAmplitudeData", T::Flag, true},
        {K::showsIconInDock, "showsIconInDock", T::Flag, true},
        {K::iconOnlyInButtons, "iconOnlyInButtons", T::Flag, false},
        {K::cleanOnLaunchAutomatically, "cleanOnLaunchAutomatically", T::Flag, true},
        {K::storageCleanUpIntervalInDays, "storageCleanUpIntervalInDays", T::WholeNumber, 7},
        {K::captureAllScreens, "capture_all_screens", T::Flag, true},
        {K::captureAllScreensHighQuality, "capture_all_screens_highquality", T::Flag, true},
        {K::screenshotCaptureInterval, "screenshotCaptureInterval", T::WholeNumber, 60},
        {K::textSearchEnabled, "textSearchEnabled", T::Flag, true},
        {K::textSearchIsAccurate, "textSearchIsAccurate", T::None, QJsonValue(QJsonValue::Undefined)},
        {K::textSearchAccuracy, "textSearchAccuracy", T::Text, QStringLiteral("fast")},
        {K::textSearchLanguageChosen, "textSearchLanguageChosen", T::Text, QStringLiteral("auto")},
        {K::showDebugInfo, "showDebugInfo", T::Flag, false},
        {K::showDebugInfoTimeline, "showDebugInfoTimeline", T::Flag, false},
        {K::colorizeSource, "colorizeSource", T::None, QJsonValue(QJsonValue::Undefined)},
        {K::notesOnTimelineEnabled, "notesOnTimelineEnabled", T::Flag, false},
        {K::betaChannelUpdatesEnabled, "betaChannelUpdatesEnabled", T::Flag, false},
        {K::showTimeDebugInfo, "showTimeDebugInfo", T::Flag, false},
        {K::compression, "compression", T::RealNumber, 0.5},
        {K::allowDebugLogging, "allowDebugLogging", T::Flag, false},
    }};
    return catalogue;
}

const SettingDefinition& definitionOf(SettingsKey key)
{
    // This indexes the table without checking that the key is in range.
    return settingsCatalogue()[size_t(key)];
}

QString keyText(SettingsKey key)
{
    return QString::fromLatin1(definitionOf(key).text);
}

QString storedText(SearchTextAccuracy accuracy)
{
    // With only two enumerators, every value other than accurate is stored as "fast".
    return accuracy == SearchTextAccuracy::accurate ? QStringLiteral("accurate") : QStringLiteral("fast");
}

std::optional<SearchTextAccuracy> searchTextAccuracyFromText(const QString& text)
{
    // The comparison is exact and case-sensitive, so "Fast" or " fast" gives nullopt. Each text
    // that storedText produces maps back to its own value.
    if (text == QLatin1String("fast"))
        return SearchTextAccuracy::fast;
    if (text == QLatin1String("accurate"))
        return SearchTextAccuracy::accurate;
    return std::nullopt;
}
