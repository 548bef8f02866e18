/*
 * Shows a DataFolderMove in one dialog with five stacked pages, one for each state: checking,
 * confirmation, progress, failure and success. The dialog owns the move, and every `changed`
 * signal runs refresh. Refresh fills the page for the current state, raises a warning box for a
 * preflight error, and hides the dialog when the move is idle with no error left.
 * chooseNewLocation opens a folder chooser whose choice starts the checks. The confirmation and
 * failure pages share a row that calls cancelMove or startMove with the move's destination, and
 * the success page relaunches the program.
 */
#include "app/DataFolderMoveDialog.h"

#include "capture/DataFolder.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Builds every text line on the pages, centred and wrapped. `secondary` uses the placeholder
// colour, and `small` scales the font to 85%, so 10 pt becomes 8.5 pt.
QLabel* label(const QString& text, bool secondary = false, bool small = false)
{
    auto* result = new QLabel(text);
    result->setAlignment(Qt::AlignCenter);
    result->setWordWrap(true);
    if (secondary)
        result->setForegroundRole(QPalette::PlaceholderText);
    if (small) {
        QFont font = result->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        result->setFont(font);
    }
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

QVBoxLayout* column(QWidget* page, int spacing)
{
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

// English phrases and dotted catalogue keys both go through the same Strings lookup.
QString tr(const char* key)
{
    return Strings::text(QString::fromUtf8(key));
}
}

DataFolderMoveDialog::DataFolderMoveDialog(DataFolderMove::Services services, QWidget* parent)
    : QDialog(parent)
    , m_move(new DataFolderMove(std::move(services), this))
    , m_pages(new QStackedWidget(this))
{
    setWindowTitle(tr("Move data?"));
    setMinimumSize(420, 320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    // Pages are selected by widget pointer in refresh, so this order matters only for the stack's
    // first current page, the checking page.
    for (QWidget* page : {m_checking = checkingPage(), m_confirmation = confirmationPage(), m_progress = progressPage(),
                          m_failed = failedPage(), m_succeeded = succeededPage()})
        m_pages->addWidget(page);
    connect(m_move, &DataFolderMove::changed, this, &DataFolderMoveDialog::refresh);
}

void DataFolderMoveDialog::chooseNewLocation()
{
    // The chooser is opened with open(), so this returns at once and the choice arrives through
    // fileSelected; the chooser deletes itself when closed.
    auto* chooser = new QFileDialog(this, QString(), QDir::homePath());
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (folder.isEmpty())
            return;
        // The dialog is shown here too, so a request refused because a move is under way still
        // brings up the dialog on its current page.
        show();
        m_move->runPreflightChecks(folder);
    });
    chooser->open();
}

QWidget* DataFolderMoveDialog::checkingPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 16);
    auto* busy = new QProgressBar;
    // A range of 0 to 0 turns the bar into a busy indicator, since the checks report no progress.
    busy->setRange(0, 0);
    busy->setMaximumWidth(200);
    layout->addWidget(busy, 0, Qt::AlignCenter);
    layout->addWidget(label(tr("Checking destination…"), true));
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setFlat(true);
    // Cancelling here returns the move to idle. The background check keeps running, but its result
    // is dropped.
    connect(cancel, &QPushButton::clicked, m_move, &DataFolderMove::cancelMove);
    layout->addWidget(cancel, 0, Qt::AlignCenter);
    return page;
}

QPushButton* DataFolderMoveDialog::addCancelAndStartRow(QVBoxLayout* layout, const QString& cancelTitle, const QString& startTitle)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* cancel = new QPushButton(cancelTitle);
    auto* start = new QPushButton(startTitle);
    connect(cancel, &QPushButton::clicked, m_move, &DataFolderMove::cancelMove);
    // Start reads the destination from the move, which the checks set from their result rather
    // than from the folder first picked.
    connect(start, &QPushButton::clicked, this, [this] { m_move->startMove(m_move->destination()); });
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(start);
    row->addStretch();
    layout->addLayout(row);
    return start;
}

QWidget* DataFolderMoveDialog::confirmationPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 14);
    layout->addWidget(headline(tr("Move data?")));
    layout->addWidget(label(tr("From"), true, true));
    layout->addWidget(m_from = label({}, false, true));
    layout->addWidget(label(QStringLiteral("↓"), true));
    layout->addWidget(label(tr("To"), true, true));
    layout->addWidget(m_to = label({}, false, true));
    for (QLabel* path : {m_from, m_to})
        path->setStyleSheet(QStringLiteral("color: #0a64d2;"));
    layout->addWidget(m_size = label({}, true, true));
    m_removable = label(QStringLiteral("⚠ ") + tr("This looks like a removable or external drive. Quillot will not be able to start when the drive is disconnected."), false, true);
    m_removable->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_removable->setMaximumWidth(380);
    m_removable->setStyleSheet(QStringLiteral("color: #e08600; background: rgba(255,149,0,31); border-radius: 8px; padding: 10px;"));
    layout->addWidget(m_removable, 0, Qt::AlignCenter);
    layout->addWidget(label(tr("settings.move.4"), true, true));
    QPushButton* confirm = addCancelAndStartRow(layout, tr("settings.move.no.cancel"), tr("settings.move.confirm.and.move"));
    confirm->setDefault(true);
    return page;
}

QWidget* DataFolderMoveDialog::progressPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 14);
    layout->addWidget(headline(tr("settings.moving.files")));
    m_bar = new QProgressBar;
    m_bar->setMaximumWidth(340);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar, 0, Qt::AlignCenter);
    auto* counts = new QWidget;
    counts->setMaximumWidth(340);
    auto* row = new QHBoxLayout(counts);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_counts = label({}, true, true));
    row->addStretch();
    row->addWidget(m_percent = label({}, true, true));
    layout->addWidget(counts, 0, Qt::AlignCenter);
    m_currentFile = label({}, true);
    // The file stays on one line; refresh cuts it to its last pieces and elides it to the
    // 340-pixel width.
    m_currentFile->setWordWrap(false);
    m_currentFile->setMaximumWidth(340);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    m_currentFile->setFont(mono);
    layout->addWidget(m_currentFile, 0, Qt::AlignCenter);
    layout->addWidget(label(tr("Please wait and do not close the app or disconnect any drives."), true, true));
    return page;
}

QWidget* DataFolderMoveDialog::failedPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 16);
    QLabel* symbol = label(QStringLiteral("⚠"));
    symbol->setStyleSheet(QStringLiteral("color: red; font-size: 26pt;"));
    layout->addWidget(symbol);
    layout->addWidget(headline(tr("Move Failed")));
    layout->addWidget(m_failure = label({}, true, true));
    m_failure->setMaximumWidth(360);
    // Retry starts the move again to the same destination without new checks, since a failed state
    // permits startMove once finish has joined the worker.
    QPushButton* retry = addCancelAndStartRow(layout, tr("Cancel"), tr("Retry"));
    retry->setStyleSheet(QStringLiteral("color: #e08600;"));
    return page;
}

QWidget* DataFolderMoveDialog::succeededPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, 16);
    QLabel* symbol = label(QStringLiteral("✔"));
    symbol->setStyleSheet(QStringLiteral("color: green; font-size: 26pt;"));
    layout->addWidget(symbol);
    layout->addWidget(headline(tr("Move Complete!")));
    QLabel* text = label(tr("Quillot is now using the new location.") + QStringLiteral("\n\n")
                             + tr("The app needs to restart to fully apply the change. If you moved data to a removable drive, make sure it is connected before launching the app."),
                         true, true);
    text->setMaximumWidth(360);
    layout->addWidget(text, 0, Qt::AlignCenter);
    auto* relaunch = new QPushButton(tr("Quit & Relaunch"));
    relaunch->setDefault(true);
    connect(relaunch, &QPushButton::clicked, this, [] { relaunchApp(); });
    layout->addWidget(relaunch, 0, Qt::AlignCenter);
    return page;
}

QString DataFolderMoveDialog::shortenPath(const QString& path)
{
    // Empty pieces are skipped, so a doubled slash does not count. For example, /a/b/c/d/e has
    // five pieces and becomes …/c/d/e; three or fewer pieces return the path unchanged.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 4)
        return path;
    return QStringLiteral("…/") + pieces.mid(pieces.size() - 3).join(QLatin1Char('/'));
}

QString DataFolderMoveDialog::countsText(qint64 completed, qint64 total)
{
    return Strings::format(QStringLiteral("%lld of %lld files"), {completed, total});
}

void DataFolderMoveDialog::refresh()
{
    // The flag allows one box per error, because refresh runs on every change. Closing the box
    // clears both the flag and the error, which emits changed and runs refresh again, now hiding
    // the dialog.
    if (!m_move->preflightError().isEmpty() && !m_alertShown) {
        m_alertShown = true;
        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Cannot Move Data"), m_move->preflightError(), QMessageBox::Ok, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this] {
            m_alertShown = false;
            m_move->clearPreflightError();
        });
        alert->open();
    }
    switch (m_move->state()) {
    case DataFolderMove::State::idle:
        // While an error is still pending, the dialog stays up behind its box.
        if (m_move->preflightError().isEmpty())
            hide();
        return;
    case DataFolderMove::State::checking:
        m_pages->setCurrentWidget(m_checking);
        break;
    case DataFolderMove::State::confirmationPending:
        m_from->setText(rootPath());
        m_to->setText(m_move->destination() + QStringLiteral("/QuillotData"));
        m_size->setText(tr("Size: ") + DataFolderMover::byteCountText(m_move->dataSizeBytes()));
        m_removable->setVisible(m_move->isRemovable());
        m_pages->setCurrentWidget(m_confirmation);
        break;
    case DataFolderMove::State::inProgress: {
        // Until setTotal arrives the total is 0: the bar becomes busy with a range of 0 to 0 and
        // the counts are hidden. Once counted, the range is 0 to 1000, so progress 0.25 sets 250
        // and shows 25%.
        const bool counted = m_move->totalFiles() >= 1;
        m_bar->setRange(0, counted ? 1000 : 0);
        m_bar->setValue(int(m_move->progress() * 1000));
        m_counts->setVisible(counted);
        m_percent->setVisible(counted);
        m_counts->setText(countsText(m_move->completedFiles(), m_move->totalFiles()));
        m_percent->setText(QString::asprintf("%.0f%%", m_move->progress() * 100));
        m_currentFile->setVisible(!m_move->currentFile().isEmpty());
        // The path is first cut to its last three pieces, then middle-elided to 340 pixels,
        // matching the label's maximum width.
        m_currentFile->setText(fontMetrics().elidedText(shortenPath(m_move->currentFile()), Qt::ElideMiddle, 340));
        m_pages->setCurrentWidget(m_progress);
        break;
    }
    case DataFolderMove::State::failed:
        m_failure->setText(m_move->failureText());
        m_pages->setCurrentWidget(m_failed);
        break;
    case DataFolderMove::State::succeeded:
        m_pages->setCurrentWidget(m_succeeded);
        break;
    }
    // Every state but idle ends here, so any change brings the dialog back up if it was closed.
    show();
}

void DataFolderMoveDialog::relaunchApp()
{
    // A helper outside this process waits for it to end, then starts the program again. The
    // script is fixed text; the process id, the program and its arguments reach it only as
    // arguments.
    static const QString kScript = QStringLiteral(
        "pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; done; exec \"$@\"");
    // The name argument becomes $0 for sh and the pid becomes $1. After the shift, the program
    // path and this process's arguments without the program name are what exec runs.
    QStringList arguments{QStringLiteral("-c"), kScript, QStringLiteral("quillot-relaunch"),
                          QString::number(QCoreApplication::applicationPid()), QCoreApplication::applicationFilePath()};
    arguments += QCoreApplication::arguments().mid(1);
    QProcess::startDetached(QStringLiteral("/bin/sh"), arguments);
    // The helper waits for this process id to disappear, so the relaunch happens only once this
    // quit completes.
    QCoreApplication::quit();
}
