// Text index search benchmark: `search` without a limit for a 6-letter word, over 100,000 and
// 1,000,000 rows of recognised text of about 2 KB each. Prints the median of 5 runs.
//
//   build-*/bench/search [rows...]      (default: 100000 1000000)
//
// Works in a temporary data folder (HOME is pointed there before anything starts); the
// 1,000,000-row index takes about 2.2 GB of disk while it runs.

#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "platform/fake/FakePlatform.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {
// The word searched for; about one screenshot in a hundred shows it.
constexpr const char* kWord = "zephyr";

// Screen text: common interface words mixed with names, numbers and rarer words.
class TextMaker {
public:
    TextMaker()
    {
        const char* common[] = {"the", "and", "for", "file", "edit", "view", "help", "inbox", "sent", "draft", "report",
                                "meeting", "project", "update", "review", "budget", "design", "version", "release",
                                "notes", "customer", "account", "invoice", "payment", "settings", "search", "open",
                                "close", "save", "cancel", "today", "message", "folder", "document", "terminal", "status"};
        for (const char* w : common)
            m_words.push_back(QString::fromLatin1(w));
        // Rarer words: pronounceable letter strings.
        std::uniform_int_distribution<int> length(3, 11), letter(0, 25);
        for (int i = 0; i < 20000; ++i) {
            QString w;
            for (int n = length(m_random); n > 0; --n)
                w += QChar('a' + letter(m_random));
            m_words.push_back(w);
        }
    }

    QString make(bool withWord)
    {
        // Zipf-like: common words often, the long tail rarely.
        std::geometric_distribution<int> rank(0.004);
        QString text = SearchManager::header(SearchTextAccuracy::fast, QStringLiteral("auto"));
        int lineLength = 0;
        while (text.size() < 2048) {
            const int r = std::min(rank(m_random), int(m_words.size()) - 1);
            text += m_words[size_t(r)];
            lineLength += int(m_words[size_t(r)].size());
            if (lineLength > 40 + int(m_random() % 40)) {
                text += QLatin1Char('\n');
                lineLength = 0;
            } else {
                text += QLatin1Char(' ');
            }
        }
        if (withWord)
            text.insert(int(m_random() % 2000), QStringLiteral(" Zephyr "));
        return text;
    }

private:
    std::mt19937 m_random{42};
    std::vector<QString> m_words;
};

void fill(int rows)
{
    QString error;
    auto db = StoreConnection::open(DataFolder::databasePath(DataFolder::kTextDatabase), &error);
    db->exec("DELETE FROM ocrresults");
    TextMaker maker;
    std::mt19937 random(7);
    SQLite::Transaction transaction(*db);
    SQLite::Statement insert(*db, "INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) VALUES (?, ?, ?, ?)");
    const qint64 start = 1700000000;
    for (int i = 0; i < rows; ++i) {
        const QString epoch = QString::number(start + qint64(i) * 60);
        insert.bind(1, epoch.toStdString());
        insert.bind(2, ("2024/01/15/12/" + epoch + ".jpeg").toStdString());
        insert.bind(3, std::string("2024/01/15/12"));
        insert.bind(4, maker.make(random() % 100 == 0).toStdString());
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}
}

int main(int argc, char** argv)
{
    TemporaryHome home;
    if (!home.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    QDir().mkpath(rootPath());

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000};

    auto platform = Platform::createFake();
    for (const int rows : sizes) {
        SearchManager sm(*platform->textRecognizer, *platform->backgroundQueue);
        QElapsedTimer filling;
        filling.start();
        fill(rows);
        std::vector<double> times;
        qsizetype hits = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto results = sm.search(QString::fromLatin1(kWord));
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            hits = results ? results->size() : -1;
        }
        std::sort(times.begin(), times.end());
        const qint64 bytes = QFileInfo(DataFolder::databasePath(DataFolder::kTextDatabase)).size();
        std::fprintf(stderr, "\n");
        std::printf("%8d rows (%.0f MB, filled in %.0f s): search \"%s\" -> %lld hits, median %.0f ms (min %.0f, max %.0f)\n",
                    rows, double(bytes) / 1e6, double(filling.elapsed()) / 1000, kWord, static_cast<long long>(hits), times[2],
                    times.front(), times.back());
        std::fflush(stdout);
    }
    return 0;
}
