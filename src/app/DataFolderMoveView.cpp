/*
 * Builds one page for each non-idle state of a DataFolderMove in a stacked widget and brings
 * forward the page that matches the move's state whenever the move reports a change. The
 * constructor builds all five pages up front and keeps in members the labels, bar and warning
 * frame whose content depends on the move. refresh fills them from the move's current values and
 * picks the page. Buttons change nothing here: they call the move's runPreflightChecks, startMove
 * or cancelMove, and the resulting changed signal comes back to refresh. A preflight error is
 * shown as one alert at a time, and the success page restarts the process through a detached
 * child.
 */
#include "app/DataFolderMoveView.h"

#include "capture/DataFolder.h"
#include "app/SettingsRows.h"
#include "app/SingleInstance.h"
#include "platform/linux/ChildProcess.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QColor kOrange(0xf0, 0x8a, 0x00);
const QColor kAccent(0x0a, 0x64, 0xd2);

// The caption text beside the body text, as the move's views use it.
QFont captionFont(QFont font)
{
    // Scales the given font to 85%: a 12 pt body font gives a 10.2 pt caption.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Centred text across the page's width, wrapped only where it runs out of room.
QLabel* label(const QString& text, bool secondary = false, bool caption = false)
{
    auto* result = new QLabel(text);
    result->setAlignment(Qt::AlignCenter);
    result->setWordWrap(true);
    if (secondary)
        result->setForegroundRole(QPalette::PlaceholderText);
    if (caption)
        result->setFont(captionFont(result->font()));
    return result;
}

QLabel* headline(const QString& text)
{
    QLabel* result = label(text);
    QFont font = result->font();
    font.setBold(true);
    result->setFont(font);
    return result;
}

QLabel* symbol(const QString& name, int sizePx, const QColor& color)
{
    auto* result = new QLabel;
    result->setAlignment(Qt::AlignCenter);
    // The pixmap is rendered with the application's device pixel ratio passed along with the
    // logical size.
    result->setPixmap(SymbolIcon::pixmap(name, sizePx, color, qApp->devicePixelRatio()));
    return result;
}

// A stack centred in the page's height; the page ends it with `endColumn`.
QVBoxLayout* column(QWidget* page, int spacing)
{
    // The layout is installed on the page. This leading stretch and the trailing one from
    // endColumn share the spare height equally, so the contents sit vertically centred.
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    return layout;
}

void endColumn(QVBoxLayout* layout)
{
    layout->addStretch(1);
}

// A block of its own width in the middle of the column (the dialog is always wider). A row of
// its own, not an alignment: an aligned item would lose the height its wrapped text needs.
void addCentred(QBoxLayout* layout, QWidget* widget, int widthPx)
{
    // The fixed width gives a wrapping label a definite width to wrap at, and the equal stretches
    // on both sides centre it.
    widget->setFixedWidth(widthPx);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    layout->addLayout(row);
}

// A caption over a path, as the confirmation shows where the data is and where it goes.
QVBoxLayout* captionedPath(const QString& caption, QLabel** path)
{
    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    stack->addWidget(label(caption, true, true));
    *path = label({}, false, true);
    (*path)->setStyleSheet(QStringLiteral("color: %1;").arg(kAccent.name()));
    (*path)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The path label is handed back through `path` so that refresh can set its text later.
    stack->addWidget(*path);
    return stack;
}

QString localized(const char* key)
{
    return Strings::text(QString::fromUtf8(key));
}

// A button's title is shown as written: an "&" is no shortcut marker.
QPushButton* button(const QString& title)
{
    // Each "&" is doubled: "Quit & Relaunch" becomes "Quit && Relaunch", which Qt draws as a
    // single literal ampersand with no mnemonic.
    return new QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
}


// Filled in a colour: the one button that goes ahead.
void makeProminent(QPushButton* button, const QColor& colour)
{
    // The pressed state uses the same colour darkened by a factor of 1.2.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
                                         "padding: 4px 16px; } QPushButton:pressed { background: %2; }")
                              .arg(colour.name(), colour.darker(120).name()));
}
}

DataFolderMoveView::DataFolderMoveView(DataFolderMove& move, std::function<void()> quitApp, QWidget* parent)
    : QWidget(parent)
    , m_move(move)
    , m_quitApp(std::move(quitApp))
    , m_pages(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // A braced list is evaluated left to right, so every page member is assigned before the loop
    // adds it. The first page added, checking, is current until refresh chooses one.
    for (QWidget* page : {m_checking = checkingPage(), m_confirmation = confirmationPage(), m_progress = progressPage(),
                          m_failed = failedPage(), m_succeeded = succeededPage()})
        m_pages->addWidget(page);
    // The connection is made before the first refresh, so no change that follows construction is
    // missed.
    connect(&m_move, &DataFolderMove::changed, this, &DataFolderMoveView::refresh);
    // Shows the page, and any pending alert, for whatever state the move already holds.
    refresh();
}

void DataFolderMoveView::chooseNewLocation()
{
    // The dialog opens on the home folder. It is window-modal through open() and deletes itself on
    // close, so nothing here keeps a pointer to it.
    auto* chooser = new QFileDialog(window(), QString(), QDir::homePath());
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        // The checks run only for a chosen folder. A dismissed dialog emits nothing, so the move
        // stays as it was.
        if (!folder.isEmpty())
            m_move.runPreflightChecks(folder);
    });
    chooser->open();
}

QWidget* DataFolderMoveView::checkingPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 16);
    auto* busy = new QProgressBar;
    // A range of 0 to 0 turns the bar into an indeterminate busy indicator.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    addCentred(layout, busy, 200);
    layout->addWidget(label(localized("Checking destination…"), true));
    auto* cancel = SettingsRows::linkButton(QStringLiteral("Cancel"), page);
    connect(cancel, &QPushButton::clicked, &m_move, &DataFolderMove::cancelMove);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    endColumn(layout);
    return page;
}

QPushButton* DataFolderMoveView::addCancelAndStartRow(QVBoxLayout* layout, const QString& cancelTitle, const QString& startTitle)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QPushButton* cancel = button(cancelTitle);
    QPushButton* start = button(startTitle);
    connect(cancel, &QPushButton::clicked, &m_move, &DataFolderMove::cancelMove);
    // The destination is read when the button is clicked, not when it is built. A Retry therefore
    // restarts the move on the folder the move already holds, without new preflight checks.
    connect(start, &QPushButton::clicked, this, [this] { m_move.startMove(m_move.destination()); });
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(start);
    row->addStretch();
    layout->addLayout(row);
    return start;
}

QWidget* DataFolderMoveView::confirmationPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 14);
    layout->addWidget(headline(localized("Move data?")));
    auto* paths = new QVBoxLayout;
    paths->setSpacing(6);
    paths->addLayout(captionedPath(localized("From"), &m_from));
    // The arrow is exactly one caption line high.
    const int symbolPx = QFontMetrics(captionFont(font())).height();
    QLabel* arrow = symbol(QStringLiteral("arrow.down"), symbolPx, palette().color(QPalette::PlaceholderText));
    paths->addWidget(arrow);
    paths->addLayout(captionedPath(localized("To"), &m_to));
    layout->addLayout(paths);
    // The size text and the visibility of the partial-copy note are set in refresh, for each
    // confirmation.
    layout->addWidget(m_size = label({}, true, true));
    addCentred(layout, m_replaces = label(localized("QuillotData.incomplete: a partial copy from an earlier move will be replaced."), true, true), kTextWidth);

    m_removable = new QFrame;
    m_removable->setObjectName(QStringLiteral("removableWarning"));
    // The rule is scoped to this object name so that the child label does not inherit the tinted
    // background. An alpha of 31 out of 255 makes the orange about 12% opaque.
    m_removable->setStyleSheet(QStringLiteral("#removableWarning { background: rgba(240, 138, 0, 31); border-radius: 8px; }"));
    auto* warning = new QHBoxLayout(m_removable);
    warning->setContentsMargins(10, 10, 10, 10);
    warning->setSpacing(8);
    warning->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), QFontMetrics(font()).height(), kOrange), 0, Qt::AlignTop);
    QLabel* warningText = label(localized("This looks like a removable or external drive. Quillot will not be able to start when the drive is disconnected."), false, true);
    // Overrides the centring that label() applies, so the text lines up beside the icon.
    warningText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    warningText->setStyleSheet(QStringLiteral("color: %1;").arg(kOrange.name()));
    warning->addWidget(warningText, 1);
    // This frame is shown only when the move reports a removable destination; refresh toggles it.
    addCentred(layout, m_removable, 380);

    layout->addWidget(label(localized("settings.move.4"), true, true));
    QPushButton* confirm = addCancelAndStartRow(layout, localized("settings.move.no.cancel"), localized("settings.move.confirm.and.move"));
    makeProminent(confirm, kAccent);
    endColumn(layout);
    return page;
}

QWidget* DataFolderMoveView::progressPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 14);
    layout->addWidget(headline(localized("settings.moving.files")));
    auto* bar = new QVBoxLayout;
    bar->setSpacing(6);
    // The range and value are set in refresh, which switches between a determinate and a busy bar.
    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    addCentred(bar, m_bar, kProgressWidth);
    m_counts = new QWidget;
    auto* row = new QHBoxLayout(m_counts);
    row->setContentsMargins(0, 0, 0, 0);
    // One line each: a wrapping label asks for the width of about twenty average characters,
    // and beside a stretch it gets no more, which broke "32730 of 77087 files" in two.
    row->addWidget(m_count = label({}, true, true));
    m_count->setWordWrap(false);
    m_count->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_percent = label({}, true, true));
    m_percent->setWordWrap(false);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addCentred(bar, m_counts, kProgressWidth);
    layout->addLayout(bar);
    // This label does not wrap: refresh elides its text to kProgressWidth, so a long path stays on
    // one line.
    m_currentFile = label({}, true);
    m_currentFile->setWordWrap(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A fixed-width system font at the caption's point size.
    mono.setPointSizeF(captionFont(font()).pointSizeF());
    m_currentFile->setFont(mono);
    addCentred(layout, m_currentFile, kProgressWidth);
    layout->addWidget(label(localized("Please wait and do not close the app or disconnect any drives."), true, true));
    endColumn(layout);
    return page;
}

QWidget* DataFolderMoveView::failedPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 16);
    layout->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), kLargeSymbolPx, Qt::red));
    layout->addWidget(headline(localized("Move Failed")));
    addCentred(layout, m_failure = label({}, true, true), kTextWidth);
    // The same row as on the confirmation page, so Cancel still calls cancelMove and Retry calls
    // startMove.
    QPushButton* retry = addCancelAndStartRow(layout, localized("Cancel"), localized("Retry"));
    makeProminent(retry, kOrange);
    endColumn(layout);
    return page;
}

QWidget* DataFolderMoveView::succeededPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 16);
    layout->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), kLargeSymbolPx, QColor(0x28, 0xa7, 0x45)));
    layout->addWidget(headline(localized("Move Complete!")));
    QLabel* text = label(localized("Quillot is now using the new location.") + QStringLiteral("\n\n")
                             + localized("The app needs to restart to fully apply the change. If you moved data to a removable drive, make sure it is connected before launching the app."),
                         true, true);
    addCentred(layout, text, kTextWidth);
    QPushButton* relaunch = button(localized("Quit & Relaunch"));
    makeProminent(relaunch, kAccent);
    // The quit function stored at construction is passed on; with none, relaunchApp falls back to
    // the event loop's quit.
    connect(relaunch, &QPushButton::clicked, this, [this] { relaunchApp(m_quitApp); });
    layout->addWidget(relaunch, 0, Qt::AlignHCenter);
    endColumn(layout);
    return page;
}

// Empty pieces are dropped, so a leading or doubled "/" does not count. A path of three or fewer
// pieces is returned unchanged. "/home/user/QuillotData/text/a.db" has five pieces and becomes
// "…/QuillotData/text/a.db".
QString DataFolderMoveView::shortenPath(const QString& path)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 4)
        return path;
    return QStringLiteral("…/") + pieces.mid(pieces.size() - 3).join(QLatin1Char('/'));
}

QString DataFolderMoveView::countsText(qint64 completed, qint64 total)
{
    // With completed 32730 and total 77087 this reads "32730 of 77087 files".
    return Strings::format(QStringLiteral("%lld of %lld files"), {completed, total});
}

void DataFolderMoveView::showPreflightAlert()
{
    // refresh runs on every change of the move. The flag keeps a second alert from opening while
    // one is still up for the same error.
    if (m_move.preflightError().isEmpty() || m_alertShown)
        return;
    m_alertShown = true;
    // Over the whole tab: the view itself is hidden while the move is idle.
    QWidget* over = parentWidget() ? parentWidget() : this;
    // The error is cleared only when the alert is dismissed, and the flag is reset first, so a
    // later error can raise a new alert.
    auto* alert = new QMessageBox(QMessageBox::Warning, localized("Cannot Move Data"), m_move.preflightError(), QMessageBox::Ok, over);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        m_alertShown = false;
        m_move.clearPreflightError();
    });
    alert->open();
}

void DataFolderMoveView::refresh()
{
    // The alert is checked before the state switch, so it also appears while the move is idle.
    showPreflightAlert();
    switch (m_move.state()) {
    case DataFolderMove::State::idle:
        // Idle leaves the current page as it was.
        return;
    case DataFolderMove::State::checking:
        m_pages->setCurrentWidget(m_checking);
        break;
    case DataFolderMove::State::confirmationPending:
        m_from->setText(rootPath());
        // Appends the folder name the mover creates inside the chosen destination.
        m_to->setText(m_move.destination() + QStringLiteral("/QuillotData"));
        m_size->setText(localized("Size: ") + DataFolderMover::byteCountText(m_move.dataSizeBytes()));
        m_removable->setVisible(m_move.isRemovable());
        m_replaces->setVisible(m_move.replacesIncompleteCopy());
        m_pages->setCurrentWidget(m_confirmation);
        break;
    case DataFolderMove::State::inProgress: {
        // With no file count yet, the bar runs as a busy indicator and the count row is hidden.
        const bool counted = m_move.totalFiles() >= 1;
        m_bar->setRange(0, counted ? 1000 : 0);
        // Progress from 0 to 1 is scaled to 1000 steps and truncated: 0.4246 gives 424.
        m_bar->setValue(int(m_move.progress() * 1000));
        m_counts->setVisible(counted);
        m_count->setText(countsText(m_move.completedFiles(), m_move.totalFiles()));
        // Rounds to a whole percent: 0.4246 gives "42%".
        m_percent->setText(QString::asprintf("%.0f%%", m_move.progress() * 100));
        m_currentFile->setVisible(!m_move.currentFile().isEmpty());
        // The path is first shortened to its last three pieces and then elided in the middle to
        // fit kProgressWidth pixels in the label's own font.
        m_currentFile->setText(
            m_currentFile->fontMetrics().elidedText(shortenPath(m_move.currentFile()), Qt::ElideMiddle, kProgressWidth));
        m_pages->setCurrentWidget(m_progress);
        break;
    }
    case DataFolderMove::State::failed:
        m_failure->setText(m_move.failureText());
        m_pages->setCurrentWidget(m_failed);
        break;
    case DataFolderMove::State::succeeded:
        m_pages->setCurrentWidget(m_succeeded);
        break;
    }
}

// The new process gets the same arguments without the program name, plus an environment variable
// whose value is built from this process's id. The child is started before the quit, because once
// the quit runs nothing further here is guaranteed to execute.
void DataFolderMoveView::relaunchApp(const std::function<void()>& quitApp)
{
    // The new process waits for this one to end and let go of the session (however long that
    // takes, and however long its parent takes to reap it), then runs.
    ChildProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1),
                                {{QString::fromLatin1(SingleInstance::kFollowsQuitVariable),
                                  SingleInstance::followsQuitValue(QCoreApplication::applicationPid())}});
    // The application's quit: a window that otherwise refuses to close (the main window
    // without a tray minimises instead) lets it through.
    if (quitApp)
        quitApp();
    else
        QCoreApplication::quit();
}
