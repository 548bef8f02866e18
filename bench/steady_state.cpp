// The running application at a short capture interval on a text-heavy desktop: does text
// recognition keep up with every capture, and how many cores does the process use for it?
//
//   build/bench/steady_state [minutes=5] [--interval S=1] [--sample S=5] [--warmup S=60]
//                            [--busy] [--leftovers FOLDER] [--app PATH] [--replay] [--show-window] [--keep]
//                            [--ffmpeg]
//   build/bench/steady_state --replay-from FOLDER
//
// The usual run is `build/bench/steady_state 5 --replay` (about 8 minutes): five minutes of
// recording, the verdict over the last four, then the replay.
//
// One command, nothing to set up: it starts its own Xvfb (1920x1080) with openbox and private
// D-Bus buses, a temporary HOME with its XDG folders (the data folder is the default one
// inside it), writes a settings file with the capture interval and text recognition on at the
// default level and language, opens a desktop of real windows full of 11-16 px text and then
// runs the real application binary (--app, by default the one built with this tree) on the
// Linux backend. Its main window is minimised at once, as a user with no tray would do
// (--show-window keeps it open).
//
// The desktop moves like a working one, not every second: an editor typed into in bursts, a
// terminal that appends lines every few seconds, a mail list that gets a new message now and
// then, an article scrolled while read, a chat with a channel sidebar; every half minute or so
// another window is raised, and now and then one is moved. --busy makes all of that but the
// typing four times as frequent: a harder desktop than most, to see what happens when
// recognition has more to do.
//
// Every --sample seconds one row: captures written (JPEGs), recognised (rows of the text
// index), the backlog (written - recognised), full-quality copies on disk waiting, copies the
// application dropped, the process's CPU over the sample in cores (utime + stime of all its
// threads from /proc; 1.00 = one core busy) and its RSS. At the end, over the steady window
// (after --warmup): average and peak cores, CPU seconds per capture, captures and recognitions
// per second, the backlog's trend (least-squares slope) and RSS; then the CPU per thread and
// the load average of the machine at the start and at the end (other work on the machine
// slows recognition, which runs at a low priority).
//
// --replay keeps a hard link to every full-quality copy the application writes and, once the
// application has quit, recognises them all again in capture order in this process with the
// same recogniser: one at a time with a fresh cache, again with that cache warm (the cost of
// cutting, fingerprints and reading alone), and half the cores at a time (what recognitions
// side by side cost through the shared cache, as when a backlog is worked off by several);
// CPU seconds per capture and the cache's hit rate of each, to set against the application's.
// --leftovers FOLDER puts the copies in FOLDER (a copies/ folder kept by an earlier run) into
// the data folder before the start, as if the application had ended with them waiting: the
// start then works off that backlog while it records (they count as written captures).
// --ffmpeg runs `ffmpeg -f x11grab` on the same display at one frame per interval beside the
// application for the whole run, and at the end sets the captures the application wrote
// against the frames ffmpeg wrote (goal: at least 95 %).
// --keep leaves the temporary folder (with the application's log in quillot.log and, with
// --replay, the copies in copies/) in place; --replay-from FOLDER replays such a folder alone.

#include "capture/CaptureLeftovers.h"
#include "capture/DataFolder.h"
#include "capture/RecognitionQueue.h"
#include "core/SettingsKey.h"
#include "platform/linux/ProcStat.h"
#include "platform/linux/RecognitionCache.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "support/DbusSession.h"
#include "support/DemoTexts.h"
#include "support/TemporaryHome.h"
#include "support/XvfbSession.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    double minutes = 5;
    int intervalSeconds = 1;
    int sampleSeconds = 5;
    int warmupSeconds = 60;
    QString app = QStringLiteral(QUILLOT_APP_BINARY);
    bool replay = false;
    bool showWindow = false;
    bool keep = false;
    bool busy = false;
    bool ffmpeg = false;
    QString replayFrom;
    QString leftovers;
};

std::optional<Options> parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--interval") && hasValue)
            o.intervalSeconds = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--sample") && hasValue)
            o.sampleSeconds = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--warmup") && hasValue)
            o.warmupSeconds = std::max(0, args[++i].toInt());
        else if (a == QLatin1String("--app") && hasValue)
            o.app = args[++i];
        else if (a == QLatin1String("--replay-from") && hasValue)
            o.replayFrom = args[++i];
        else if (a == QLatin1String("--replay"))
            o.replay = true;
        else if (a == QLatin1String("--show-window"))
            o.showWindow = true;
        else if (a == QLatin1String("--leftovers") && hasValue)
            o.leftovers = args[++i];
        else if (a == QLatin1String("--busy"))
            o.busy = true;
        else if (a == QLatin1String("--keep"))
            o.keep = true;
        else if (a == QLatin1String("--ffmpeg"))
            o.ffmpeg = true;
        else if (!a.startsWith(QLatin1String("--")) && a.toDouble() > 0)
            o.minutes = a.toDouble();
        else
            return std::nullopt;
    }
    return o;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// utime + stime of a /proc stat file, in seconds; the command name may hold blanks.
std::optional<double> cpuSecondsOf(const QString& statPath)
{
    // utime and stime are the 14th and 15th fields.
    const std::optional<QList<QByteArray>> fields = ProcStat::fieldsFromState(statPath);
    if (!fields || fields->size() < 13)
        return std::nullopt;
    return double(fields->at(11).toULongLong() + fields->at(12).toULongLong()) / double(sysconf(_SC_CLK_TCK));
}

double rssMegabytesOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() < 2 ? 0 : double(fields[1].toULongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU seconds of each of the process's live threads, by thread name.
std::map<QString, std::vector<double>> threadCpu(pid_t pid)
{
    std::map<QString, std::vector<double>> byName;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (const std::optional<double> cpu = cpuSecondsOf(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat")))
            byName[name].push_back(*cpu);
    }
    return byName;
}

bool writeSettings(const Options& options)
{
    QJsonObject values;
    values.insert(keyText(SettingsKey::screenshotCaptureInterval), options.intervalSeconds);
    values.insert(keyText(SettingsKey::textSearchEnabled), true);
    values.insert(keyText(SettingsKey::textSearchAccuracy), definitionOf(SettingsKey::textSearchAccuracy).defaultValue);
    values.insert(keyText(SettingsKey::textSearchLanguageChosen), definitionOf(SettingsKey::textSearchLanguageChosen).defaultValue);
    // No usage events leave the machine from a benchmark.
    values.insert(keyText(SettingsKey::sendAmplitudeData), false);
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillot");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/settings.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(values).toJson()) > 0;
}

// The windows of a working desktop and what happens in them over time. Deterministic.
class Desktop {
public:
    explicit Desktop(bool busy) : m_random(18), m_pace(busy ? 4.0 : 1.0)
    {
        m_mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
        m_sans.setFamily(QStringLiteral("DejaVu Sans"));
        makeEditor();
        makeTerminal();
        makeMail();
        makeArticle();
        makeChat();
        for (QWidget* w : m_windows)
            w->show();
        m_windows.front()->raise();
        m_windows.front()->activateWindow();
        QObject::connect(&m_tick, &QTimer::timeout, [this] { tick(); });
        m_tick.start(kTickMs);
    }

private:
    static constexpr int kTickMs = 250;

    QFont font(const QFont& family, int pixelSize) const
    {
        QFont f(family);
        f.setPixelSize(pixelSize);
        return f;
    }

    static void colour(QWidget* w, QColor base, QColor text)
    {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::Window, base);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::WindowText, text);
        w->setPalette(p);
    }

    template <typename W>
    W* window(W* w, const QString& title, QRect geometry)
    {
        w->setWindowTitle(title);
        w->setGeometry(geometry);
        m_windows.push_back(w);
        m_owned.emplace_back(w);
        return w;
    }

    void makeEditor()
    {
        m_editor = window(new QPlainTextEdit, QStringLiteral("InvoiceExporter.cpp - ledger - Editor"), QRect(30, 60, 940, 660));
        m_editor->setFont(font(m_mono, 13));
        m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        const DemoTexts::SourceFile& file = DemoTexts::sourceFiles().front();
        constexpr int kShownLines = 30;
        m_editor->setPlainText(file.lines.mid(0, kShownLines).join(QLatin1Char('\n')) + QLatin1Char('\n'));
        m_toType = file.lines.mid(kShownLines).join(QLatin1Char('\n')) + QLatin1Char('\n');
        for (const DemoTexts::SourceFile& f : DemoTexts::sourceFiles().mid(1))
            m_toType += f.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        m_editor->moveCursor(QTextCursor::End);
    }

    void makeTerminal()
    {
        m_terminal = window(new QPlainTextEdit, QStringLiteral("user@host: ~/src/ledger"), QRect(990, 590, 900, 450));
        m_terminal->setFont(font(m_mono, 12));
        m_terminal->setReadOnly(true);
        m_terminal->setMaximumBlockCount(5000);
        colour(m_terminal, QColor(30, 30, 30), QColor(208, 208, 208));
        for (const QStringList& block : DemoTexts::shellBlocks())
            m_shellLines += block;
        for (int i = 0; i < 20; ++i)
            appendTerminalLine();
    }

    void makeMail()
    {
        m_mail = window(new QTreeWidget, QStringLiteral("Inbox (3 unread) - Mail"), QRect(990, 60, 900, 500));
        m_mail->setFont(font(m_sans, 14));
        m_mail->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Received")});
        m_mail->setRootIsDecorated(false);
        m_mail->header()->resizeSection(0, 180);
        m_mail->header()->resizeSection(1, 520);
        for (int i = 0; i < 40; ++i)
            addMail(false);
    }

    void makeArticle()
    {
        m_article = window(new QTextBrowser, QStringLiteral("Night trains are back - Browser"), QRect(30, 560, 940, 480));
        m_article->setFont(font(m_sans, 15));
        QString text;
        for (const DemoTexts::Article& a : DemoTexts::articles())
            text += a.title + QStringLiteral("\n") + a.url + QStringLiteral("\n\n") + a.lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
        m_article->setPlainText(text);
    }

    void makeChat()
    {
        auto* chat = window(new QWidget, QStringLiteral("# ledger-team - Chat"), QRect(560, 240, 760, 420));
        auto* layout = new QHBoxLayout(chat);
        auto* channels = new QListWidget;
        channels->setFont(font(m_sans, 12));
        channels->addItems(DemoTexts::chatChannels());
        channels->setCurrentRow(0);
        channels->setFixedWidth(170);
        colour(channels, QColor(58, 36, 70), QColor(230, 220, 235));
        m_chat = new QListWidget;
        m_chat->setFont(font(m_sans, 11));
        m_chat->setWordWrap(true);
        layout->addWidget(channels);
        layout->addWidget(m_chat);
        for (int i = 0; i < 12; ++i)
            addChatMessage();
    }

    void appendTerminalLine()
    {
        m_terminal->appendPlainText(m_shellLines[m_shellLine++ % m_shellLines.size()]);
    }

    void addMail(bool atTop)
    {
        static const QStringList senders = {QStringLiteral("Maya Lindqvist"), QStringLiteral("Priya Raman"), QStringLiteral("Jonas Weber"),
                                            QStringLiteral("Harbour Bakery"), QStringLiteral("GitLab"), QStringLiteral("Bank of Lisbon"),
                                            QStringLiteral("IT Service Desk"), QStringLiteral("Night Trains Europe")};
        const QStringList& notes = DemoTexts::noteTexts();
        const int n = m_mailCount++;
        auto* item = new QTreeWidgetItem({senders[n % senders.size()], notes[(n * 7) % notes.size()],
                                          QStringLiteral("%1:%2").arg(8 + n % 10).arg((n * 13) % 60, 2, 10, QLatin1Char('0'))});
        if (atTop)
            m_mail->insertTopLevelItem(0, item);
        else
            m_mail->addTopLevelItem(item);
    }

    void addChatMessage()
    {
        const QList<DemoTexts::ChatMessage>& messages = DemoTexts::chatMessages();
        const DemoTexts::ChatMessage& m = messages[m_chatCount++ % messages.size()];
        m_chat->addItem(m.author + QStringLiteral(": ") + m.text);
        m_chat->scrollToBottom();
    }

    // Whether an event with a mean period of `seconds` happens in this tick.
    bool every(double seconds) { return m_random.generateDouble() < m_pace * kTickMs / 1000.0 / seconds; }

    void tick()
    {
        m_seconds += kTickMs / 1000.0;
        // Typing: bursts of about 20 s at 5-6 characters a second, then a pause to think.
        const bool typing = std::fmod(m_seconds, 35.0) < 20.0;
        if (typing && m_random.bounded(3) != 0 && m_typed < m_toType.size()) {
            m_editor->moveCursor(QTextCursor::End);
            m_editor->insertPlainText(m_toType.mid(m_typed++, 1));
            m_editor->ensureCursorVisible();
        }
        if (every(3.0))
            appendTerminalLine();
        if (every(12.0)) {
            QScrollBar* bar = m_article->verticalScrollBar();
            bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 3 * QFontMetrics(m_article->font()).lineSpacing());
        }
        if (every(20.0))
            addChatMessage();
        if (every(45.0))
            addMail(true);
        if (every(30.0)) {
            QWidget* w = m_windows[m_random.bounded(int(m_windows.size()))];
            w->raise();
            w->activateWindow();
        }
        if (every(90.0)) {
            QWidget* w = m_windows[m_random.bounded(int(m_windows.size()))];
            const QPoint by(m_random.bounded(-120, 121), m_random.bounded(-60, 61));
            QRect g = w->geometry().translated(by);
            g.moveLeft(std::clamp(g.left(), 0, 1920 - g.width()));
            g.moveTop(std::clamp(g.top(), 30, 1080 - g.height()));
            w->move(g.topLeft() - (w->geometry().topLeft() - w->pos()));
        }
    }

    QRandomGenerator m_random;
    // How much more often than usual things happen besides typing.
    double m_pace = 1;
    QFont m_mono;
    QFont m_sans;
    std::vector<std::unique_ptr<QWidget>> m_owned;
    std::vector<QWidget*> m_windows;
    QPlainTextEdit* m_editor = nullptr;
    QPlainTextEdit* m_terminal = nullptr;
    QTreeWidget* m_mail = nullptr;
    QTextBrowser* m_article = nullptr;
    QListWidget* m_chat = nullptr;
    QString m_toType;
    qsizetype m_typed = 0;
    QStringList m_shellLines;
    qsizetype m_shellLine = 0;
    int m_mailCount = 0;
    int m_chatCount = 0;
    double m_seconds = 0;
    QTimer m_tick;
};

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Asks the window manager to minimise every top-level window of the process (ICCCM
// WM_CHANGE_STATE); true when one was found.
bool minimiseWindowsOf(pid_t pid)
{
    std::unique_ptr<xcb_connection_t, XcbDisconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get()))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    auto atom = [&](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, uint16_t(strlen(name)), name), nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    const xcb_atom_t wmPid = atom("_NET_WM_PID");
    const xcb_atom_t changeState = atom("WM_CHANGE_STATE");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> list(
        xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr), &std::free);
    if (!list)
        return false;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
    bool found = false;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> owner(
            xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr), &std::free);
        if (!owner || xcb_get_property_value_length(owner.get()) < 4 || *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) != uint32_t(pid))
            continue;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = windows[i];
        event.type = changeState;
        event.data.data32[0] = 3;   // IconicState
        xcb_send_event(c.get(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        found = true;
    }
    xcb_flush(c.get());
    return found;
}

const QRegularExpression& captureName()
{
    static const QRegularExpression name(QStringLiteral("^\\d+\\.jpeg$"));
    return name;
}

struct FolderCount {
    int written = 0;
    int waitingCopies = 0;
};

FolderCount countFolder(const QString& screenshots, const QString& linkFolder)
{
    FolderCount count;
    QDirIterator it(screenshots, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (captureName().match(name).hasMatch()) {
            ++count.written;
        } else if (CaptureLeftovers::copyEpochSeconds(name)) {
            ++count.waitingCopies;
            // Hard links outlive the application's removal of the copy after its recognition.
            if (!linkFolder.isEmpty())
                ::link(QFile::encodeName(it.filePath()).constData(), QFile::encodeName(linkFolder + QLatin1Char('/') + name).constData());
        }
    }
    return count;
}

int recognisedRows(const QString& databasePath)
{
    if (!QFileInfo::exists(databasePath))
        return 0;
    try {
        SQLite::Database db(databasePath.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement count(db, "SELECT count(*) FROM ocrresults");
        return count.executeStep() ? count.getColumn(0).getInt() : 0;
    } catch (const std::exception&) {
        return -1;   // not made yet, or busy this instant
    }
}

int logLinesContaining(const QString& logPath, const QByteArray& text)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count(text));
}

struct Sample {
    double seconds = 0;
    int written = 0;
    int recognised = 0;
    int waitingCopies = 0;
    int dropped = 0;
    double cpuSeconds = 0;
    double cores = 0;
    double rssMegabytes = 0;
    int backlog() const { return written - recognised; }
};

// Least-squares slope of y over x.
double slope(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(points.size());
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct ReplayFigures {
    double cpuPerCapture = 0;
    size_t hits = 0;
    size_t lookUps = 0;
    double hitPercent() const { return 100.0 * double(hits) / double(std::max<size_t>(1, lookUps)); }
};

// Recognises `copies` in order with `threads` recognitions at once, each taking the oldest
// copy not yet taken, as the recognition queue does with a backlog; CPU of the whole process.
ReplayFigures recogniseCopies(const QStringList& copies, const std::shared_ptr<RecognitionCache>& cache, int threads)
{
    TesseractTextRecognizer recognizer(TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast),
                                       TesseractTextRecognizer::profileFor(TextRecognizer::Level::accurate), {}, cache);
    const TextRecognizer::Request request;
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < copies.size(); i = next++)
            recognizer.recognize(copies[i], request, nullptr);
    };
    // Every thread's engine is started before the clock, as the application's live on.
    QImage blank(64, 32, QImage::Format_RGB32);
    blank.fill(Qt::white);
    std::vector<std::thread> pool;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // A piece of its own, so the start leaves the cache's counts alone.
            QImage own = blank;
            own.setPixel(t, 0, qRgb(0, 0, 0));
            recognizer.recognize(own, request, nullptr);
            ++ready;
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            work();
        });
    }
    while (ready < threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t hits0 = cache->hitCount(), lookUps0 = cache->hitCount() + cache->missCount();
    const double start = processCpuSeconds();
    go = true;
    for (std::thread& t : pool)
        t.join();
    ReplayFigures f;
    f.cpuPerCapture = (processCpuSeconds() - start) / double(std::max<qsizetype>(1, copies.size()));
    f.hits = cache->hitCount() - hits0;
    f.lookUps = cache->hitCount() + cache->missCount() - lookUps0;
    return f;
}

void replay(const QString& linkFolder)
{
    QStringList names = QDir(linkFolder).entryList(QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CaptureLeftovers::copyEpochSeconds(a).value_or(0) < CaptureLeftovers::copyEpochSeconds(b).value_or(0);
    });
    if (names.isEmpty()) {
        std::printf("replay: no copies kept\n");
        return;
    }
    QStringList copies;
    for (const QString& name : names)
        copies << linkFolder + QLatin1Char('/') + name;
    double decode = processCpuSeconds();
    for (const QString& copy : copies)
        QImageReader(copy).read();
    decode = (processCpuSeconds() - decode) / double(copies.size());
    std::printf("replay of the %lld full-quality copies, in capture order, in this process (CPU s per capture):\n",
                qlonglong(copies.size()));
    std::printf("  reading the JPEG alone %.3f\n", decode);
    const auto cache = TesseractTextRecognizer::defaultCache();
    const ReplayFigures one = recogniseCopies(copies, cache, 1);
    std::printf("  one at a time, fresh cache %.3f, pieces from the cache %.1f%% of %zu\n", one.cpuPerCapture, one.hitPercent(),
                one.lookUps);
    const ReplayFigures again = recogniseCopies(copies, cache, 1);
    std::printf("  again with that cache (what cutting, fingerprints and reading cost) %.3f, from the cache %.1f%%\n",
                again.cpuPerCapture, again.hitPercent());
    const int queued = RecognitionQueue::Limits::standard().concurrentRecognitions;
    const int threads = std::max(2, QThread::idealThreadCount() / 2);
    const ReplayFigures many = recogniseCopies(copies, TesseractTextRecognizer::defaultCache(), threads);
    std::printf("  %d at a time (the recognition queue runs %d), fresh cache %.3f (%.2fx one at a time), from the cache %.1f%%\n",
                threads, queued, many.cpuPerCapture, many.cpuPerCapture / one.cpuPerCapture, many.hitPercent());
}

}

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const std::optional<Options> parsed = parse(args);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [minutes=5] [--interval S=1] [--sample S=5] [--warmup S=60] [--busy] [--leftovers FOLDER]\n"
                     "          [--app PATH] [--replay] [--show-window] [--keep]\n"
                     "       %s --replay-from FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    const Options options = *parsed;
    if (!options.replayFrom.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication qapp(argc, argv);
        replay(options.replayFrom);
        return 0;
    }
    if (!QFileInfo(options.app).isExecutable()) {
        std::fprintf(stderr, "no application binary at %s\n", qPrintable(options.app));
        return 2;
    }
    if (options.keep)
        qputenv("QUILLOT_KEEP_TEST_ROOT", "1");
    std::optional<TemporaryHome> home(std::in_place);
    if (!home->isValid() || !writeSettings(options)) {
        std::fprintf(stderr, "no temporary home\n");
        return 1;
    }
    std::optional<XvfbSession> x(std::in_place, XvfbSession::Options{QSize(1920, 1080), /*windowManager=*/true, 15000});
    if (!x->isRunning()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(x->error()));
        return 1;
    }
    std::optional<DbusSession> buses(std::in_place);
    if (!buses->isReady()) {
        std::fprintf(stderr, "no D-Bus: %s\n", qPrintable(buses->errorText()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
    QApplication qapp(argc, argv);
    std::optional<Desktop> desktop(std::in_place, options.busy);
    {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    const QString root = home->root();
    const QString data = home->home() + QStringLiteral("/QuillotData");
    const QString logPath = root + QStringLiteral("/quillot.log");
    const QString linkFolder = options.replay ? root + QStringLiteral("/copies") : QString();
    if (!linkFolder.isEmpty())
        QDir().mkpath(linkFolder);
    // Copies of an earlier run, where the application would have left them.
    int staged = 0;
    if (!options.leftovers.isEmpty()) {
        for (const QString& name : QDir(options.leftovers).entryList(QDir::Files)) {
            const std::optional<qint64> epoch = CaptureLeftovers::copyEpochSeconds(name);
            if (!epoch)
                continue;
            const QString hour = data + QStringLiteral("/screenshots/")
                + DataFolder::hourFolderName(QDateTime::fromSecsSinceEpoch(*epoch));
            QDir().mkpath(hour);
            staged += QFile::copy(options.leftovers + QLatin1Char('/') + name, hour + QLatin1Char('/') + name) ? 1 : 0;
        }
        std::printf("%d copies left waiting from an earlier run\n", staged);
    }

    const QString loadBefore = loadAverage();
    // The same display grabbed at the same rate by another program, to compare with.
    QProcess grabber;
    const QString grabbed = root + QStringLiteral("/ffmpeg");
    if (options.ffmpeg) {
        QDir().mkpath(grabbed);
        grabber.setStandardOutputFile(QProcess::nullDevice());
        grabber.setStandardErrorFile(root + QStringLiteral("/ffmpeg.log"));
        grabber.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                  QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-framerate"),
                                                  QStringLiteral("1/%1").arg(options.intervalSeconds), QStringLiteral("-video_size"),
                                                  QStringLiteral("1920x1080"), QStringLiteral("-i"), x->display(),
                                                  QStringLiteral("-f"), QStringLiteral("image2"), grabbed + QStringLiteral("/%06d.jpg")});
        if (!grabber.waitForStarted(10000))
            std::printf("ffmpeg did not start: %s\n", qPrintable(grabber.errorString()));
    }
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11"));
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(logPath);
    app.setStandardErrorFile(logPath, QIODevice::Append);
    app.start(options.app, {});
    if (!app.waitForStarted(10000)) {
        std::fprintf(stderr, "the application did not start: %s\n", qPrintable(app.errorString()));
        return 1;
    }
    const pid_t pid = pid_t(app.processId());
    std::printf("%s, pid %lld; %.1f min at a %d s interval, a sample every %d s, steady window after %d s; load %s\n",
                qPrintable(options.app), qlonglong(pid), options.minutes, options.intervalSeconds, options.sampleSeconds,
                options.warmupSeconds, qPrintable(loadBefore));
    std::printf("%6s %8s %10s %8s %8s %8s %6s %7s\n", "t (s)", "written", "recognised", "backlog", "copies", "dropped", "cores",
                "RSS MB");
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    Sample last;
    bool minimised = options.showWindow;
    // Copies are linked more often than samples are taken: a copy is gone a few seconds after
    // its capture.
    QTimer linker;
    if (!linkFolder.isEmpty()) {
        QObject::connect(&linker, &QTimer::timeout, [&] { countFolder(data + QStringLiteral("/screenshots"), linkFolder); });
        linker.start(500);
    }
    QTimer minimiser;
    QObject::connect(&minimiser, &QTimer::timeout, [&] {
        if (!minimised && minimiseWindowsOf(pid)) {
            minimised = true;
            minimiser.stop();
        }
    });
    if (!minimised)
        minimiser.start(250);
    // The busiest single second after the warm-up, whatever the sample period.
    double peakSecondCores = 0;
    std::pair<double, double> lastSecond{0, 0};   // wall seconds, CPU seconds
    QTimer secondPoller;
    QObject::connect(&secondPoller, &QTimer::timeout, [&] {
        const double seconds = double(clock.elapsed()) / 1000.0;
        const std::optional<double> cpu = cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!cpu)
            return;
        if (seconds >= options.warmupSeconds && lastSecond.first > 0)
            peakSecondCores = std::max(peakSecondCores, (*cpu - lastSecond.second) / (seconds - lastSecond.first));
        lastSecond = {seconds, *cpu};
    });
    secondPoller.start(1000);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        Sample s;
        s.seconds = double(clock.elapsed()) / 1000.0;
        const FolderCount folder = countFolder(data + QStringLiteral("/screenshots"), linkFolder);
        s.written = folder.written + staged;
        s.waitingCopies = folder.waitingCopies;
        s.recognised = recognisedRows(data + QStringLiteral("/text.sqlite"));
        if (s.recognised < 0)
            s.recognised = last.recognised;
        s.dropped = logLinesContaining(logPath, "[RecognitionQueue] Copies waiting for recognition over ");
        s.cpuSeconds = cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid)).value_or(last.cpuSeconds);
        s.cores = (s.cpuSeconds - last.cpuSeconds) / std::max(0.001, s.seconds - last.seconds);
        s.rssMegabytes = rssMegabytesOf(pid);
        last = s;
        samples.push_back(s);
        std::printf("%6.0f %8d %10d %8d %8d %8d %6.2f %7.0f\n", s.seconds, s.written, s.recognised, s.backlog(), s.waitingCopies,
                    s.dropped, s.cores, s.rssMegabytes);
        std::fflush(stdout);
        if (s.seconds >= options.minutes * 60.0 || app.state() == QProcess::NotRunning)
            qapp.quit();
    });
    sampler.start(options.sampleSeconds * 1000);
    qapp.exec();

    const bool ranToTheEnd = app.state() != QProcess::NotRunning;
    const auto threads = threadCpu(pid);
    const QString loadAfter = loadAverage();
    if (options.ffmpeg && grabber.state() != QProcess::NotRunning) {
        ::kill(pid_t(grabber.processId()), SIGINT);
        if (!grabber.waitForFinished(10000))
            grabber.kill();
    }
    const int appCaptures = countFolder(data + QStringLiteral("/screenshots"), QString()).written;
    ::kill(pid, SIGTERM);
    if (!app.waitForFinished(20000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    if (!ranToTheEnd)
        std::printf("the application ended early (exit code %d); its log: %s\n", app.exitCode(), qPrintable(logPath));

    // The steady window.
    std::vector<Sample> steady;
    for (const Sample& s : samples) {
        if (s.seconds >= options.warmupSeconds)
            steady.push_back(s);
    }
    if (steady.size() < 3) {
        std::printf("too short for a steady state (samples after the warm-up: %zu)\n", steady.size());
    } else {
        const Sample& a = steady.front();
        const Sample& b = steady.back();
        const double span = b.seconds - a.seconds;
        double peak = 0, rssPeak = 0;
        int backlogMin = a.backlog(), backlogMax = a.backlog();
        std::vector<std::pair<double, double>> backlog;
        for (std::size_t i = 1; i < steady.size(); ++i)
            peak = std::max(peak, steady[i].cores);
        for (const Sample& s : steady) {
            rssPeak = std::max(rssPeak, s.rssMegabytes);
            backlogMin = std::min(backlogMin, s.backlog());
            backlogMax = std::max(backlogMax, s.backlog());
            backlog.emplace_back(s.seconds, double(s.backlog()));
        }
        const double cores = (b.cpuSeconds - a.cpuSeconds) / span;
        const double captureRate = double(b.written - a.written) / span;
        const double recogniseRate = double(b.recognised - a.recognised) / span;
        const double trend = slope(backlog);
        std::printf("\nsteady window %.0f-%.0f s (%.0f s):\n", a.seconds, b.seconds, span);
        std::printf("  cores: average %.2f, peak %.2f over a %d s sample, %.2f over a second\n", cores, peak, options.sampleSeconds,
                    peakSecondCores);
        std::printf("  captures %.3f/s, recognised %.3f/s (%.2f of the captures), dropped %d\n", captureRate, recogniseRate,
                    captureRate > 0 ? recogniseRate / captureRate : 0.0, b.dropped - a.dropped);
        std::printf("  CPU per capture %.3f s (the process's whole CPU over the captures written)\n",
                    (b.cpuSeconds - a.cpuSeconds) / std::max(1, b.written - a.written));
        std::printf("  backlog %d -> %d (min %d, max %d), trend %+.3f copies/s: %s\n", a.backlog(), b.backlog(), backlogMin,
                    backlogMax, trend, trend <= 0.01 ? "bounded" : "growing");
        std::printf("  RSS %.0f -> %.0f MB (peak %.0f MB)\n", a.rssMegabytes, b.rssMegabytes, rssPeak);
        const bool keepsUp = trend <= 0.01 && b.dropped == a.dropped;
        std::printf("  recognition keeps up with every capture: %s; at most one core: %s\n", keepsUp ? "yes" : "NO",
                    cores <= 1.0 ? "yes" : "NO");
    }
    std::printf("CPU seconds by thread (live threads at the end):");
    std::vector<std::pair<double, QString>> byCpu;
    for (auto [name, seconds] : threads) {
        std::sort(seconds.rbegin(), seconds.rend());
        QString text = name;
        double total = 0;
        for (const double each : seconds)
            total += each;
        if (seconds.size() > 1) {
            QStringList each;
            for (const double one : seconds)
                each << QString::number(one, 'f', 1);
            text += QStringLiteral(" x%1 (%2)").arg(seconds.size()).arg(each.join(QStringLiteral(", ")));
        }
        byCpu.emplace_back(total, text);
    }
    std::sort(byCpu.rbegin(), byCpu.rend());
    for (std::size_t i = 0; i < byCpu.size() && i < 6; ++i)
        std::printf(" %s %.1f;", qPrintable(byCpu[i].second), byCpu[i].first);
    std::printf("\nload average at the start %s, at the end %s\n", qPrintable(loadBefore), qPrintable(loadAfter));
    if (options.ffmpeg) {
        const int frames = int(QDir(grabbed).entryList(QDir::Files).size());
        std::printf("captures written over the run %d, ffmpeg x11grab frames %d: %.1f %% (goal >= 95 %%)\n", appCaptures, frames,
                    frames > 0 ? 100.0 * appCaptures / frames : 0.0);
    }
    std::fflush(stdout);

    if (options.replay)
        replay(linkFolder);
    if (options.keep)
        std::printf("kept: %s\n", qPrintable(root));
    desktop.reset();
    buses.reset();
    x.reset();
    home.reset();
    return 0;
}
