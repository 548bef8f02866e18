// What each letter rule does to ordinary text nobody fitted it to: a fresh random sample of
// lines every run, read through the whole recogniser at each of its levels with the rules on
// and with each of them off, and per rule and level the words it turns wrong (harm: right
// without it, wrong with it) and right (help: wrong without it, right with it).
//
//   build-*/bench/rule_harm [--seed N] [--words N] [--threads N] [--level fast|accurate|both] [--examples]
//
// The seed is printed; --seed N draws the same sample again. --words: how many words to draw
// (50,000 by default); --threads: readers at once (every core by default); --level: the levels
// read (both by default: the app offers both); --examples prints each line a rule harmed, as
// drawn, as read without the rule and as read with every rule.
// --image N draws the one image an example names by its seed, saves it as rule-harm-N.png and
// prints its lines as drawn, as read with every rule and as read with none.
//
// Words are drawn as often as they occur in running text: the commonest words of each
// language (made here, in the order of how often they occur, each drawn as often as one over
// its rank) stand for half the words, which makes about half the words of prose three
// letters long or shorter, as in text; the rest come from the word lists of every language the
// models read (from the Debian lists in /usr/share/dict that scripts/setup installs). Beside
// them: numbers and digit groups, prices with
// thousands separators, signs and brackets, dates, times, versions, hashes, words of letters
// and digits ("IPv6"), identifiers, paths, URLs, underlined links, table header rows of single
// letters and short cells standing apart, quotes and apostrophes, buttons, badges, initials and
// pills on fills of their own, in capitals and in their own case, among them the words of two
// letters of the language's word list and its days as calendars shorten them, alone on their
// line as often as not. Each image holds a few lines
// in one of the installed families that write Latin, 9 to 18 px, regular or bold, hinted at
// whole pixels or unhinted at a fraction of a pixel, dark on light or light on dark.
//
// A word is right where the image's reading holds it (each drawn word counted as many times as
// it was drawn): the same for every rule, so what a rule changes is what is counted. The rules
// are applied inside the recogniser's reading of each line, so an image is read once with every
// rule on and once with every rule off, and only where the two differ once more without each
// rule.

#include "platform/linux/LetterRules.h"
#include "platform/linux/TesseractTextRecognizer.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {
using Rule = LetterRules::Rule;
constexpr unsigned kRules = unsigned(Rule::count);
constexpr unsigned kAllRules = (1u << kRules) - 1;

struct Language {
    const char* code;
    const char* list; // in /usr/share/dict
    // The commonest words of running text, commonest first.
    const char* common;
    // The days of the week as calendars shorten them to two letters.
    const char* days;
};
const Language kLanguages[] = {
    {"eng", "american-english",
     "the of and to a in is it that for was on he with as I his be at by this had not are but from or have an they which you one "
     "were her all she there would their we him been has when who will more no if out so said what up its about into than them can "
     "only other new some could time these two may then do first any my now such like our over man me even most made after also",
     "Mo Tu We Th Fr Sa Su"},
    {"deu", "ngerman",
     "der die und in den von zu das mit sich des auf für ist im dem nicht ein eine als auch es an er hat aus bei sie nach am wird "
     "um noch wie einer über so zum war haben nur oder aber vor zur bis mehr durch man sein wurde sind ich was wir ihr ja da wenn "
     "schon kann dass es ob du",
     "Mo Di Mi Do Fr Sa So"},
    {"fra", "french",
     "de la le et les des en un du une que est pour qui dans a par plus pas au sur ne se ce il sont avec son ou mais on sa nous "
     "ses été ont comme aux y tout cette je elle leur sans peut fait bien tu si où lui même deux ni",
     "lu ma me je ve sa di"},
    {"spa", "spanish",
     "de la que el en y a los del se las por un para con no una su al lo es como más pero sus le ya o este sí porque esta entre "
     "cuando muy sin sobre también me hasta hay donde quien desde todo nos durante todos uno les ni contra otros ese eso ante yo",
     "lu ma mi ju vi sá do"},
    {"ita", "italian",
     "di e il la che in a per è un del non le si da i con una sono al lo dei come più ma nel gli alla anche della ha se delle o "
     "questo ci cui ne mi tra fra io tu lui noi voi ad ed su era già poi qui così quando molto",
     "lu ma me gi ve sa do"},
    {"por", "portuguese",
     "de a o que e do da em um para é com não uma os no se na por mais as dos como mas foi ao ele das tem à seu sua ou ser quando "
     "muito há nos já está eu também só pelo pela até isso ela entre era depois sem mesmo aos ter seus quem nas me esse eles",
     ""},
};
// The share of drawn words that are the commonest words of the language.
constexpr double kCommonWordShare = 0.5;

// The words a sample of one language draws from.
struct Vocabulary {
    QStringList list;     // the word list's words of two letters or more
    QStringList common;   // commonest first
    std::vector<double> commonWeights;
    QStringList twoLetters;   // the list's words of two letters and the days, in their own case
};

// A word list's words of two letters or more, without the possessives of the English list.
QStringList wordsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString word = QString::fromUtf8(raw).trimmed();
        if (word.size() >= 2 && !word.endsWith(QLatin1String("'s")) && !word.contains(QLatin1Char('/')))
            words << word;
    }
    return words;
}

// One run of text of a line, drawn `gapPx` right of the run before it.
struct Run {
    QString text;
    bool underlined = false;
    int gapPx = 0;
    // A button, a badge or an avatar's initials: the run drawn on a fill of its own.
    bool onFill = false;
};
using Line = std::vector<Run>;

class LineMaker {
public:
    LineMaker(std::mt19937_64& random, const Vocabulary& vocabulary)
        : m_random(random), m_vocabulary(vocabulary), m_words(vocabulary.list),
          m_common(vocabulary.commonWeights.begin(), vocabulary.commonWeights.end())
    {
    }

    Line make()
    {
        switch (pick(0, 15)) {
        case 0:
        case 1:
        case 2: return {{prose(pick(4, 9))}};
        case 3: return {{joined(pick(3, 7), [this] { return number(); })}};
        case 4: return {{joined(pick(2, 5), [this] { return price(); })}};
        case 5: return {{joined(pick(2, 5), [this] { return dateOrTime(); })}};
        case 6: return {{joined(pick(2, 5), [this] { return codeWord(); })}};
        case 7: return {{joined(pick(2, 4), [this] { return pathOrUrl(); })}};
        case 8: {
            Line line{{prose(pick(1, 4)) + QLatin1Char(' '), false, 0}, {prose(pick(1, 3)), true, 0}};
            if (pick(0, 1))
                line.push_back({QLatin1Char(' ') + prose(pick(1, 4)), false, 0});
            return line;
        }
        case 9: return tableRow();
        case 10: return {{quoted()}};
        case 11: return {{signs()}};
        case 12: return {{joined(pick(3, 6), [this] { return mixedWord(); })}};
        case 13: return buttons();
        default: return {{mixed()}};
        }
    }

private:
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    template <class T> const T& any(const std::vector<T>& items) { return items[size_t(pick(0, int(items.size()) - 1))]; }
    QString any(const QStringList& items) { return items[pick(0, int(items.size()) - 1)]; }

    QString joined(int count, const std::function<QString()>& make)
    {
        QStringList parts;
        for (int i = 0; i < count; ++i)
            parts << make();
        return parts.join(QLatin1Char(' '));
    }

    QString word()
    {
        QString w = chance(kCommonWordShare) ? m_vocabulary.common[qsizetype(m_common(m_random))] : any(m_words);
        if (chance(0.15))
            w[0] = w[0].toUpper();
        return w;
    }

    QString prose(int count)
    {
        if (count == 0)
            return {};
        QStringList parts;
        for (int i = 0; i < count; ++i) {
            QString w = word();
            if (i + 1 < count && chance(0.1))
                w += any(QStringList{",", ";", ":"});
            parts << w;
        }
        if (chance(0.3))
            parts.last() += any(QStringList{".", "!", "?", "…"});
        return parts.join(QLatin1Char(' '));
    }

    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + pick(i == 0 && count > 1 ? 1 : 0, 9));
        return s;
    }

    QString hex(int count)
    {
        static const QString kHex = QStringLiteral("0123456789abcdef");
        QString s;
        for (int i = 0; i < count; ++i)
            s += kHex[pick(0, 15)];
        return s;
    }

    QString grouped(const QString& number, QChar separator)
    {
        QString s;
        for (qsizetype i = 0; i < number.size(); ++i) {
            if (i > 0 && (number.size() - i) % 3 == 0)
                s += separator;
            s += number[i];
        }
        return s;
    }

    QString number()
    {
        switch (pick(0, 7)) {
        case 0: return digits(2);
        case 1: return digits(pick(1, 6));
        case 2: return grouped(digits(pick(4, 9)), QLatin1Char(','));
        case 3: return digits(pick(1, 3)) + QLatin1Char('.') + digits(pick(1, 2));
        case 4: return any(QStringList{"-", "+", "±", "−"}) + digits(pick(1, 4));
        case 5: return digits(pick(1, 3)) + any(QStringList{"%", " %", "px", " km", " MB", "GB", " kg", "°C"});
        case 6: return QLatin1Char('(') + grouped(digits(pick(4, 7)), QLatin1Char(',')) + QLatin1Char('.') + digits(2) + QLatin1Char(')');
        default: return QLatin1Char('#') + digits(pick(1, 5));
        }
    }

    QString price()
    {
        const QString whole = digits(pick(1, 7));
        switch (pick(0, 4)) {
        case 0: return QLatin1Char('$') + grouped(whole, QLatin1Char(',')) + QLatin1Char('.') + digits(2);
        case 1: return QStringLiteral("£") + grouped(whole, QLatin1Char(','));
        case 2: return grouped(whole, QLatin1Char('.')) + QLatin1Char(',') + digits(2) + QStringLiteral(" €");
        case 3: return QStringLiteral("€") + grouped(whole, QLatin1Char(',')) + QLatin1Char('.') + digits(2);
        default: return grouped(whole, QLatin1Char(' ')) + QLatin1Char(',') + digits(2) + QStringLiteral(" CHF");
        }
    }

    QString dateOrTime()
    {
        const int day = pick(1, 28), month = pick(1, 12), year = pick(1950, 2040);
        const QString dd = QString::number(day).rightJustified(2, QLatin1Char('0'));
        const QString mm = QString::number(month).rightJustified(2, QLatin1Char('0'));
        static const QStringList kMonths = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec").split(QLatin1Char(' '));
        switch (pick(0, 7)) {
        case 0: return QStringLiteral("%1-%2-%3").arg(year).arg(mm, dd);
        case 1: return QStringLiteral("%1/%2/%3").arg(dd, mm).arg(year);
        case 2: return QStringLiteral("%1.%2.%3").arg(dd, mm).arg(year);
        case 3: return QStringLiteral("%1 %2 %3").arg(day).arg(kMonths[month - 1]).arg(year);
        case 4: return QStringLiteral("%1:%2").arg(pick(0, 23), 2, 10, QLatin1Char('0')).arg(pick(0, 59), 2, 10, QLatin1Char('0'));
        case 5: return QStringLiteral("%1:%2:%3").arg(pick(0, 23), 2, 10, QLatin1Char('0')).arg(pick(0, 59), 2, 10, QLatin1Char('0')).arg(pick(0, 59), 2, 10, QLatin1Char('0'));
        case 6: return QStringLiteral("%1%2").arg(pick(1, 12)).arg(any(QStringList{"am", "pm", " AM", " PM", "h"}));
        default: return QStringLiteral("v%1.%2.%3").arg(pick(0, 20)).arg(pick(0, 30)).arg(pick(0, 99))
            + (chance(0.3) ? QStringLiteral("-rc%1").arg(pick(1, 9)) : QString());
        }
    }

    QString identifierPart()
    {
        QString w = any(m_words).toLower();
        QString ascii;
        for (QChar c : w) {
            if (c.unicode() < 128 && c.isLetter())
                ascii += c;
        }
        return ascii.isEmpty() ? QStringLiteral("value") : ascii.left(10);
    }

    QString codeWord()
    {
        const QString a = identifierPart(), b = identifierPart();
        QString b1 = b;
        b1[0] = b1[0].toUpper();
        switch (pick(0, 11)) {
        case 0: return a + QLatin1Char('_') + b;
        case 1: return a + b1;
        case 2: return QStringLiteral("__") + a + QStringLiteral("__");
        case 3: return QLatin1Char('_') + a;
        case 4: return QStringLiteral("m_") + a;
        case 5: return (a + QLatin1Char('_') + b).toUpper();
        case 6: return a + QLatin1Char('(') + b + QLatin1Char(')');
        case 7: return a + QStringLiteral("->") + b;
        case 8: return a + QStringLiteral("::") + b;
        case 9: return a + QString::number(pick(0, 99));
        case 10: return a + QLatin1Char('[') + QString::number(pick(0, 64)) + QLatin1Char(']') + QLatin1Char(';');
        default: return pick(0, 1) ? hex(pick(7, 12)) : QStringLiteral("0x") + hex(pick(2, 8));
        }
    }

    QString pathOrUrl()
    {
        const QString a = identifierPart(), b = identifierPart();
        switch (pick(0, 5)) {
        case 0: return QStringLiteral("/usr/%1/%2").arg(a, b);
        case 1: return QStringLiteral("~/%1/%2.%3").arg(a, b, any(QStringList{"txt", "pdf", "png", "cpp", "md"}));
        case 2: return QStringLiteral("https://www.%1.%2/%3").arg(a, any(QStringList{"com", "org", "de", "fr", "es", "it", "pt"}), b);
        case 3: return QStringLiteral("%1@%2.com").arg(a, b);
        case 4: return QStringLiteral("./%1-%2.sh").arg(a, b);
        default: return QStringLiteral("C:\\%1\\%2").arg(a, b);
        }
    }

    QString mixedWord()
    {
        static const QStringList kLetters = QStringLiteral("A B C D E F G H K M P Q R S T V X Z").split(QLatin1Char(' '));
        switch (pick(0, 5)) {
        case 0: return QStringLiteral("IPv") + QString::number(pick(4, 6));
        case 1: return any(kLetters) + QString::number(pick(1, 9));
        case 2: return QString::number(pick(1, 9)) + any(kLetters);
        case 3: return any(kLetters) + any(kLetters) + QString::number(pick(1, 999));
        case 4: return any(QStringList{"x86_64", "H264", "MP3", "4K", "COVID-19", "B2B", "A4", "F6", "6B", "i18n", "l10n", "utf8"});
        default: return identifierPart() + QString::number(pick(1, 99));
        }
    }

    Line tableRow()
    {
        Line line;
        const int cells = pick(3, 7);
        const int kind = pick(0, 2);
        for (int i = 0; i < cells; ++i) {
            QString text;
            if (kind == 0)
                text = QChar(u'A' + pick(0, 25));
            else if (kind == 1)
                text = any(QStringList{"Col", "Qty", "No", "ID", "Name", "Total", "Date", "OK", "Cancel"})
                    + (chance(0.5) ? QLatin1Char(' ') + QString::number(pick(1, 99)) : QString());
            else
                text = chance(0.5) ? number() : word();
            line.push_back({text, false, i == 0 ? 0 : pick(14, 60)});
        }
        return line;
    }

    // A row of buttons, badges and initials, each on its fill: words in capitals as buttons and
    // badges write them, as well as in their own case.
    Line buttons()
    {
        Line line;
        // A caption alone on its line as often as in a row of them.
        const int count = chance(0.5) ? 1 : pick(2, 4);
        for (int i = 0; i < count; ++i) {
            QString text;
            switch (pick(0, 7)) {
            case 0: text = any(QStringList{"OK", "SAVE", "CANCEL", "APPLY", "NEW", "PRO", "BETA", "LIVE", "HD", "4K", "v2", "99+", "Sí", "Où"}); break;
            case 1: text = QString(QChar(u'A' + pick(0, 25))) + QChar(u'A' + pick(0, 25)); break;
            case 2: text = QString::number(pick(1, 999)); break;
            case 3:
            case 4: text = word().left(12).toUpper(); break;
            // A pill: a word of two letters (a day, a reply, a title) as the language writes
            // it, or a word written small with a capital first, as a caption begins.
            case 5:
            case 6:
                text = any(m_vocabulary.twoLetters);
                if (text[1].isLower() && chance(0.5))
                    text[0] = text[0].toUpper();
                break;
            default: text = word().left(12); break;
            }
            line.push_back({text, false, i == 0 ? 0 : pick(20, 60), true});
        }
        return line;
    }

    QString quoted()
    {
        const QString w = word();
        switch (pick(0, 9)) {
        case 0: return prose(pick(1, 3)) + QStringLiteral(" ‘") + w + QStringLiteral("’ ") + prose(pick(1, 3));
        case 1: return prose(pick(1, 3)) + QStringLiteral(" “") + prose(pick(1, 3)) + QStringLiteral("” ") + prose(pick(0, 2));
        case 2: return prose(pick(1, 3)) + QStringLiteral(" '") + w + QStringLiteral("' ") + prose(pick(1, 3));
        case 3: return prose(pick(1, 3)) + QStringLiteral(" \"") + w + QStringLiteral("\" ") + prose(pick(1, 3));
        case 4: return prose(pick(1, 3)) + QStringLiteral(" ‘") + prose(pick(1, 3));
        case 5: return prose(pick(1, 3)) + QStringLiteral(" the ‘") + QString::number(pick(2, 9)) + QStringLiteral("0s");
        case 6: return any(QStringList{"don't", "it's", "l'été", "dell'anno", "d'água", "can't", "we're", "aujourd'hui", "rock ’n’ roll", "o’clock"}) + QLatin1Char(' ') + prose(pick(1, 4));
        case 7: return QStringLiteral("«") + prose(pick(1, 3)) + QStringLiteral("»");
        case 8: return QStringLiteral("„") + prose(pick(1, 3)) + QStringLiteral("“");
        default: return prose(pick(1, 3)) + QStringLiteral(" `") + identifierPart() + QStringLiteral("` ") + prose(pick(0, 2));
        }
    }

    QString signs()
    {
        const QString a = word(), b = word();
        switch (pick(0, 7)) {
        case 0: return QStringLiteral("%1 (%2) %3").arg(a, b, prose(pick(1, 3)));
        case 1: return QStringLiteral("%1 [%2] %3").arg(a).arg(pick(1, 99)).arg(b);
        case 2: return QStringLiteral("{%1, %2}").arg(a, b);
        case 3: return QStringLiteral("%1 = %2 + %3 * %4").arg(identifierPart(), identifierPart()).arg(pick(1, 99)).arg(identifierPart());
        case 4: return QStringLiteral("%1 < %2 & %3 > %4").arg(pick(0, 99)).arg(pick(0, 99)).arg(pick(0, 99)).arg(pick(0, 99));
        case 5: return QStringLiteral("%1 / %2 - %3").arg(a, b, prose(1));
        case 6: return QStringLiteral("@%1 #%2 %3!").arg(identifierPart(), identifierPart(), a);
        default: return QStringLiteral("%1 ± %2 ^ %3 | %4").arg(pick(1, 9)).arg(pick(1, 9)).arg(pick(1, 9)).arg(b);
        }
    }

    QString mixed()
    {
        QStringList parts;
        const int count = pick(4, 8);
        for (int i = 0; i < count; ++i) {
            switch (pick(0, 4)) {
            case 0: parts << number(); break;
            case 1: parts << dateOrTime(); break;
            case 2: parts << mixedWord(); break;
            default: parts << word(); break;
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    std::mt19937_64& m_random;
    const Vocabulary& m_vocabulary;
    const QStringList& m_words;
    std::discrete_distribution<int> m_common;
};

// One image of the sample: its lines, how they are drawn, the language they are read in.
struct Sample {
    QImage image;
    QStringList truthWords;
    QString language;
    QString description;
    QStringList lines;
};

Sample makeSample(quint64 seed, const QStringList& families, const std::vector<Vocabulary>& words)
{
    std::mt19937_64 random(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    Sample sample;
    const int language = pick(0, int(std::size(kLanguages)) - 1);
    sample.language = QString::fromLatin1(kLanguages[language].code);
    LineMaker maker(random, words[size_t(language)]);
    QFont font(families[pick(0, int(families.size()) - 1)]);
    font.setPixelSize(pick(9, 18));
    const bool bold = pick(0, 3) == 0;
    font.setBold(bold);
    const bool hinted = pick(0, 1) == 0;
    font.setHintingPreference(hinted ? QFont::PreferFullHinting : QFont::PreferNoHinting);
    const double shiftX = hinted ? 0.0 : pick(0, 9) / 10.0;
    const double shiftY = hinted ? 0.0 : pick(0, 9) / 10.0;
    const bool dark = pick(0, 2) == 0;
    const QColor ground = dark ? QColor(pick(20, 60), pick(20, 60), pick(25, 70)) : QColor(pick(235, 255), pick(235, 255), pick(235, 255));
    const QColor ink = dark ? QColor(pick(200, 250), pick(200, 250), pick(200, 250)) : QColor(pick(0, 60), pick(0, 60), pick(0, 60));
    const QColor link = dark ? QColor(120, 170, 255) : QColor(20, 60, 200);
    // Fills: a coloured one with white text, or a grey one a step off the ground with the ink.
    const bool colouredFill = pick(0, 1) == 0;
    static const QColor kFills[] = {QColor(53, 132, 228), QColor(38, 162, 105), QColor(192, 28, 40), QColor(120, 80, 200)};
    const QColor fill = colouredFill ? kFills[pick(0, 3)] : (dark ? ground.lighter(180) : ground.darker(115));
    const QColor onFillInk = colouredFill ? QColor(255, 255, 255) : ink;
    const int fillPadPx = pick(6, 14);
    sample.description = QStringLiteral("%1 %2px%3%4%5 %6").arg(font.family()).arg(font.pixelSize())
                             .arg(bold ? QStringLiteral(" bold") : QString(),
                                  hinted ? QStringLiteral(" hinted") : QStringLiteral(" unhinted +%1,+%2").arg(shiftX).arg(shiftY),
                                  dark ? QStringLiteral(" dark") : QStringLiteral(" light"), sample.language);

    std::vector<Line> lines(size_t(pick(4, 8)));
    for (Line& line : lines)
        line = maker.make();
    const QFontMetricsF metrics(font);
    double width = 0;
    for (const Line& line : lines) {
        double w = 0;
        for (const Run& run : line)
            w += run.gapPx + metrics.horizontalAdvance(run.text) + (run.onFill ? 2 * fillPadPx : 0);
        width = std::max(width, w);
    }
    // A fill keeps clear of the lines above and below it.
    const double lineHeight = std::ceil(std::max(metrics.height() * (1.5 + pick(0, 5) / 10.0), metrics.height() + fillPadPx + 6));
    sample.image = QImage(int(width) + 60, int(lineHeight * double(lines.size())) + 40, QImage::Format_RGB32);
    sample.image.fill(ground);
    QPainter p(&sample.image);
    for (size_t l = 0; l < lines.size(); ++l) {
        double x = 30 + shiftX;
        const double baseline = 20 + std::ceil(metrics.ascent()) + double(l) * lineHeight + shiftY;
        QString drawn;
        for (const Run& run : lines[l]) {
            x += run.gapPx;
            QFont runFont = font;
            runFont.setUnderline(run.underlined);
            p.setFont(runFont);
            p.setPen(run.underlined ? link : run.onFill ? onFillInk : ink);
            if (run.onFill) {
                const QRectF box(x, baseline - metrics.ascent() - fillPadPx / 2.0, metrics.horizontalAdvance(run.text) + 2 * fillPadPx,
                                 metrics.height() + fillPadPx);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(box, fillPadPx / 2.0, fillPadPx / 2.0);
                p.restore();
                x += fillPadPx;
            }
            p.drawText(QPointF(x, baseline), run.text);
            x += metrics.horizontalAdvance(run.text) + (run.onFill ? fillPadPx : 0);
            sample.truthWords << run.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            drawn += (run.gapPx > 0 ? QStringLiteral("   ") : QString()) + run.text;
        }
        sample.lines << drawn;
    }
    return sample;
}

using Counts = QHash<QString, int>;

Counts countsOf(const QStringList& words)
{
    Counts counts;
    for (const QString& w : words)
        ++counts[w];
    return counts;
}

// How many of the drawn words a reading holds, per distinct drawn word.
Counts rightIn(const Counts& truth, const QStringList& read)
{
    const Counts readCounts = countsOf(read);
    Counts right;
    for (auto it = truth.begin(); it != truth.end(); ++it)
        right[it.key()] = std::min(it.value(), readCounts.value(it.key()));
    return right;
}

// Drawn words `with` holds fewer of than `without` (harm), and more of (help).
std::pair<int, int> harmAndHelp(const Counts& without, const Counts& with)
{
    int harm = 0, help = 0;
    for (auto it = without.begin(); it != without.end(); ++it) {
        const int d = with.value(it.key()) - it.value();
        (d < 0 ? harm : help) += std::abs(d);
    }
    return {harm, help};
}

struct Reading {
    QStringList words;
    QStringList lines;
    unsigned changedBy = 0; // the rules that changed what the engine read
};

Reading read(TesseractTextRecognizer& recognizer, const Sample& sample, unsigned switchedOff, TextRecognizer::Level level)
{
    const LetterRules::SwitchedOff off(switchedOff);
    TextRecognizer::Request request;
    request.level = level;
    request.language = sample.language;
    QString error;
    const TextRecognizer::Result result = recognizer.recognize(sample.image, request, &error);
    Reading reading;
    reading.changedBy = off.changed();
    if (!result) {
        std::fprintf(stderr, "reading failed: %s\n", qPrintable(error));
        return reading;
    }
    for (const TextRecognizer::Line& line : *result) {
        reading.lines << line.text;
        reading.words << line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return reading;
}

struct Tally {
    long words = 0;
    long harm = 0; // every rule on against every rule off
    long help = 0;
    long ruleHarm[kRules] = {};
    long ruleHelp[kRules] = {};
};
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // One engine thread per reader: the readers use the cores.
    qputenv("OMP_THREAD_LIMIT", "1");
    QGuiApplication app(argc, argv);
    quint64 seed = std::random_device()();
    long wordGoal = 50000;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    bool examples = false;
    std::vector<TextRecognizer::Level> levels{TextRecognizer::Level::fast, TextRecognizer::Level::accurate};
    const auto levelName = [](TextRecognizer::Level level) { return level == TextRecognizer::Level::fast ? "fast" : "accurate"; };
    std::optional<quint64> imageSeed;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--seed") && i + 1 < argc)
            seed = QString::fromLocal8Bit(argv[++i]).toULongLong();
        else if (arg == QLatin1String("--words") && i + 1 < argc)
            wordGoal = std::max(1L, QString::fromLocal8Bit(argv[++i]).toLong());
        else if (arg == QLatin1String("--threads") && i + 1 < argc)
            threads = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (arg == QLatin1String("--examples"))
            examples = true;
        else if (arg == QLatin1String("--level") && i + 1 < argc && QStringList{"fast", "accurate", "both"}.contains(QString::fromLocal8Bit(argv[i + 1]))) {
            const QString level = QString::fromLocal8Bit(argv[++i]);
            levels.clear();
            if (level != QLatin1String("accurate"))
                levels.push_back(TextRecognizer::Level::fast);
            if (level != QLatin1String("fast"))
                levels.push_back(TextRecognizer::Level::accurate);
        }
        else if (arg == QLatin1String("--image") && i + 1 < argc)
            imageSeed = QString::fromLocal8Bit(argv[++i]).toULongLong();
        else {
            std::fprintf(stderr, "usage: %s [--seed N] [--words N] [--threads N] [--level fast|accurate|both] [--examples] [--image N]\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<Vocabulary> words;
    for (const Language& language : kLanguages) {
        Vocabulary& vocabulary = words.emplace_back();
        vocabulary.list = wordsOf(QStringLiteral("/usr/share/dict/") + QLatin1String(language.list));
        if (vocabulary.list.isEmpty()) {
            std::fprintf(stderr, "no word list /usr/share/dict/%s: run scripts/setup\n", language.list);
            return 1;
        }
        vocabulary.common = QString::fromUtf8(language.common).split(QLatin1Char(' '));
        for (qsizetype rank = 1; rank <= vocabulary.common.size(); ++rank)
            vocabulary.commonWeights.push_back(1.0 / double(rank));
        for (const QString& word : vocabulary.list) {
            if (word.size() == 2 && word[0].isLetter() && word[1].isLetter())
                vocabulary.twoLetters << word;
        }
        vocabulary.twoLetters << QString::fromUtf8(language.days).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    QStringList families;
    // Each family once (not once per foundry), and not the generic names that stand for one.
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        if (!QFontDatabase::isPrivateFamily(family) && systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol)
            && !family.contains(QLatin1Char('[')) && !QStringList{"Monospace", "Sans Serif", "Serif"}.contains(family))
            families << family;
    }
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        const qsizetype foundry = family.indexOf(QStringLiteral(" ["));
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        if (foundry > 0 && !families.contains(family.left(foundry)) && !systems.contains(QFontDatabase::Symbol))
            families << family.left(foundry);
    }
    families.sort();
    if (imageSeed) {
        const Sample sample = makeSample(*imageSeed, families, words);
        const QString file = QStringLiteral("rule-harm-%1.png").arg(*imageSeed);
        sample.image.save(file);
        TesseractTextRecognizer recognizer(TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast),
                                           TesseractTextRecognizer::profileFor(TextRecognizer::Level::accurate), {}, nullptr);
        std::printf("%s, %s\n", qPrintable(sample.description), qPrintable(file));
        for (const QString& line : sample.lines)
            std::printf("   drawn:   %s\n", qPrintable(line));
        for (const TextRecognizer::Level level : levels) {
            std::printf("  %s level\n", levelName(level));
            for (const QString& line : read(recognizer, sample, 0, level).lines)
                std::printf("   with:    %s\n", qPrintable(line));
            for (const QString& line : read(recognizer, sample, kAllRules, level).lines)
                std::printf("   without: %s\n", qPrintable(line));
        }
        return 0;
    }
    std::printf("seed %llu (--seed %llu draws this sample again), %ld words, %d readers\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed), wordGoal, threads);
    std::printf("families: %s\n", qPrintable(families.join(QStringLiteral(", "))));
    std::fflush(stdout);

    std::mutex mutex;
    // One per level read.
    std::vector<Tally> tallies(levels.size());
    long drawn = 0, short3 = 0, wordsOfLetters = 0;
    std::atomic<quint64> next{0};
    std::atomic<long> drawnWords{0};
    std::atomic<long> images{0};
    const auto started = std::chrono::steady_clock::now();
    long reported = 0;
    auto reader = [&] {
        TesseractTextRecognizer recognizer(TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast),
                                           TesseractTextRecognizer::profileFor(TextRecognizer::Level::accurate), {}, nullptr);
        for (;;) {
            const quint64 index = next++;
            // Each image from its own seed: the sample is the same whatever the readers' order.
            const Sample sample = makeSample(seed * 1000003ULL + index, families, words);
            if (drawnWords.fetch_add(long(sample.truthWords.size())) >= wordGoal)
                break;
            const Counts truth = countsOf(sample.truthWords);
            std::vector<Tally> counted(levels.size());
            QStringList harmed;
            for (size_t l = 0; l < levels.size(); ++l) {
                const TextRecognizer::Level level = levels[l];
                const Reading on = read(recognizer, sample, 0, level);
                const Reading off = read(recognizer, sample, kAllRules, level);
                const Counts rightOn = rightIn(truth, on.words), rightOff = rightIn(truth, off.words);
                const auto [harm, help] = harmAndHelp(rightOff, rightOn);
                Tally& tally = counted[l];
                tally.harm = harm;
                tally.help = help;
                if (on.words == off.words)
                    continue;
                for (unsigned r = 0; r < kRules; ++r) {
                    if (!(on.changedBy & (1u << r)))
                        continue;
                    const Reading without = read(recognizer, sample, 1u << r, level);
                    if (without.words == on.words)
                        continue;
                    const auto [h, p] = harmAndHelp(rightIn(truth, without.words), rightOn);
                    tally.ruleHarm[r] = h;
                    tally.ruleHelp[r] = p;
                    if (h > 0 && examples) {
                        harmed << QStringLiteral("harm by %1 at the %2 level in %3 (seed %4):")
                                      .arg(QString::fromLatin1(LetterRules::nameOf(Rule(r))), QString::fromLatin1(levelName(level)), sample.description)
                                      .arg(seed * 1000003ULL + index);
                        for (qsizetype i = 0; i < without.lines.size() || i < on.lines.size(); ++i) {
                            const QString a = i < without.lines.size() ? without.lines[i] : QString();
                            const QString b = i < on.lines.size() ? on.lines[i] : QString();
                            if (a != b)
                                harmed << QStringLiteral("   without: %1\n   with:    %2").arg(a, b);
                        }
                    }
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            for (size_t l = 0; l < levels.size(); ++l) {
                Tally& tally = tallies[l];
                tally.words += long(sample.truthWords.size());
                tally.harm += counted[l].harm;
                tally.help += counted[l].help;
                for (unsigned r = 0; r < kRules; ++r) {
                    tally.ruleHarm[r] += counted[l].ruleHarm[r];
                    tally.ruleHelp[r] += counted[l].ruleHelp[r];
                }
            }
            for (const QString& word : sample.truthWords) {
                ++drawn;
                if (std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); })) {
                    ++wordsOfLetters;
                    short3 += word.size() <= 3 ? 1 : 0;
                }
            }
            for (const QString& h : harmed)
                std::printf("%s\n", qPrintable(h));
            ++images;
            if (drawn - reported >= wordGoal / 20) {
                reported = drawn;
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                std::printf("... %ld words in %ld images, %.0f s", drawn, images.load(), seconds);
                for (size_t l = 0; l < levels.size(); ++l)
                    std::printf(", %s harm %ld help %ld", levelName(levels[l]), tallies[l].harm, tallies[l].help);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back(reader);
    for (std::thread& t : readers)
        t.join();

    std::printf("\nseed %llu: %ld words in %ld images; of the words of letters alone, %.1f %% are of three letters or fewer\n",
                static_cast<unsigned long long>(seed), drawn, images.load(), 100.0 * double(short3) / double(std::max(1L, wordsOfLetters)));
    bool met = true;
    for (size_t l = 0; l < levels.size(); ++l) {
        const Tally& tally = tallies[l];
        std::printf("\n%s level\n%-28s %8s %8s %12s %s\n", levelName(levels[l]), "rule", "harm", "help", "harm/10000",
                    "goal (help >= 5x harm)");
        for (unsigned r = 0; r < kRules; ++r) {
            // A rule that helped nowhere is not shown to meet the goal by doing nothing.
            const bool measured = tally.ruleHelp[r] > 0;
            const bool ok = tally.ruleHelp[r] >= 5 * tally.ruleHarm[r];
            met = met && ok;
            std::printf("%-28s %8ld %8ld %12.2f %s\n", LetterRules::nameOf(Rule(r)), tally.ruleHarm[r], tally.ruleHelp[r],
                        10000.0 * double(tally.ruleHarm[r]) / double(std::max(1L, tally.words)),
                        !ok ? "NOT MET" : measured ? "met" : "unmeasured");
        }
        const double perTenThousand = 10000.0 * double(tally.harm) / double(std::max(1L, tally.words));
        met = met && perTenThousand <= 1.0;
        std::printf("%-28s %8ld %8ld %12.2f %s\n", "all rules", tally.harm, tally.help, perTenThousand,
                    perTenThousand <= 1.0 ? "met (<= 1 in 10000)" : "NOT MET (<= 1 in 10000)");
    }
    return met ? 0 : 1;
}
