/*
 * Builds the storage page of the settings: the data folder's location with a change link, the
 * clean-at-launch toggle, the clean-up age menu, the space used with delete-older and delete-all
 * buttons, and a per-day summary list that can be shown or hidden. The size and the summary are
 * worked out by runInBackground, and each run carries a request number so that a result overtaken
 * by a newer run is dropped. Once setDataFolderMove has given it a move, the move's view takes the
 * place of the rows while the move is not idle, and every delete is refused. Deletes go through
 * the CleanupHelper off the UI thread and then refresh the size.
 */
#include "app/StorageSettingsView.h"
#include "ui/Divider.h"

#include "app/DataFolderMoveView.h"
#include "app/DataFolderMover.h"
#include "app/SettingsRows.h"
#include "capture/CleanupHelper.h"
#include "capture/DataFolder.h"
#include "capture/URLFileAttribute.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "ui/BackgroundTask.h"
#include "ui/OptionsView.h"
#include "ui/SettingToggleRow.h"
#include "ui/SettingsBinding.h"
#include "ui/Strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

const QList<qint64>& StorageSettingsView::intervalOptionsStorageDays()
{
    // The ages in days that the clean-up menu offers.
    static const QList<qint64> options{1, 2, 3, 4, 5, 6, 7, 14, 23, 30, 40, 50, 60, 180, 365, 9999};
    return options;
}

StorageSettingsView::StorageSettingsView(Settings& settings, ScreenshotManager& engine, CleanupHelper& cleanUpHelper, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_engine(engine)
    , m_cleanUpHelper(cleanUpHelper)
    , m_rows(new QWidget(this))
    , m_location(SettingsRows::greyLabel(QString(), this))
    , m_sizeOlder(SettingsRows::greyLabel(kCalculating, this))
    , m_sizeAll(SettingsRows::greyLabel(kCalculating, this))
    , m_deleteOlder(new QPushButton(this))
    , m_deleteAll(new QPushButton(Strings::text(QStringLiteral("settings.button.delete.all.data")), this))
    , m_summary(new QListWidget(this))
{
    // The outer layout holds only m_rows for now; setDataFolderMove later appends the move view to
    // it, so that one can be hidden while the other shows.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_rows, 1);
    auto* column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);

    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(new QLabel(Strings::text(QStringLiteral("settings.move.location")), this));
    locationRow->addStretch(1);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    locationRow->addWidget(m_location);
    auto* change = SettingsRows::linkButton(QStringLiteral("settings.move.change.location"), this);
    locationRow->addWidget(change);
    column->addLayout(locationRow);
    connect(change, &QPushButton::clicked, this, [this] {
        // m_moveView stays null until setDataFolderMove is called, so before then the link only
        // writes a log line.
        if (m_moveView)
            m_moveView->chooseNewLocation();
        else
            KRLogger::shared().log(QStringLiteral("[StorageSettingsView] Moving the data folder is not available"));
    });

    column->addWidget(Divider::make(this));
    column->addWidget(new ToggleView(QStringLiteral("setting.storage.auto.clean"),
                                     SettingBindings::flag(settings, SettingsKey::cleanOnLaunchAutomatically), this));
    column->addWidget(Divider::make(this));

    column->addWidget(SettingsRows::countMenu(QStringLiteral("settings.storage.clean.older.than"), intervalOptionsStorageDays(),
                                              QStringLiteral("label.older.than.x.days"), settings,
                                              SettingsKey::storageCleanUpIntervalInDays, this));
    column->addWidget(Divider::make(this));

    auto* usedRow = new QHBoxLayout;
    usedRow->addWidget(new QLabel(Strings::text(QStringLiteral("settings.storage.space.used")), this), 0, Qt::AlignTop);
    auto* summaryLink = SettingsRows::linkButton(QStringLiteral("settings.storage.show.summary"), this);
    usedRow->addWidget(summaryLink, 0, Qt::AlignTop);
    usedRow->addStretch(1);
    usedRow->addWidget(m_sizeOlder, 0, Qt::AlignTop | Qt::AlignRight);
    usedRow->addWidget(m_deleteOlder, 0, Qt::AlignTop);
    column->addLayout(usedRow);
    connect(summaryLink, &QPushButton::clicked, this, [this] { toggleStorageSummary(); });
    connect(m_deleteOlder, &QPushButton::clicked, this, [this] { deleteOlderThanNow(); });
    SettingsBinding::follow(this, settings, SettingsKey::storageCleanUpIntervalInDays, [this] {
        // The age the clean-up will use, also one an edited file holds outside the menu.
        // Read once: the button deletes by the very age it names, whatever the file says later.
        m_deleteOlderDays = CleanupHelper::intervalDays(m_settings);
        // With no usable age the button is disabled; its text then says whether the stored value
        // has no age or is not a whole number.
        m_deleteOlder->setEnabled(m_deleteOlderDays.has_value());
        if (m_deleteOlderDays)
            m_deleteOlder->setText(Strings::format(QStringLiteral("label.delete.files.older.than.x.days"), {qint64(*m_deleteOlderDays)}));
        else if (CleanupHelper::intervalIsWholeNumber(m_settings))
            m_deleteOlder->setText(Strings::text(QStringLiteral("label.delete.files.no.age")));
        else
            m_deleteOlder->setText(Strings::text(QStringLiteral("label.delete.files.age.not.whole")));
    });

    auto* allRow = new QHBoxLayout;
    allRow->addWidget(new QLabel(QStringLiteral(" "), this), 0, Qt::AlignTop);
    allRow->addStretch(1);
    allRow->addWidget(m_sizeAll, 0, Qt::AlignTop | Qt::AlignRight);
    allRow->addWidget(m_deleteAll, 0, Qt::AlignTop);
    column->addLayout(allRow);
    connect(m_deleteAll, &QPushButton::clicked, this, [this] { showDeleteAllAlert(); });

    m_summary->setVisible(false);
    m_summary->setSelectionMode(QAbstractItemView::NoSelection);
    m_summary->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid black; }"));
    column->addWidget(m_summary, 1);
    column->addStretch(0);
}

void StorageSettingsView::setDataFolderMove(DataFolderMove* move, std::function<void()> quitApp)
{
    // Only the first non-null move is taken; later calls change nothing.
    if (m_move || !move)
        return;
    m_move = move;
    m_moveView = new DataFolderMoveView(*move, std::move(quitApp), this);
    layout()->addWidget(m_moveView);
    connect(move, &DataFolderMove::changed, this, &StorageSettingsView::followMoveState);
    followMoveState();
}

void StorageSettingsView::followMoveState()
{
    // Any state other than idle, for instance one in progress, hides the rows and shows the move
    // view instead.
    const bool idle = m_move->state() == DataFolderMove::State::idle;
    m_rows->setVisible(idle);
    m_moveView->setVisible(!idle);
    // The rows name the data folder as it is now: after a move, the new one.
    m_location->setText(rootPath());
}

bool StorageSettingsView::refusedDuringMove(const char* action) const
{
    // With no move set, nothing is ever refused.
    if (!m_move || m_move->state() == DataFolderMove::State::idle)
        return false;
    KRLogger::shared().log(QStringLiteral("[StorageSettingsView] The data folder is being moved: ") + QLatin1String(action)
                           + QStringLiteral(" refused"));
    return true;
}

// Each time the page shows, the location and the size are read again, since a clean-up or a move
// may have happened while it was hidden.
void StorageSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_location->setText(rootPath());
    updateStorageSize();
}

void StorageSettingsView::setCurSize(const QString& text)
{
    m_curSize = text;
    m_sizeOlder->setText(text);
    m_sizeAll->setText(text);
}

void StorageSettingsView::updateStorageSize()
{
    setCurSize(kCalculating);
    // Each call takes a new number, and a result is shown only if its number is still the latest:
    // for calls 1 and 2, a late result from call 1 finds m_sizeRequest at 2 and is dropped. The
    // folder is read here and passed by value, so the worker never touches this widget.
    const int request = ++m_sizeRequest;
    const QString folder = DataFolder::screenshotsPath();
    runInBackground(this, [folder] { return folderSize(folder); }, [this, request](quint64 bytes) {
        if (request != m_sizeRequest)
            return;
        setCurSize(DataFolderMover::byteCountText(bytes));
        emit sizeShown();
    });
    // The summary is of the history as it is now: after a clean-up it lists the days left.
    if (m_showsSummary)
        loadSummary();
}

void StorageSettingsView::deleteOlderThanNow()
{
    if (refusedDuringMove("delete older"))
        return;
    if (!m_deleteOlderDays) {
        // Only for its line saying why nothing is deleted by age.
        CleanupHelper::storedIntervalDays(m_settings);
        return;
    }
    cleanUpOlderThan(*m_deleteOlderDays);
}

void StorageSettingsView::showDeleteAllAlert()
{
    if (refusedDuringMove("delete all"))
        return;
    // The previous alert is deleted first, so at most one exists and m_alert always points at the
    // current one.
    delete m_alert;
    // The title names m_curSize as it is now, which reads kCalculating while a size walk is still
    // running.
    m_alert = new QMessageBox(QMessageBox::Warning, Strings::format(QStringLiteral("Really delete ALL history? It's %@"), {m_curSize}),
                              QString(), QMessageBox::NoButton, this);
    // The same question goes into the body, so it shows even where the window title is not
    // displayed.
    m_alert->setText(m_alert->windowTitle());
    auto* cancel = m_alert->addButton(Strings::text(QStringLiteral("settings.button.cancel")), QMessageBox::RejectRole);
    auto* deleteNow = m_alert->addButton(Strings::text(QStringLiteral("settings.delete.now")), QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so Enter and Esc never delete.
    m_alert->setDefaultButton(cancel);
    m_alert->setEscapeButton(cancel);
    connect(deleteNow, &QPushButton::clicked, this, [this] { deleteAllHistory(); });
    // Not modal to the application: the other tabs and windows stay usable while it is open.
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->open();
}

void StorageSettingsView::deleteAllHistory()
{
    // The move is checked again here, because one may have started while the alert was open.
    if (m_alert)
        m_alert->hide();
    if (refusedDuringMove("delete all"))
        return;
    // Every day is at least zero days old, so an age of 0 deletes the whole history.
    cleanUpOlderThan(0);
}

void StorageSettingsView::cleanUpOlderThan(int days)
{
    // The helper calls back later; the QPointer becomes null if this view has been destroyed in
    // the meantime, and then the refresh is skipped.
    QPointer<StorageSettingsView> self(this);
    m_cleanUpHelper.cleanUpInBackground(m_engine, days, [self] {
        if (self)
            self->updateStorageSize();
    });
}

void StorageSettingsView::toggleStorageSummary()
{
    // Showing the list loads it afresh; hiding it only flips the flag and the visibility.
    m_showsSummary = !m_showsSummary;
    m_summary->setVisible(m_showsSummary);
    if (m_showsSummary)
        loadSummary();
}

void StorageSettingsView::loadSummary()
{
    // The old lines are cleared at once, so the list stays empty rather than stale while the walk
    // runs; a result whose number is no longer the latest is discarded, just as with the size.
    const int request = ++m_summaryRequest;
    m_summary->clear();
    // Each image is opened to read its size: a long walk for a long history.
    runInBackground(this, [] { return CleanupHelper().storageSummaryLines(); }, [this, request](const QStringList& lines) {
        if (request != m_summaryRequest)
            return;
        m_summary->clear();
        m_summary->addItems(lines);
        emit summaryShown();
    });
}
