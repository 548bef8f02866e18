// Cost of text recognition over a desktop session: CPU seconds per capture for a full
// recognition of every capture and for the cached one (pieces seen before answered from
// memory), in the same run, and whether both give the same text on every capture.
//
//   build-*/bench/recognition_cost [captures=300] [--copy] [--verbose] [--census] [--digest]
//
// The session is generated deterministically at 1920x1080: four or five overlapping windows
// (documents, terminals, mail lists, settings) in light and dark themes, text from 11 to 16 px,
// a top bar whose clock changes every 30 captures. It stands for a desktop in use captured a
// few seconds apart, where most captures differ from the one before by a little typing or
// nothing. Before each capture, one of (per 100 captures):
//   45 typed     the focused window's text grows at its end, which its view follows: a word
//                more on the last line, a new line once that holds 50 characters; in a
//                terminal a command a word at a time, then 1-4 lines of output and a new prompt
//   15 scrolled  a window scrolls by up to 5 lines (a terminal: 1-4 lines of output)
//    3 moved     a window moves by up to 150 px across and 100 px down or up
//   10 raised    another window comes to the front
//    3 replaced  a window closes and a new one opens in front
//   24 nothing
// Each capture is read as the app reads it while the capture is at hand: its grey, made once
// when it is captured (--copy: the full-quality JPEG copy, as the app reads copies left from an
// earlier run). Recognition is at the "fast" level.
//
// CPU time is the recognising thread's own (CLOCK_THREAD_CPUTIME_ID), not wall time; each
// capture is recognised cached and then in full on the same thread. Making the grey (or
// decoding the copy) is timed apart, as it is the same in both. The cost of a capture answered wholly from the cache is
// measured by recognising it a second time (an unchanged screen is answered whole); the cost of
// cutting and fingerprints is in the count of pieces.
// --verbose prints every capture. Before recognising, the bench cuts every capture itself and
// counts, by what changed, the pieces seen before and why the others are new (--census: only
// that). --digest prints, per capture, a hash of everything the cutting produced (the grey
// screen, every region's bounds and image, every piece's bounds, image and fingerprint) and
// stops: two builds cut alike when their outputs are the same.

#include "platform/linux/GreyImage.h"
#include "platform/linux/RecognitionCache.h"
#include "platform/linux/ScreenRegion.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TextPiece.h"
#include "platform/linux/TurboJpegEncoder.h"

#include <QCryptographicHash>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {
const QStringList kWords = QStringLiteral(
    "the quick report meeting project update review budget design draft final version release notes customer "
    "account invoice payment schedule agenda summary proposal contract partner team weekly monthly results sales "
    "marketing product feature request issue fixed pending approved shared folder document presentation calendar "
    "reminder message inbox sent archive important follow up today tomorrow office remote travel booking hotel "
    "flight receipt order delivery address phone support ticket priority status open closed comment reply forward "
    "settings network display sound privacy security password system storage battery keyboard language backup "
    "server database query index table column value error warning details history search filter export import "
    "library module function variable return build test deploy branch merge commit change config service cache")
                                .split(QLatin1Char(' '));

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Window {
    enum Kind { document, terminal, mail, settings } kind = document;
    QRect frame;
    bool dark = false;
    int pixelSize = 13;
    QString title;
    QStringList lines;
    int scroll = 0;   // first line shown
};

class Session {
public:
    explicit Session(unsigned seed) : m_random(seed)
    {
        for (int i = 0; i < 5; ++i)
            m_windows.push_back(newWindow());
    }

    // What changed before each capture.
    static constexpr const char* kChanges[] = {"first capture", "typed", "scrolled", "moved", "raised", "replaced", "nothing"};

    // The next capture's screen, after one change (or none), and which.
    QImage next(int* changeKind)
    {
        *changeKind = m_capture > 0 ? change() : 0;
        ++m_capture;
        m_clockChanged = m_capture > 1 && m_capture % 30 == 0;
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(QColor(58, 83, 119));
        QPainter p(&image);
        p.fillRect(0, 0, 1920, 28, QColor(30, 30, 30));
        drawText(p, QRect(12, 0, 300, 28), QStringLiteral("Activities  Files"), 13, QColor(235, 235, 235), false);
        const int minute = 34 + m_capture / 30;
        drawText(p, QRect(860, 0, 300, 28), QStringLiteral("Mon 15 Jan 12:%1").arg(minute % 60, 2, 10, QLatin1Char('0')), 13,
                 QColor(235, 235, 235), false);
        for (size_t i = 0; i < m_windows.size(); ++i)
            draw(p, m_windows[i], i + 1 == m_windows.size());
        return image;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    QString word() { return kWords[pick(0, int(kWords.size()) - 1)]; }
    QString sentence(int words)
    {
        QString s = word();
        s[0] = s[0].toUpper();
        for (int i = 1; i < words; ++i)
            s += QLatin1Char(' ') + word();
        return s;
    }
    static inline const QString kPrompt = QStringLiteral("user@host:~/project$");
    QString terminalLine() { return chance(1.0 / 3) ? kPrompt + QStringLiteral(" git %1 %2").arg(word(), word()) : terminalOutput(); }
    QString terminalOutput()
    {
        switch (pick(1, 2)) {
        case 1:
            return QStringLiteral("-rw-r--r-- 1 user user %1 Jan 15 12:%2 %3.txt").arg(pick(100, 99999)).arg(pick(10, 59)).arg(word());
        default:
            return sentence(pick(3, 9));
        }
    }

    Window newWindow()
    {
        Window w;
        w.kind = Window::Kind(pick(0, 3));
        w.frame = QRect(pick(0, 900), pick(28, 380), pick(620, 1000), pick(420, 680));
        w.dark = w.kind == Window::terminal || chance(0.3);
        w.pixelSize = pick(11, 16);
        const QString titles[] = {QStringLiteral("Notes - Text Editor"), QStringLiteral("Terminal"), QStringLiteral("Inbox - Mail"),
                                  QStringLiteral("Settings")};
        w.title = titles[w.kind];
        for (int i = 0; i < 60; ++i)
            w.lines << line(w);
        return w;
    }

    QString line(const Window& w)
    {
        switch (w.kind) {
        case Window::terminal:
            return terminalLine();
        case Window::mail:
            return QStringLiteral("%1 - %2").arg(sentence(2), sentence(pick(3, 7)));
        case Window::settings:
            return sentence(pick(1, 3));
        case Window::document:
            break;
        }
        return sentence(pick(4, 12));
    }

    int visibleLines(const Window& w) const { return (w.frame.height() - 50) / lineStep(w); }
    static int lineStep(const Window& w) { return qRound(w.pixelSize * (w.kind == Window::terminal ? 1.3 : 1.6)); }

    int change()
    {
        Window& focused = m_windows.back();
        const int roll = pick(0, 99);
        if (roll < 45) {
            // Typing at the end of the focused window's text, which the view follows: a word
            // more on the line being written, a new line once it is full. In a terminal a
            // command is typed a word at a time and, once complete, its output follows with a
            // new prompt.
            QString& current = focused.lines.back();
            if (focused.kind == Window::terminal) {
                if (current.startsWith(kPrompt) && current.count(QLatin1Char(' ')) < 3) {
                    current += QLatin1Char(' ') + word();
                } else {
                    for (int i = pick(1, 4); i > 0; --i)
                        focused.lines << terminalOutput();
                    focused.lines << kPrompt + QStringLiteral(" git");
                }
            } else if (current.size() < 50) {
                current += QLatin1Char(' ') + word();
            } else {
                focused.lines << sentence(1);
            }
            focused.scroll = std::max(0, int(focused.lines.size()) - visibleLines(focused));
            return 1;
        }
        if (roll < 60) {
            Window& w = m_windows[size_t(pick(0, int(m_windows.size()) - 1))];
            if (w.kind == Window::terminal) {
                for (int i = pick(1, 4); i > 0; --i)
                    appendLine(w);
            } else {
                w.scroll = std::clamp(w.scroll + pick(-5, 5), 0, std::max(0, int(w.lines.size()) - visibleLines(w)));
            }
            return 2;
        }
        if (roll < 63) {
            Window& w = m_windows[size_t(pick(0, int(m_windows.size()) - 1))];
            w.frame.translate(pick(-150, 150), pick(-100, 100));
            w.frame.moveLeft(std::clamp(w.frame.left(), -200, 1800));
            w.frame.moveTop(std::clamp(w.frame.top(), 28, 900));
            return 3;
        }
        if (roll < 73) {
            std::rotate(m_windows.begin() + pick(0, int(m_windows.size()) - 2), m_windows.end() - 1, m_windows.end());
            std::swap(m_windows.back(), m_windows[size_t(pick(0, int(m_windows.size()) - 1))]);
            return 4;
        }
        if (roll < 76) {
            m_windows.erase(m_windows.begin() + pick(0, int(m_windows.size()) - 1));
            m_windows.push_back(newWindow());
            return 5;
        }
        return 6;
    }

    void appendLine(Window& w)
    {
        w.lines << line(w);
        w.scroll = std::max(0, int(w.lines.size()) - visibleLines(w));
    }

    static void drawText(QPainter& p, const QRect& box, const QString& text, int pixelSize, const QColor& color, bool bold,
                         bool mono = false)
    {
        QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        p.setFont(f);
        p.setPen(color);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QFontMetrics(f).elidedText(text, Qt::ElideRight, box.width()));
    }

    void draw(QPainter& p, const Window& w, bool isFocused)
    {
        const QColor background = w.kind == Window::terminal ? QColor(29, 31, 33) : w.dark ? QColor(36, 36, 36) : QColor(255, 255, 255);
        const QColor ink = w.kind == Window::terminal ? QColor(197, 200, 198) : w.dark ? QColor(230, 230, 230) : QColor(30, 30, 30);
        const QColor header = w.dark ? (isFocused ? QColor(60, 60, 60) : QColor(48, 48, 48))
                                     : (isFocused ? QColor(225, 225, 225) : QColor(240, 240, 240));
        p.fillRect(w.frame, w.dark ? QColor(12, 12, 12) : QColor(190, 190, 190));
        const QRect inner = w.frame.adjusted(1, 1, -1, -1);
        p.fillRect(inner, background);
        p.fillRect(QRect(inner.x(), inner.y(), inner.width(), 36), header);
        drawText(p, QRect(inner.x() + 16, inner.y(), inner.width() - 32, 36), w.title, 14, ink, true);
        const int step = lineStep(w);
        const QColor rule = w.dark ? QColor(70, 70, 70) : QColor(215, 215, 215);
        int y = inner.y() + 44;
        for (int i = w.scroll; i < int(w.lines.size()) && y + step < inner.bottom(); ++i, y += step) {
            drawText(p, QRect(inner.x() + 12, y, inner.width() - 24, step), w.lines[i], w.pixelSize, ink, false,
                     w.kind == Window::terminal);
            if (w.kind == Window::mail || w.kind == Window::settings)
                p.fillRect(QRect(inner.x() + 8, y + step - 1, inner.width() - 16, 1), rule);
        }
    }

    bool m_clockChanged = false;

public:
    bool clockChanged() const { return m_clockChanged; }

private:
    std::mt19937 m_random;
    std::vector<Window> m_windows;   // bottom to top; the last has the focus
    int m_capture = 0;
};


// Why pieces are read anew: the bench cuts every capture the way the recogniser does and keeps
// the fingerprints of the pieces seen so far, of the JPEG copy, of the captured pixels, and of
// the pieces' ink alone (which pixels are ink, not their grey values).
class PieceCensus {
public:
    enum Reason { hit, jpegOnly, sameInk, atEdge, fresh, reasonCount };
    static constexpr const char* kReasons[] = {"hit", "JPEG only", "same ink", "at an edge", "new"};

    struct Tally {
        int pieces[reasonCount] = {};
        qint64 pixels[reasonCount] = {};
        // CPU of the grey conversion, finding the regions, cutting them into pieces, and
        // fingerprinting the pieces.
        double greyCpu = 0, regionCpu = 0, pieceCpu = 0, keyCpu = 0;
        QByteArray digest;
        void add(const Tally& o)
        {
            for (int r = 0; r < reasonCount; ++r) {
                pieces[r] += o.pieces[r];
                pixels[r] += o.pixels[r];
            }
            greyCpu += o.greyCpu;
            regionCpu += o.regionCpu;
            pieceCpu += o.pieceCpu;
            keyCpu += o.keyCpu;
        }
    };

    Tally count(const QImage& decoded, const QImage& captured)
    {
        Tally t;
        const std::vector<Piece> pieces = cut(decoded, &t);
        const std::vector<Piece> exactPieces = captured.isNull() ? std::vector<Piece>{} : cut(captured, nullptr);
        std::map<std::pair<int, int>, const Piece*> exactAt;
        for (const Piece& p : exactPieces)
            exactAt[{p.screen.x(), p.screen.y()}] = &p;
        for (const Piece& p : pieces) {
            Reason reason = fresh;
            if (m_seen.count(p.key))
                reason = hit;
            else if (const auto e = exactAt.find({p.screen.x(), p.screen.y()});
                     e != exactAt.end() && e->second->screen.size() == p.screen.size() && m_seenExact.count(e->second->key))
                reason = jpegOnly;
            else if (m_seenInk.count(p.ink))
                reason = sameInk;
            else if (p.atEdge)
                reason = atEdge;
            ++t.pieces[reason];
            t.pixels[reason] += qint64(p.screen.width()) * p.screen.height();
        }
        for (const Piece& p : pieces) {
            m_seen.insert(p.key);
            m_seenInk.insert(p.ink);
        }
        for (const Piece& p : exactPieces)
            m_seenExact.insert(p.key);
        return t;
    }

private:
    struct Piece {
        QRect screen;
        std::pair<uint64_t, uint64_t> key;
        std::pair<uint64_t, uint64_t> ink;
        bool atEdge = false;
    };
    static std::pair<uint64_t, uint64_t> pairOf(const RecognitionCache::Key& k) { return {k.high, k.low}; }

    static std::vector<Piece> cut(const QImage& screen, Tally* timing)
    {
        std::vector<Piece> out;
        QCryptographicHash digest(QCryptographicHash::Sha256);
        auto addImage = [&digest](const QRect& bounds, const QImage& image) {
            const int numbers[] = {bounds.x(), bounds.y(), bounds.width(), bounds.height(),
                                   image.width(), image.height(), int(image.format())};
            digest.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof numbers));
            for (int y = 0; y < image.height(); ++y)
                digest.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)),
                                              qsizetype(image.width()) * image.depth() / 8));
        };
        double before = threadCpuSeconds();
        // As the recogniser does: the regions of the grey screen.
        const QImage grey = GreyImage::of(screen);
        if (timing)
            timing->greyCpu += threadCpuSeconds() - before;
        addImage(grey.rect(), grey);
        before = threadCpuSeconds();
        const std::vector<ScreenRegion> regions = ScreenRegion::find(grey);
        if (timing)
            timing->regionCpu += threadCpuSeconds() - before;
        for (const ScreenRegion& region : regions) {
            addImage(region.bounds, region.image);
            before = threadCpuSeconds();
            const std::vector<TextPiece> textPieces = TextPiece::cut(region.image);
            if (timing)
                timing->pieceCpu += threadCpuSeconds() - before;
            for (const TextPiece& piece : textPieces) {
                Piece p;
                p.screen = piece.bounds.translated(region.bounds.topLeft());
                before = threadCpuSeconds();
                p.key = pairOf(RecognitionCache::keyFor(piece.image, {}));
                if (timing)
                    timing->keyCpu += threadCpuSeconds() - before;
                addImage(piece.bounds, piece.image);
                digest.addData(QByteArrayView(reinterpret_cast<const char*>(&p.key), sizeof p.key));
                const int background = piece.image.constScanLine(0)[0];
                QImage ink = piece.image.copy();
                for (int y = 0; y < ink.height(); ++y) {
                    uchar* row = ink.scanLine(y);
                    for (int x = 0; x < ink.width(); ++x)
                        row[x] = std::abs(int(row[x]) - background) > 64 ? 0 : 255;
                }
                p.ink = pairOf(RecognitionCache::keyFor(ink, {}));
                p.atEdge = piece.bounds.left() <= 2 || piece.bounds.top() <= 2
                    || piece.bounds.right() >= region.bounds.width() - 3 || piece.bounds.bottom() >= region.bounds.height() - 3;
                out.push_back(p);
            }
        }
        if (timing)
            timing->digest = digest.result().toHex();
        return out;
    }

    std::set<std::pair<uint64_t, uint64_t>> m_seen, m_seenExact, m_seenInk;
};

struct Capture {
    QByteArray jpeg;
    QImage exact;
    int misses = 0;
    int changeKind = 0;
    double cachedCpu = 0;
    double fullCpu = 0;
    bool isEqual = false;
    bool clockChanged = false;
    PieceCensus::Tally census;
};

QStringList texts(const TextRecognizer::Result& result)
{
    QStringList lines;
    for (const TextRecognizer::Line& line : result.value_or(std::vector<TextRecognizer::Line>{}))
        lines << line.text;
    return lines;
}

std::vector<std::optional<QRectF>> boxes(const TextRecognizer::Result& result)
{
    std::vector<std::optional<QRectF>> out;
    for (const TextRecognizer::Line& line : result.value_or(std::vector<TextRecognizer::Line>{}))
        out.push_back(line.boundingBox);
    return out;
}
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 300;
    bool exact = true;
    bool verbose = false;
    bool censusOnly = false;
    bool digestOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--copy"))
            exact = false;
        else if (arg == QLatin1String("--verbose"))
            verbose = true;
        else if (arg == QLatin1String("--census"))
            censusOnly = true;
        else if (arg == QLatin1String("--digest"))
            digestOnly = true;
        else
            count = std::max(1, arg.toInt());
    }

    std::vector<Capture> captures(static_cast<size_t>(count));
    Session session(42);
    PieceCensus census;
    for (Capture& c : captures) {
        const QImage image = session.next(&c.changeKind);
        c.clockChanged = session.clockChanged();
        if (exact)
            c.exact = image;
        else
            c.jpeg = TurboJpegEncoder().encodeJpeg(image, 1.0f).value();
        QImage decoded = image;
        if (!exact)
            decoded.loadFromData(c.jpeg, "JPEG");
        c.census = census.count(decoded, exact ? QImage() : image);
    }
    if (digestOnly) {
        QCryptographicHash all(QCryptographicHash::Sha256);
        for (const Capture& c : captures) {
            std::printf("capture %3d %s\n", int(&c - captures.data()), c.census.digest.constData());
            all.addData(c.census.digest);
        }
        std::printf("all %d captures %s\n", count, all.result().toHex().constData());
        return 0;
    }
    auto printCensus = [&](const char* name, const std::function<bool(const Capture&)>& chosen) {
        PieceCensus::Tally t;
        int n = 0;
        for (const Capture& c : captures) {
            if (chosen(c)) {
                t.add(c.census);
                ++n;
            }
        }
        if (n == 0)
            return;
        std::printf("  %-14s %4d captures, pieces per capture:", name, n);
        for (int r = 0; r < PieceCensus::reasonCount; ++r)
            std::printf(" %s %.1f (%.0f kpx)", PieceCensus::kReasons[r], double(t.pieces[r]) / n, double(t.pixels[r]) / n / 1000);
        std::printf("; CPU: grey %.3f s, regions %.3f s, pieces %.3f s, fingerprints %.3f s\n", t.greyCpu / n, t.regionCpu / n, t.pieceCpu / n, t.keyCpu / n);
    };
    std::printf("pieces by why they were read anew (hit: seen before; JPEG only: the captured pixels were seen before; "
                "same ink: seen before with other grey values; at an edge: cut by a region's edge; new):\n");
    for (int kind = 0; kind < int(std::size(Session::kChanges)); ++kind)
        printCensus(Session::kChanges[kind], [kind](const Capture& c) { return c.changeKind == kind && !c.clockChanged; });
    printCensus("clock changed", [](const Capture& c) { return c.clockChanged; });
    printCensus("all", [](const Capture&) { return true; });
    std::fflush(stdout);
    if (censusOnly)
        return 0;
    double decodeCpu = 0;
    auto imageOf = [&](const Capture& c, double* cpu) {
        const double before = threadCpuSeconds();
        QImage image;
        if (exact)
            image = TesseractTextRecognizer().compactImage(c.exact);
        else
            image.loadFromData(c.jpeg, "JPEG");
        if (cpu)
            *cpu += threadCpuSeconds() - before;
        return image;
    };

    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    const auto fast = TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast);
    const auto cache = TesseractTextRecognizer::defaultCache();
    TesseractTextRecognizer cached(fast, fast, {}, cache);
    TesseractTextRecognizer full(fast, fast, {}, nullptr);
    {
        // Starts the main thread's engine outside the measurements.
        QImage warmUp(200, 40, QImage::Format_RGB32);
        warmUp.fill(Qt::white);
        full.recognize(warmUp, request, nullptr);
    }

    // Both on this thread, one capture after the other, so that both meet the same load.
    double overheadCpu = 0;
    for (Capture& c : captures) {
        const QImage image = imageOf(c, &decodeCpu);
        const size_t missesBefore = cache->missCount();
        double before = threadCpuSeconds();
        const TextRecognizer::Result result = cached.recognize(image, request, nullptr);
        c.cachedCpu = threadCpuSeconds() - before;
        c.misses = int(cache->missCount() - missesBefore);
        before = threadCpuSeconds();
        cached.recognize(image, request, nullptr);
        overheadCpu += threadCpuSeconds() - before;
        before = threadCpuSeconds();
        const TextRecognizer::Result fullResult = full.recognize(image, request, nullptr);
        c.fullCpu = threadCpuSeconds() - before;
        c.isEqual = texts(result) == texts(fullResult) && boxes(result) == boxes(fullResult);
        if (verbose)
            std::printf("capture %3d (%s): full %.3f s, cached %.3f s, %d pieces read\n", int(&c - captures.data()),
                        Session::kChanges[c.changeKind], c.fullCpu, c.cachedCpu, c.misses);
    }

    double fullCpu = 0, cachedCpu = 0, firstCachedCpu = 0;
    int equal = 0;
    int missed = 0;
    for (const Capture& c : captures) {
        missed += c.misses;
        fullCpu += c.fullCpu;
        cachedCpu += c.cachedCpu;
        equal += c.isEqual ? 1 : 0;
    }
    firstCachedCpu = captures.front().cachedCpu;
    std::printf("%d captures 1920x1080, \"fast\", input: %s\n", count, exact ? "the capture's grey, as kept" : "full-quality JPEG copy");
    std::printf("CPU time per recognising thread (CLOCK_THREAD_CPUTIME_ID), not wall time\n");
    std::printf("full recognition    %8.3f s CPU per capture\n", fullCpu / count);
    std::printf("cached recognition  %8.3f s CPU per capture  (%.3fx of full; first capture %.3f s)\n", cachedCpu / count,
                cachedCpu / std::max(1e-9, fullCpu), firstCachedCpu);
    if (count > 1)
        std::printf("cached, after the first %8.3f s CPU per capture  (%.3fx of full)\n",
                    (cachedCpu - firstCachedCpu) / (count - 1),
                    (cachedCpu - firstCachedCpu) / std::max(1e-9, fullCpu - captures.front().fullCpu));
    std::printf("the same capture again %8.3f s CPU per capture (%.3fx of full)\n", overheadCpu / count,
                overheadCpu / std::max(1e-9, fullCpu));
    std::printf("pieces read anew %d (%.1f per capture)\n", missed, double(missed) / count);
    std::printf("%s %8.3f s CPU per capture (the same for both)\n", exact ? "grey at capture    " : "JPEG decoding      ",
                decodeCpu / count);
    std::printf("by what changed before the capture:\n");
    for (int kind = 0; kind < int(std::size(Session::kChanges)); ++kind) {
        int n = 0;
        double kindFull = 0, kindCached = 0;
        for (const Capture& c : captures) {
            if (c.changeKind == kind) {
                ++n;
                kindFull += c.fullCpu;
                kindCached += c.cachedCpu;
            }
        }
        if (n > 0)
            std::printf("  %-14s %4d captures: full %.3f s, cached %.3f s (%.3fx)\n", Session::kChanges[kind], n, kindFull / n,
                        kindCached / n, kindCached / std::max(1e-9, kindFull));
    }
    std::printf("equal text and boxes on %d of %d captures\n", equal, count);
    std::printf("cache at the end: %zu pieces, %.1f MiB\n", cache->entryCount(), double(cache->byteCount()) / (1 << 20));
    for (int i = 0; i < count; ++i) {
        if (!captures[size_t(i)].isEqual)
            std::printf("  capture %d differs\n", i);
    }
    return equal == count ? 0 : 1;
}
