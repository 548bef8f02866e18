/*
 * Holds fixed sample texts (three C++ source files, a shell session, three articles, chat lines
 * and short notes) and hands each out as lists of lines. The texts live as raw string literals in
 * an anonymous namespace; split cuts them at newlines, and wrapped also reflows the article
 * paragraphs to a fixed column width. Each public accessor builds its list once in a
 * function-local static on first call and then returns a const reference to that same object, so
 * callers may keep the reference for the life of the program. No accessor depends on another, so
 * they can be called in any order.
 */
#include "support/DemoTexts.h"

namespace DemoTexts {

namespace {
// Widest article line in characters. Only a single word longer than this can exceed it, because
// such a word is placed on a line of its own.
constexpr int kArticleColumnChars = 92;

// Keeps empty lines as empty entries, so blank lines inside the texts survive. The raw strings
// start right after the opening delimiter and end without a trailing newline, so there is no empty
// first or last entry.
QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// Greedy word wrap; a blank line between paragraphs stays blank.
QStringList wrapped(const char* text)
{
    // Each source line is treated as one paragraph. The articles keep a whole paragraph on one
    // source line and mark paragraph breaks with an empty line.
    QStringList lines;
    for (const QString& paragraph : split(text)) {
        QString line;
        // SkipEmptyParts drops runs of spaces and any leading or trailing spaces, so words are
        // rejoined with exactly one space. An empty paragraph yields no words at all.
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The +1 counts the joining space. For example, a line of 88 characters and a
            // 4-character word give 88 + 1 + 4 = 93, which is over 92, so the line is emitted and
            // the word starts a fresh one. At 87 characters the sum is exactly 92 and the word
            // still fits. The isEmpty test keeps an overlong first word from producing an empty
            // line.
            if (!line.isEmpty() && line.size() + 1 + word.size() > kArticleColumnChars) {
                lines << line;
                line.clear();
            }
            // The first word on a line gets no leading space. Every later word gets exactly one.
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // The last line is pushed even when it is empty. That is how a blank line between
        // paragraphs turns into an empty entry in the result.
        lines << line;
    }
    return lines;
}

// C++ source kept verbatim in a raw string, so quotes and backslashes need no escaping.
// sourceFiles splits it at newlines, so each source line, blank ones included, becomes one list
// entry.
const char* kExporterSource = R"(#include "InvoiceExporter.h"

#include "Ledger.h"
#include "TaxTable.h"

#include <QFile>
#include <QTextStream>

namespace {
// Amounts are kept in cents so that rounding happens once, at the end.
qint64 lineTotalCents(const InvoiceLine& line)
{
    return line.quantity * line.unitPriceCents;
}

QString formatCents(qint64 cents)
{
    const qint64 whole = cents / 100;
    const qint64 rest = std::abs(cents % 100);
    return QString::number(whole) + QLatin1Char('.') + QString::number(rest).rightJustified(2, '0');
}
}

InvoiceExporter::InvoiceExporter(const Ledger& ledger, const TaxTable& taxes)
    : m_ledger(ledger)
    , m_taxes(taxes)
{
}

bool InvoiceExporter::exportMonth(int year, int month, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out << "invoice;customer;date;net;tax;gross\n";
    for (const Invoice& invoice : m_ledger.invoicesIn(year, month)) {
        qint64 net = 0;
        for (const InvoiceLine& line : invoice.lines)
            net += lineTotalCents(line);
        const qint64 tax = m_taxes.taxCents(invoice.customer.country, net);
        out << invoice.number << ';' << invoice.customer.name << ';'
            << invoice.date.toString(Qt::ISODate) << ';' << formatCents(net) << ';'
            << formatCents(tax) << ';' << formatCents(net + tax) << '\n';
        ++m_exportedCount;
    }
    out.flush();
    if (out.status() != QTextStream::Ok) {
        if (error)
            *error = QStringLiteral("write failed: ") + path;
        return false;
    }
    return true;
}

int InvoiceExporter::exportedCount() const
{
    return m_exportedCount;
})";

// A second source file in the same raw form. It is split the same way, so its line order and
// indentation stay exactly as written here.
const char* kReminderSource = R"(#include "ReminderScheduler.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

// Reminders fire at most once; a reminder whose moment passed while the machine slept
// fires at the next wake-up instead of being dropped.
ReminderScheduler::ReminderScheduler(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReminderScheduler::fireDue);
}

void ReminderScheduler::add(const Reminder& reminder)
{
    const auto at = std::lower_bound(m_pending.begin(), m_pending.end(), reminder,
                                     [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
    m_pending.insert(at, reminder);
    rearm();
}

void ReminderScheduler::cancel(qint64 id)
{
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [id](const Reminder& r) { return r.id == id; }),
                    m_pending.end());
    rearm();
}

void ReminderScheduler::fireDue()
{
    const QDateTime now = m_clock.now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
        const Reminder due = m_pending.front();
        m_pending.erase(m_pending.begin());
        emit reminderDue(due);
    }
    rearm();
}

void ReminderScheduler::rearm()
{
    if (m_pending.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 waitMs = std::max<qint64>(0, m_clock.now().msecsTo(m_pending.front().due));
    m_timer.start(std::chrono::milliseconds(waitMs));
}

void ReminderScheduler::wokeUp()
{
    // Timers do not run during sleep; whatever came due meanwhile fires now.
    fireDue();
})";

// A third source file. Its own comments and string literals are only text to display and are never
// compiled.
const char* kParserSource = R"(#include "CsvReader.h"

// RFC 4180 with two relaxations seen in exports from banks: a semicolon as separator
// and a byte-order mark before the header.
CsvReader::CsvReader(QIODevice& device, QChar separator)
    : m_device(device)
    , m_separator(separator)
{
}

std::optional<QStringList> CsvReader::nextRecord()
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool any = false;
    char c = 0;
    while (m_device.getChar(&c)) {
        any = true;
        const QChar ch = QLatin1Char(c);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                char next = 0;
                if (m_device.peek(&next, 1) == 1 && next == '"') {
                    m_device.getChar(&next);
                    field += ch;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == m_separator) {
            fields << field;
            field.clear();
        } else if (ch == QLatin1Char('\n')) {
            break;
        } else if (ch != QLatin1Char('\r')) {
            field += ch;
        }
    }
    if (!any)
        return std::nullopt;
    fields << field;
    ++m_recordNumber;
    return fields;
}

int CsvReader::recordNumber() const
{
    return m_recordNumber;
})";

// Shell transcript grouped into blocks. Each block is a prompt line followed by its output, and
// blocks are separated by a line holding only @. An @ elsewhere in a line does not split, because
// shellBlocks only splits on the newline, @, newline sequence.
const char* kShell = R"($ git status
On branch export-cents
Your branch is up to date with 'origin/export-cents'.
Changes not staged for commit:
  modified:   src/InvoiceExporter.cpp
  modified:   tests/InvoiceExporterTest.cpp
@
$ cmake --build build --parallel 6
[1/4] Building CXX object src/CMakeFiles/ledger.dir/InvoiceExporter.cpp.o
[2/4] Linking CXX static library src/libledger.a
[3/4] Building CXX object tests/CMakeFiles/ledger_tests.dir/InvoiceExporterTest.cpp.o
[4/4] Linking CXX executable tests/ledger_tests
@
$ build/tests/ledger_tests --gtest_filter='InvoiceExporter*'
[==========] Running 6 tests from 1 test suite.
[ RUN      ] InvoiceExporterTest.RoundsOnceAtTheEnd
[       OK ] InvoiceExporterTest.RoundsOnceAtTheEnd (2 ms)
[ RUN      ] InvoiceExporterTest.NegativeCreditNotes
[  FAILED  ] InvoiceExporterTest.NegativeCreditNotes (1 ms)
[==========] 6 tests ran. (9 ms total)
[  PASSED  ] 5 tests.
@
$ git diff --stat
 src/InvoiceExporter.cpp       | 14 +++++++++-----
 tests/InvoiceExporterTest.cpp | 22 ++++++++++++++++++++++
 2 files changed, 31 insertions(+), 5 deletions(-)
@
$ grep -rn "formatCents" src
src/InvoiceExporter.cpp:18:QString formatCents(qint64 cents)
src/InvoiceExporter.cpp:52:            << formatCents(tax) << ';' << formatCents(net + tax) << '\n';
@
$ ls -la exports/
total 48
drwxr-xr-x 2 dana dana  4096 Mar  3 10:12 .
-rw-r--r-- 1 dana dana 18233 Mar  3 10:12 invoices-2024-02.csv
-rw-r--r-- 1 dana dana 21904 Mar  3 10:11 invoices-2024-01.csv
@
$ head -3 exports/invoices-2024-02.csv
invoice;customer;date;net;tax;gross
2024-0211;Harbour Bakery;2024-02-01;1240.00;235.60;1475.60
2024-0212;Northwind Cycles;2024-02-02;86.50;16.44;102.94
@
$ git add -p && git commit -m "Export: credit notes keep their sign"
[export-cents 4f2c91a] Export: credit notes keep their sign
 2 files changed, 31 insertions(+), 5 deletions(-)
@
$ git push
Enumerating objects: 11, done.
To github.com:dana/ledger.git
   9b1e0d3..4f2c91a  export-cents -> export-cents
@
$ htop
  PID USER      PRI  NI  VIRT   RES   SHR S CPU% MEM%   TIME+  Command
 4211 dana       20   0 2841M  612M  98M S 12.4  3.9  4:12.31 firefox
 3876 dana       20   0  1.1G  140M  61M S  3.1  0.9  1:02.77 gnome-text-editor
@
$ df -h /home
Filesystem      Size  Used Avail Use% Mounted on
/dev/nvme0n1p3  468G  201G  244G  46% /home
@
$ sqlite3 ledger.db "select count(*) from invoices where year = 2024"
412
@
$ python3 scripts/compare_totals.py exports/invoices-2024-02.csv
checked 212 invoices, totals agree with the bank statement
@
$ journalctl --user -u ledger-sync --since today | tail -4
Mar 03 09:02:11 workstation ledger-sync[2231]: fetched 14 new transactions
Mar 03 09:02:12 workstation ledger-sync[2231]: matched 13, 1 needs review
@
$ ping -c 3 files.internal
64 bytes from 10.0.4.12: icmp_seq=1 ttl=63 time=0.612 ms
64 bytes from 10.0.4.12: icmp_seq=2 ttl=63 time=0.588 ms
3 packets transmitted, 3 received, 0% packet loss
@
$ docker compose up -d postgres
[+] Running 1/1
 Container ledger-postgres-1  Started)";

// Article text. The first line is the title and each paragraph is one long line, with paragraphs
// separated by an empty line. The text must go through wrapped, which breaks each paragraph into
// lines of at most 92 characters.
const char* kSourdough = R"(Sourdough hydration, explained without the mystique

Hydration is simply the weight of water divided by the weight of flour. A dough of 500 g flour and 375 g water is at 75 percent, and that one number predicts most of what the dough will do on the bench: how slack it feels, how open the crumb can become and how much help it needs to hold its shape.

Beginners are often told to start low, around 65 percent, and that advice is sound. A stiff dough forgives uneven shaping and a cold kitchen. Once the rhythm of feeding the starter and folding the dough is familiar, raise the water by two or three percent per bake and note what changes.

Whole grain flours drink more. Bran absorbs water slowly, so a dough with a third rye or whole wheat can feel tight at mixing and loosen an hour later. An autolyse of thirty minutes, flour and water alone before the starter and salt go in, evens that out.

Temperature matters as much as water. A dough at 26 degrees ferments roughly twice as fast as one at 20 degrees, so a recipe that says four hours of bulk fermentation is a guess unless it also names the dough temperature. Measure it; the thermometer is the cheapest tool in the kitchen.

Signs that bulk fermentation is done: the dough has grown by about half, its surface is domed, the edges pull away from the container and a few bubbles show along the sides. Shaping too early gives a dense loaf; too late, a flat one that spreads in the oven.

Finally, bake hotter than feels comfortable. A covered pot at 250 degrees for twenty minutes, then uncovered at 230 until the crust is deep brown, turns the same dough into a much better loaf.)";

const char* kSqlite = R"(SQLite WAL mode in practice: what changes for readers and writers

In the default rollback journal mode a writer locks the whole database file while it commits, and readers wait. Write-ahead logging turns this around: changes are appended to a separate WAL file, readers keep reading the last committed state, and one writer can proceed alongside any number of readers.

The switch is a single statement, PRAGMA journal_mode=WAL, and it is persistent: the database stays in WAL mode for every later connection. Two extra files appear next to the database, the -wal and -shm files, and they belong to it; copying the database without them while a connection is open can lose the latest transactions.

Checkpoints move the content of the WAL back into the main file. By default SQLite runs one automatically when the WAL passes 1000 pages. A long-running reader can hold a checkpoint back, and the WAL then keeps growing, so applications with hour-long read transactions should watch its size.

Busy errors do not disappear. Two writers still exclude each other, and a writer that meets a lock fails at once unless a busy timeout is set. sqlite3_busy_timeout with a few seconds is a sensible default for desktop applications that open the same file from several threads.

WAL does not work on network file systems, because the shared memory index needs a real memory mapping. For a database on a local disk it is almost always the better choice: faster commits, readers that never block, and fewer fsync calls per transaction.)";

const char* kTrains = R"(Night trains are back: a route-by-route guide for this winter

After two decades of closures, sleeper services across Europe have returned with new rolling stock and, on several routes, daily departures. The most useful for travellers from the north are Hamburg to Vienna, Berlin to Zurich and Brussels to Prague, each leaving after 20:00 and arriving before 10:00.

Tickets open six months ahead on most operators' sites. A couchette in a six-berth compartment remains the budget option; the new private capsules with a shower down the corridor cost about as much as a budget hotel, which on a long route is the point: the night and the journey are the same ticket.

Expect delays on the first runs of a timetable change, and keep connections loose. Through tickets booked as one journey protect you when a late sleeper makes you miss an onward train; separate tickets do not.

Pack light: luggage space is under the lower berth and above the door, and it is smaller than a suitcase on a plane. Earplugs help more than any upgrade.)";

// One chat message per line, written as speaker, a vertical bar, then the message text.
// chatMessages relies on the bar being present in every line.
const char* kChat = R"(Maya|morning! standup moved to 9:45 today
Jonas|ok, I'll be there
Dana|the export branch is green except the credit-note test, looking at it now
Maya|is that the one where the sign flips?
Dana|yes, formatCents takes the abs of the whole amount instead of the cents
Priya|I can review after lunch
Jonas|who has the key for the meeting room on 3?
Maya|reception has a spare
Priya|reminder: invoices for February go out on Friday
Dana|pushed a fix, 6/6 passing
Maya|nice, merging after Priya's review
Jonas|coffee machine on 2 is fixed btw
Priya|left two comments, mostly naming
Dana|renamed, thanks
Maya|can someone check the bank sync? one transaction needs review
Jonas|on it
Jonas|it was a refund from Northwind, matched by hand
Priya|do we still need the old csv importer?
Dana|only for 2022 archives, we can drop it in March
Maya|let's write that down in the roadmap doc
Priya|done, see section 4
Jonas|heading out for lunch, back at 1
Maya|client call with Harbour Bakery at 3pm, Dana can you join?
Dana|yes, I'll prepare the totals
Priya|the postgres container keeps restarting on my machine
Jonas|check the volume permissions, happened to me last week
Priya|that was it, thanks!
Maya|retro on Thursday, add your topics to the board
Dana|added "flaky sync test"
Jonas|I'll bring cake for the release
Maya|release notes draft is in the shared folder
Priya|approved the export PR
Dana|merged and tagged 2.4.0
Maya|great work everyone)";

// One note per line. noteTexts returns the lines unchanged, in this order.
const char* kNotes = R"(Standup: export fix before Friday
Call with Harbour Bakery about February totals
Bank sync: one refund matched by hand
Idea: cache tax tables per country
Review Priya's importer comments
Lunch with Jonas, talk about the roadmap
Release 2.4.0 checklist started
Read later: SQLite WAL article
Ask IT about the meeting room key
Book night train to Vienna)";
}

// The list is built once on first call; C++ guarantees that a function-local static is initialised
// only once, even if the first calls arrive concurrently. Each later call returns the same object.
// Each entry gives a file name, a directory path written with a tilde, and the split lines of the
// matching raw string.
const QList<SourceFile>& sourceFiles()
{
    static const QList<SourceFile> files = {
        {QStringLiteral("InvoiceExporter.cpp"), QStringLiteral("~/src/ledger/src"), split(kExporterSource)},
        {QStringLiteral("ReminderScheduler.cpp"), QStringLiteral("~/src/ledger/src"), split(kReminderSource)},
        {QStringLiteral("CsvReader.cpp"), QStringLiteral("~/src/ledger/src"), split(kParserSource)},
    };
    return files;
}

const QList<QStringList>& shellBlocks()
{
    // An immediately invoked lambda builds the list, so the static can be a const object that is
    // filled in a loop.
    static const QList<QStringList> blocks = [] {
        QList<QStringList> all;
        // Splitting on the full newline, @, newline sequence removes the separator lines
        // themselves. For example, "a\n@\nb" gives the blocks "a" and "b", and each block is then
        // split into its own lines. The transcript has no separator after the last block, so no
        // empty trailing block appears.
        for (const QString& block : QString::fromUtf8(kShell).split(QStringLiteral("\n@\n")))
            all << block.split(QLatin1Char('\n'));
        return all;
    }();
    return blocks;
}

// Each entry gives a short display title, a web address string, and the body from wrapped. The
// body's first line is the longer title from the raw text, followed by the wrapped paragraphs and
// the blank lines between them.
const QList<Article>& articles()
{
    // Built once, like the other accessors. Wrapping therefore runs only on the first call and not
    // every time the articles are read.
    static const QList<Article> all = {
        {QStringLiteral("Sourdough hydration, explained"), QStringLiteral("https://breadnotes.example.org/hydration"), wrapped(kSourdough)},
        {QStringLiteral("SQLite WAL mode in practice"), QStringLiteral("https://dbjournal.example.com/sqlite-wal-in-practice"), wrapped(kSqlite)},
        {QStringLiteral("Night trains are back"), QStringLiteral("https://travel.example.net/night-trains-winter-guide"), wrapped(kTrains)},
    };
    return all;
}

// Messages keep the order of the raw lines. Each holds the speaker part and the text part of one
// line.
const QList<ChatMessage>& chatMessages()
{
    static const QList<ChatMessage> all = [] {
        QList<ChatMessage> messages;
        for (const QString& line : split(kChat)) {
            // Only the first bar matters. A message whose text itself contains a bar keeps it,
            // because mid takes everything after that first bar.
            const qsizetype bar = line.indexOf(QLatin1Char('|'));
            // left(bar) is the speaker and mid(bar + 1) skips the bar itself. For the line "A|hi",
            // bar is 1, which gives the speaker "A" and the text "hi".
            messages.append({line.left(bar), line.mid(bar + 1)});
        }
        return messages;
    }();
    return all;
}

// Five labels, each prefixed with # or @ and a space. They are plain display strings with no link
// to the chat messages above.
const QStringList& chatChannels()
{
    static const QStringList all = {QStringLiteral("# ledger-team"), QStringLiteral("# random"), QStringLiteral("# releases"),
                                    QStringLiteral("@ Maya"), QStringLiteral("@ Priya")};
    return all;
}

// The notes as split lines, built once and shared like the other lists.
const QStringList& noteTexts()
{
    static const QStringList all = split(kNotes);
    return all;
}

}
