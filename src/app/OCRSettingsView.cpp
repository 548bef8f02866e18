/*
 * Builds the text-search settings column: an on/off toggle, an accuracy menu and a language menu,
 * each bound to a setting. The language list depends on the chosen accuracy level and is fetched
 * from the recogniser on a background task, while the language row shows a spinner in place of its
 * menu. The list is fetched again each time the view is shown, and after an accuracy change once a
 * one-second pause has passed. A request counter lets only the newest fetch fill the menu, and
 * languagesShown is emitted when it does.
 */
#include "app/OCRSettingsView.h"
#include "ui/Divider.h"

#include "app/SettingsRows.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "core/Settings.h"
#include "ui/OptionsView.h"
#include "ui/BackgroundTask.h"
#include "ui/SettingToggleRow.h"
#include "ui/Spinner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[OCRSettingsView] ") + message);
}

// The first language option, present even when the recogniser cannot list its languages.
const QString kAuto = QStringLiteral("auto");
}

OCRSettingsView::OCRSettingsView(Settings& settings, TextRecognizer& recognizer, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_recognizer(recognizer)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SettingToggleRow(QStringLiteral("settings.label.ocr.enabled.title"),
                                           QStringLiteral("settings.label.ocr.enabled.subtitle"), std::nullopt,
                                           SettingBindings::flag(settings, SettingsKey::textSearchEnabled), this));
    column->addWidget(Divider::make(this));

    QList<QVariant> accuracies;
    QStringList accuracyTitles;
    // Each accuracy is shown by its stored text, which serves both as the option's value and its
    // title.
    for (SearchTextAccuracy accuracy : kAllSearchTextAccuracies) {
        accuracies << storedText(accuracy);
        accuracyTitles << storedText(accuracy);
    }
    m_accuracyRow = new OptionsView(QStringLiteral("settings.label.ocr.accuracy.title"),
                                    QStringLiteral("settings.label.ocr.accuracy.subtitle"), accuracies, accuracyTitles,
                                    SettingBindings::value(settings, SettingsKey::textSearchAccuracy),
                                    [this] { onAccuracyChanged(); }, this);
    m_accuracyRow->setMenuWidth(kMenuWidth);
    column->addWidget(m_accuracyRow);
    column->addWidget(Divider::make(this));

    // Holds only auto until the first fetch fills it; its change callback does nothing, since a
    // language change needs no new fetch.
    m_languageRow = new OptionsView(QStringLiteral("settings.label.ocr.language.title"),
                                    QStringLiteral("settings.label.ocr.language.subtitle"), {kAuto}, {},
                                    SettingBindings::value(settings, SettingsKey::textSearchLanguageChosen), [] {}, this);
    m_languageRow->setMenuWidth(kMenuWidth);
    // The spinner box is as wide as the menu, so swapping one for the other keeps the row's width
    // steady.
    m_spinnerBox = new QWidget;
    m_spinnerBox->setFixedWidth(kMenuWidth);
    auto* box = new QHBoxLayout(m_spinnerBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->addStretch(1);
    box->addWidget(new Spinner(Spinner::ControlSize::Small, m_spinnerBox));
    m_languageRow->setPlaceholder(m_spinnerBox);
    column->addWidget(m_languageRow);
    column->addStretch(1);
    // Shows the menu at first, as neither flag is set yet; the first showEvent starts the fetch.
    updateLanguageArea();
}

QStringList OCRSettingsView::supportedLanguages(const TextRecognizer& recognizer, TextRecognizer::Level level)
{
    QString error;
    const std::optional<QStringList> languages = recognizer.recognitionLanguages(level, &error);
    // On failure the error is logged on one line and the menu still offers auto alone.
    if (!languages) {
        log(QStringLiteral("Error fetching supported languages: ") + LogText::oneLine(error));
        return {kAuto};
    }
    log(QStringLiteral("Supported languages for text recognition:"));
    for (const QString& language : *languages)
        KRLogger::shared().log(LogText::oneLine(language));
    return QStringList{kAuto} + *languages;
}

bool OCRSettingsView::showsLanguageMenu() const
{
    return m_languageRow->showsMenu();
}

void OCRSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // While an accuracy change is pending the timer started there does the fetch, so showing the
    // view does not start a second one.
    if (!m_didJustChangeAccuracy)
        buildLanguageMenu();
}

void OCRSettingsView::onAccuracyChanged()
{
    m_didJustChangeAccuracy = true;
    // Hides the language menu behind the spinner at once, as the list on show belongs to the
    // previous level.
    updateLanguageArea();
    // Not restarted by a later change: the menu comes back a second after the first one, and
    // never before (a coarse timer may fire 5 % early).
    QTimer::singleShot(kLanguageRefreshDelayMs, Qt::PreciseTimer, this, [this] {
        // Only a timer that finds the flag still set fetches; clearing it first lets a timer left
        // from an earlier change return without a second fetch.
        if (!m_didJustChangeAccuracy)
            return;
        m_didJustChangeAccuracy = false;
        buildLanguageMenu();
    });
}

void OCRSettingsView::buildLanguageMenu()
{
    // Any accuracy other than fast maps to the accurate level.
    const TextRecognizer::Level level = m_settings.searchTextAccuracy() == SearchTextAccuracy::fast
                                            ? TextRecognizer::Level::fast
                                            : TextRecognizer::Level::accurate;
    // Example: two fetches get requests 1 and 2; if 1 answers last, 1 no longer equals
    // m_languageRequest (2) and its list is dropped.
    const int request = ++m_languageRequest;
    m_loadingLanguages = true;
    updateLanguageArea();
    // Listing the models reads the disk; an answer overtaken by a newer request is dropped.
    TextRecognizer* recognizer = &m_recognizer;
    runInBackground(this, [recognizer, level] { return supportedLanguages(*recognizer, level); },
                    [this, request](const QStringList& languages) {
                        if (request != m_languageRequest)
                            return;
                        QList<QVariant> options;
                        for (const QString& language : languages)
                            options << language;
                        m_languageRow->setOptions(options);
                        // Only the newest answer clears the loading flag, so the spinner stays
                        // until the list for the current level arrives.
                        m_loadingLanguages = false;
                        updateLanguageArea();
                        emit languagesShown();
                    });
}

void OCRSettingsView::updateLanguageArea()
{
    // The spinner shows while an accuracy change is pending or a fetch is out; the menu only when
    // neither holds.
    m_languageRow->setShowsPlaceholder(m_didJustChangeAccuracy || m_loadingLanguages);
}
