/*
 * Fills two columns of labels for the model's selection. refresh writes the fixed left lines at
 * once, clears the right column and starts a worker that queries the usage and search stores for
 * the selection's timestamp. Each refresh increments m_generation and tags its look-up with the
 * new value; applyLookUps drops any result whose tag is not the latest, so only the last refresh's
 * answer is shown. The line lists mirror what the labels show and are rebuilt together with them.
 * Watchers are children of the panel, so the destructor can find and wait for any that are still
 * running.
 */
#include "timeline/ScreenshotDebugPanel.h"

#include "capture/AppListManager.h"
#include "capture/DateHelpers.h"
#include "capture/SearchManager.h"
#include "capture/UsageManager.h"
#include "timeline/ViewModel.h"
#include "ui/Strings.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent>

struct ScreenshotDebugPanel::LookUps {
    // The value of m_generation at the refresh that started this look-up.
    quint64 generation = 0;
    // Kept so applyLookUps can search the model's name hash with the same key.
    QString timestampText;
    std::optional<UsageManager::UsageResult> usage;
    std::optional<QString> ocrText;
};

namespace {
QLabel* makeLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

void clearLayout(QLayout* layout)
{
    // Takes items from the front until the layout is empty, deleting each item's widget together
    // with the item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}
}

ScreenshotDebugPanel::ScreenshotDebugPanel(ViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    m_left = new QVBoxLayout;
    m_right = new QVBoxLayout;
    row->addLayout(m_left, 1);
    row->addLayout(m_right, 1);
}

ScreenshotDebugPanel::~ScreenshotDebugPanel()
{
    // A running look-up uses the stores; it must not outlive the panel that asked for it.
    for (QFutureWatcher<LookUps>* watcher : findChildren<QFutureWatcher<LookUps>*>())
        watcher->waitForFinished();
}

QStringList ScreenshotDebugPanel::leftLines() const
{
    return m_leftLines;
}

QStringList ScreenshotDebugPanel::rightLines() const
{
    return m_rightLines;
}

void ScreenshotDebugPanel::setLines(QVBoxLayout* column, const QStringList& lines)
{
    clearLayout(column);
    for (const QString& line : lines)
        column->addWidget(makeLine(line, this));
}

void ScreenshotDebugPanel::refresh(const QDateTime& shownDate)
{
    const int index = m_model.selectedImageIndex();
    const QStringList paths = m_model.imagePaths();
    const QList<qint64> timestamps = m_model.timestamps();
    // An index outside either list returns before anything changes, so the panel keeps its
    // previous content and generation.
    if (index < 0 || index >= paths.size() || index >= timestamps.size())
        return;
    // Pre-increment, so the first refresh is tagged 1.
    const quint64 generation = ++m_generation;
    const QString t = QString::number(timestamps[index]);

    // The third entry shows the index over the last index; for example, the third of ten
    // screenshots reads "2 / 9".
    m_fixedLeftLines = {
        QStringLiteral("selectedDate: ") + shownDate.toString(Qt::ISODate),
        QStringLiteral("viewModel.selectedDate: ") + m_model.selectedDate().toString(Qt::ISODate),
        Strings::fill(QStringLiteral("%lld / %lld"), {qint64(index), qint64(paths.size() - 1)}),
        paths[index],
        t,
        formatEpochDateTime(t),
    };
    m_leftLines = m_fixedLeftLines;
    m_rightLines.clear();
    setLines(m_left, m_leftLines);
    clearLayout(m_right);

    // Raw pointers go to the worker; the destructor's wait keeps the panel, and the stores reached
    // through it, in place until the worker ends.
    UsageManager* usage = &m_model.usageManager();
    SearchManager* sm = &m_model.sm();
    auto* watcher = new QFutureWatcher<LookUps>(this);
    // The watcher lives on the UI thread, so this handler runs there; it is scheduled for deletion
    // after its result has been read.
    connect(watcher, &QFutureWatcher<LookUps>::finished, this, [this, watcher] {
        applyLookUps(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([usage, sm, t, generation] {
        LookUps result;
        result.generation = generation;
        result.timestampText = t;
        // Only the first usage row found for the timestamp is shown.
        const QList<UsageManager::UsageResult> rows = usage->searchTimestamp(t);
        if (!rows.isEmpty())
            result.usage = rows.first();
        if (const auto row = sm->getDataOnTimestamp(t))
            result.ocrText = row->imagetext;
        return result;
    }));
}

void ScreenshotDebugPanel::applyLookUps(const LookUps& result)
{
    if (result.generation != m_generation)
        return;

    // Starts again from the fixed lines, so the look-up lines replace any earlier ones instead of
    // piling up.
    m_leftLines = m_fixedLeftLines;
    std::optional<QString> iconIdentifier;
    if (result.usage) {
        m_leftLines << result.usage->identifier + QStringLiteral(" - ") + result.usage->name;
        // The value found for the timestamp is shown as a line and also used as the identifier for
        // the icon.
        const NameHash names = m_model.namehash();
        if (const auto it = names.constFind(result.timestampText); it != names.constEnd()) {
            m_leftLines << it.value();
            iconIdentifier = it.value();
        } else {
            m_leftLines << QStringLiteral("Color N/A");
        }
    } else {
        m_leftLines << QStringLiteral("Usage data N/A");
    }
    setLines(m_left, m_leftLines);
    if (iconIdentifier) {
        // The icon label is added under the lines only if AppListManager returns an icon.
        if (const auto icon = AppListManager::shared().appIcon(*iconIdentifier)) {
            auto* label = new QLabel(this);
            label->setPixmap(icon->pixmap(24, 24));
            label->setAlignment(Qt::AlignHCenter);
            m_left->addWidget(label);
        }
    }

    clearLayout(m_right);
    if (result.ocrText) {
        // m_rightLines keeps the full recognised text as its second entry, while the label shows
        // it word-wrapped in a scroll area at most 300 px high.
        m_rightLines = {QStringLiteral("OCR contents:"), *result.ocrText};
        m_right->addWidget(makeLine(m_rightLines[0], this));
        auto* scroll = new QScrollArea(this);
        scroll->setMaximumHeight(300);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* text = makeLine(*result.ocrText, scroll);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setWordWrap(true);
        scroll->setWidget(text);
        m_right->addWidget(scroll);
    } else {
        m_rightLines = {QStringLiteral("OCR is NULL")};
        m_right->addWidget(makeLine(m_rightLines[0], this));
    }
    // Emitted only for the look-up of the latest refresh; older results return before reaching
    // this line.
    emit lookUpsFinished();
}
