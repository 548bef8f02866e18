// Fills a data folder with a made-up history for trying the windows:
//   build/tests/quillot_demo_history [options] DIR
// DIR is the data folder itself (normally ~/QuillotData). See --help for the options.

#include "support/DemoHistory.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

namespace {
// Returns 1 so main can hand the result straight back as its exit status.
int failWith(const QString& message)
{
    std::fprintf(stderr, "quillot_demo_history: %s\n", qPrintable(message));
    return 1;
}
}

int main(int argc, char** argv)
{
    // Nothing is shown: painting needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made after QT_QPA_PLATFORM is set, so the offscreen platform is the one loaded when no other
    // was asked for.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillot_demo_history"));

    // Holds the defaults; each option below keeps its field's current value when the option is not
    // given.
    DemoHistoryOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a made-up history of captures, recognised text, application usage and notes into a data folder."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the data folder, e.g. ~/QuillotData"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("days to make (default 3)"), QStringLiteral("n"));
    const QCommandLineOption lastDay(QStringLiteral("last-day"), QStringLiteral("last day, yyyy-MM-dd (default today)"),
                                     QStringLiteral("date"));
    const QCommandLineOption interval(QStringLiteral("interval"), QStringLiteral("seconds between captures (default 60)"),
                                      QStringLiteral("s"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("daily start, HH:mm (default 09:00)"), QStringLiteral("time"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("daily end, HH:mm, excluded (default 17:30)"), QStringLiteral("time"));
    const QCommandLineOption noLunch(QStringLiteral("no-lunch"), QStringLiteral("record through the lunch gap"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("screen size WxH (default 1920x1080)"), QStringLiteral("WxH"));
    const QCommandLineOption maxPerDay(QStringLiteral("max-per-day"), QStringLiteral("at most this many captures a day"),
                                       QStringLiteral("n"));
    const QCommandLineOption noNotes(QStringLiteral("no-notes"), QStringLiteral("write no notes"));
    const QCommandLineOption future(QStringLiteral("future"), QStringLiteral("also make today's captures later than now"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("another seed gives another history (default 1)"),
                                  QStringLiteral("n"));
    const QCommandLineOption paintEvery(QStringLiteral("paint-every"),
                                        QStringLiteral("paint only every n-th capture, the others linked to it (default 1)"),
                                        QStringLiteral("n"));
    parser.addOptions({days, lastDay, interval, from, to, noLunch, size, maxPerDay, noNotes, future, seed, paintEvery});
    // Handles --help and unknown options itself, ending the process before any folder is touched.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return failWith(QStringLiteral("give exactly one data folder (see --help)"));

    bool ok = true;
    // An unset option returns the fallback and leaves `ok` alone. A set value that fails to parse
    // returns 0 and clears `ok`; for example --days=abc gives 0. Every option is read before `ok`
    // is checked, so one message covers all bad values.
    auto number = [&](const QCommandLineOption& option, int fallback) {
        if (!parser.isSet(option))
            return fallback;
        bool parsed = false;
        const int value = parser.value(option).toInt(&parsed);
        ok = ok && parsed;
        return value;
    };
    // A value not matching HH:mm gives an invalid QTime and clears `ok`, in the same way as
    // `number`.
    auto time = [&](const QCommandLineOption& option, QTime fallback) {
        if (!parser.isSet(option))
            return fallback;
        const QTime value = QTime::fromString(parser.value(option), QStringLiteral("HH:mm"));
        ok = ok && value.isValid();
        return value;
    };
    options.days = number(days, options.days);
    options.intervalSeconds = number(interval, options.intervalSeconds);
    options.maxCapturesPerDay = number(maxPerDay, options.maxCapturesPerDay);
    // Read as a signed int and then cast, so --seed=-1 becomes 4294967295; values above the int
    // range do not parse.
    options.seed = quint32(number(seed, int(options.seed)));
    options.paintEvery = number(paintEvery, options.paintEvery);
    options.dayStart = time(from, options.dayStart);
    options.dayEnd = time(to, options.dayEnd);
    if (parser.isSet(lastDay)) {
        // Without --last-day, options.lastDay keeps its default.
        options.lastDay = QDate::fromString(parser.value(lastDay), Qt::ISODate);
        ok = ok && options.lastDay.isValid();
    }
    if (parser.isSet(size)) {
        // "1920x1080" splits into two parts and gives QSize(1920, 1080). "1920", "1x2x3" or
        // "0x1080" give an empty size, and toInt's 0 for a non-number leaves it empty too, so each
        // of these clears `ok`.
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        options.screenSize = parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
        ok = ok && !options.screenSize.isEmpty();
    }
    // The check comes before any history is written, so a bad option leaves the folder untouched.
    if (!ok)
        return failWith(QStringLiteral("an option's value does not parse (see --help)"));
    // With no lunch gap, captures run straight from the daily start to the daily end.
    if (parser.isSet(noLunch))
        options.lunchMinutes = 0;
    options.withNotes = !parser.isSet(noNotes);
    // A history that reaches into the future would be a strange thing to browse.
    if (!parser.isSet(future))
        options.notAfter = QDateTime::currentDateTime();

    // Times the generation alone, not the option parsing.
    QElapsedTimer timer;
    timer.start();
    QString error;
    // On failure, generateDemoHistory's message becomes the one printed to standard error.
    if (!generateDemoHistory(positional.first(), options, &error))
        return failWith(error);
    // Reports the number of days asked for, as options.days holds it.
    std::printf("wrote %d day(s) into %s in %.1f s\n", options.days, qPrintable(positional.first()), double(timer.elapsed()) / 1000.0);
    return 0;
}
