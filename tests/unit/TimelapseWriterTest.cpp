/*
 * Tests the export of a day's JPEG screenshots into an H.264 MP4, first the layout that sizes and
 * places each picture in the frame, then TimelapseWriter::write end to end. Helpers write JPEGs
 * through the capture encoder at a full-chroma and a half-chroma quality, or write raw and damaged
 * bytes. Probe reads each video back through libav and decodes every frame to RGB, so tests can
 * compare colours, positions, timing and counts. leftovers lists the .part temporaries and .mp4
 * files in the output folder, showing what a finished, failed or cancelled export leaves behind.
 */
#include "app/LibavHandles.h"
#include "app/TimelapseLayout.h"
#include "app/TimelapseWriter.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/PixelMatch.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

using Status = TimelapseWriter::Result::Status;

// The capture encoder keeps every chroma sample from 0.9 up and halves chroma both ways below:
// the two kinds of JPEG take different ways into a frame.
constexpr float kFullChroma = 0.9f;
// Any quality below 0.9 halves chroma, so 0.5 gives the second kind.
constexpr float kHalfChroma = 0.5f;
// Tests that loop over this list run once for each way a JPEG enters a frame.
const QList<float> kBothChromaKinds = {kFullChroma, kHalfChroma};

// Fills an RGB32 image of one colour, encodes it with TurboJpegEncoder at the given quality and
// writes it as folder/name, returning that path.
QString writeJpeg(const QString& folder, const QString& name, const QSize& size, const QColor& colour,
                  float quality = kFullChroma)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*TurboJpegEncoder().encodeJpeg(image, quality));
    return path;
}

// Writes bytes as they are, for garbage, empty and truncated files; an empty array gives an empty
// file.
QString writeBytes(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A small JPEG whose frame header claims another size, as a damaged or hostile file may.
QString writeJpegClaiming(const QString& folder, const QString& name, const QSize& claimed)
{
    // A real 64x48 picture, so its data stays small whatever size the header is made to claim.
    const QString path = writeJpeg(folder, name, {64, 48}, Qt::blue);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The file opens with its start-of-image marker, so a found frame header lies past offset 0;
    // -1 when it is absent also fails the check.
    const qsizetype frame = bytes.indexOf("\xff\xc0");
    EXPECT_GT(frame, 0);
    // Marker, length, precision, then height and width, big-endian.
    bytes[frame + 5] = char(claimed.height() >> 8);
    bytes[frame + 6] = char(claimed.height() & 0xff);
    bytes[frame + 7] = char(claimed.width() >> 8);
    bytes[frame + 8] = char(claimed.width() & 0xff);
    // Same length as the original, so writing from 0 replaces every byte in place.
    file.seek(0);
    file.write(bytes);
    return path;
}

// A day of `count` same-size captures in alternating colours.
QStringList writeDay(const QString& folder, int count, const QSize& size = {64, 48}, float quality = kFullChroma)
{
    // Names run 1000.jpeg, 1001.jpeg, ...; even indices are green, odd red, so the first frame is
    // green.
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(writeJpeg(folder, QStringLiteral("%1.jpeg").arg(1000 + i), size,
                               i % 2 ? QColor(200, 40, 40) : QColor(40, 200, 40), quality));
    return paths;
}

// What a player sees in a video file, read back through libavformat and libavcodec.
struct Probe {
    // Set only once the file opens with exactly one stream; fields after it are filled even if the
    // decoder later fails.
    bool opened = false;
    QString codec;
    QString pixelFormat;
    QSize size;
    // Defaults to 0/1 so an unopened probe compares unequal to any real rate.
    AVRational frameRate{0, 1};
    double durationSeconds = 0;
    QList<int64_t> presentationTicks;   // every packet's time in 1/fps ticks, sorted
    QList<QImage> frames;               // every decoded frame, in display order

    // Opens the file, records stream parameters, then reads every packet, noting its time and
    // decoding it, and finally drains the decoder. Any failure returns what was gathered so far,
    // so the tests see opened false or too few frames.
    static Probe of(const QString& path)
    {
        Probe probe;
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
            return probe;
        // avformat_close_input takes a pointer to the pointer, hence the lambda as deleter.
        std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(raw, [](AVFormatContext* c) {
            avformat_close_input(&c);
        });
        // A video with any extra stream counts as unopened, so the tests also check that the
        // export holds one stream.
        if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams != 1)
            return probe;
        const AVStream* stream = input->streams[0];
        const AVCodecParameters* parameters = stream->codecpar;
        probe.opened = true;
        probe.codec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
        probe.pixelFormat = QString::fromUtf8(av_get_pix_fmt_name(AVPixelFormat(parameters->format)));
        probe.size = QSize(parameters->width, parameters->height);
        probe.frameRate = stream->avg_frame_rate;
        // Container duration is in AV_TIME_BASE units, microseconds, so dividing gives seconds.
        probe.durationSeconds = input->duration / double(AV_TIME_BASE);

        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        libav::CodecContext context(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(context.get(), parameters);
        if (avcodec_open2(context.get(), decoder, nullptr) < 0)
            return probe;
        libav::Packet packet(av_packet_alloc());
        libav::Frame frame(av_frame_alloc());
        // Drains every frame the decoder has ready, since one packet can release none or several.
        auto receive = [&] {
            while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
                // The converter works in runs of 8 pixels: it leaves the last columns of a row
                // unwritten unless the row has room for a whole run, and its stores reach past it.
                QImage image(((frame->width + 7) & ~7) + 16, frame->height + 2, QImage::Format_RGB888);
                // Same size in and out, so this only converts the frame's pixel format to RGB24.
                libav::ScaleContext toRgb(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                         frame->width, frame->height, AV_PIX_FMT_RGB24,
                                                         SWS_POINT, nullptr, nullptr, nullptr));
                uint8_t* data[] = {image.bits()};
                const int stride[] = {int(image.bytesPerLine())};
                sws_scale(toRgb.get(), frame->data, frame->linesize, 0, frame->height, data, stride);
                // The crop is a separate image of the frame's true size, so the padding never
                // reaches the comparisons.
                probe.frames.append(image.copy(0, 0, frame->width, frame->height));
            }
        };
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            // Seconds times frames per second gives the frame index: a packet at 0.2 s in a 15 fps
            // video is tick 3.
            const double seconds = packet->pts * av_q2d(stream->time_base);
            probe.presentationTicks.append(std::llround(seconds * av_q2d(probe.frameRate)));
            // The packet is unreferenced right after sending so the same Packet can be reused for
            // the next read.
            avcodec_send_packet(context.get(), packet.get());
            av_packet_unref(packet.get());
            receive();
        }
        // A null packet puts the decoder into draining, so frames held back for reordering still
        // come out and frames.size() matches the shot count.
        avcodec_send_packet(context.get(), nullptr);
        receive();
        // Packets arrive in decode order; sorting gives display order, comparable with 0, 1, 2,
        // ... from ticks().
        std::sort(probe.presentationTicks.begin(), probe.presentationTicks.end());
        return probe;
    }
};

// The ticks of a video with count frames and no gaps: 0 to count - 1.
QList<int64_t> ticks(int count)
{
    QList<int64_t> list;
    for (int i = 0; i < count; ++i)
        list.append(i);
    return list;
}

// Whatever an export leaves in its folder besides the screenshots.
QStringList leftovers(const QString& folder)
{
    // Hidden is needed because the temporaries start with a dot; finished .mp4 files are listed
    // too.
    return QDir(folder).entryList({"*.part", "*.mp4"}, QDir::Files | QDir::Hidden);
}

// Waits until the folder holds an export's file that `before` did not list.
bool waitForNewLeftover(const QString& folder, const QStringList& before)
{
    // Up to 5000 rounds 2 ms apart, about ten seconds plus listing time, before giving up.
    for (int i = 0; i < 5000; ++i) {
        for (const QString& name : leftovers(folder)) {
            if (!before.contains(name))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Screenshots and videos go to separate folders, so leftovers in output sees only what exports
// wrote.
class TimelapseWriterTest : public ::testing::Test {
protected:
    QTemporaryDir images;
    QTemporaryDir output;
    QString destination() const { return output.filePath("day.mp4"); }
};

}

// Width and height are each the largest over all sizes, and odd values are rounded up to even for
// the frame: 33x21 becomes 34x22. Null and empty sizes are left out, and a list with no usable
// size gives no layout.
TEST(TimelapseLayoutTest, FrameIsTheLargestWidthAndHeightPaddedToEven)
{
    struct Case {
        QList<QSize> sizes;
        QSize content;
        QSize frame;
    };
    const QList<Case> cases = {
        {{{2880, 1800}, {1440, 900}}, {2880, 1800}, {2880, 1800}},
        // Width and height may come from different images.
        {{{1000, 200}, {300, 700}}, {1000, 700}, {1000, 700}},
        {{{33, 21}}, {33, 21}, {34, 22}},
        {{{QSize()}, {0, 10}, {40, 30}}, {40, 30}, {40, 30}},
    };
    for (const Case& c : cases) {
        const auto layout = TimelapseLayout::fromImageSizes(c.sizes);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->contentSize, c.content);
        EXPECT_EQ(layout->frameSize, c.frame);
    }
    EXPECT_FALSE(TimelapseLayout::fromImageSizes({}));
    EXPECT_FALSE(TimelapseLayout::fromImageSizes({QSize(), QSize(0, 5)}));
}

TEST(TimelapseLayoutTest, ImagesAreCentredAndOnlyShrunk)
{
    // A frame of 2880x1800 in which each image is placed.
    const TimelapseLayout layout{{2880, 1800}, {2880, 1800}};
    struct Case {
        QSize image;
        QRect placed;
    };
    // Images are scaled by one factor to fit and centred: 5760x1800 halves to 2880x900, which sits
    // at y (1800 - 900) / 2 = 450.
    const QList<Case> cases = {
        {{2880, 1800}, {0, 0, 2880, 1800}},
        {{1440, 900}, {720, 450, 1440, 900}},   // never enlarged
        {{5760, 1800}, {0, 450, 2880, 900}},    // too wide: halved, centred vertically
        {{2880, 3600}, {720, 0, 1440, 1800}},   // too tall
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout.placement(c.image), c.placed) << c.image.width() << "x" << c.image.height();
}

TEST_F(TimelapseWriterTest, WritesOneH264FramePerScreenshotAtTheFrameRate)
{
    struct Case {
        int count;
        int fps;
    };
    // 45 shots at 15 fps run 3 s, at 30 fps 1.5 s, and one shot tests the shortest video.
    for (const Case c : {Case{45, 15}, Case{45, 30}, Case{1, 30}}) {
        SCOPED_TRACE(QStringLiteral("%1 shots at %2 fps").arg(c.count).arg(c.fps).toStdString());
        QTemporaryDir day;
        const auto result = TimelapseWriter::write(writeDay(day.path(), c.count), destination(), c.fps);
        ASSERT_EQ(result.status, Status::written) << result.errorDescription.toStdString();
        EXPECT_EQ(result.frameCount, c.count);

        const Probe probe = Probe::of(destination());
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(probe.codec, "h264");
        EXPECT_EQ(probe.pixelFormat, "yuv420p");
        EXPECT_EQ(probe.size, QSize(64, 48));
        EXPECT_EQ(av_cmp_q(probe.frameRate, AVRational{c.fps, 1}), 0)
            << probe.frameRate.num << "/" << probe.frameRate.den;
        EXPECT_EQ(probe.presentationTicks, ticks(c.count));
        EXPECT_EQ(probe.frames.size(), c.count);
        // Allowed to be off by half a frame: for 45 shots at 15 fps, 3 s within 1/30 s.
        EXPECT_NEAR(probe.durationSeconds, double(c.count) / c.fps, 0.5 / c.fps);
        // The frames keep the day's order: green, red, green, ...
        for (int i = 0; i < probe.frames.size(); ++i)
            EXPECT_TRUE(allNear(probe.frames[i], QRect(8, 8, 48, 32), i % 2 ? QColor(200, 40, 40) : QColor(40, 200, 40), 40))
                << "frame " << i;
        // Only the finished video remains, with no .part temporary beside it.
        EXPECT_EQ(leftovers(output.path()), QStringList{"day.mp4"});
    }
}

TEST_F(TimelapseWriterTest, UnreadableScreenshotsAreSkippedWithoutAGap)
{
    for (const float quality : kBothChromaKinds) {
    SCOPED_TRACE(quality);
    // Each chroma kind gets its own folder, so the same file names can be reused.
    QTemporaryDir images;
    QStringList paths = writeDay(images.path(), 4, {64, 48}, quality);
    // After the inserts the list is day 0, garbage, day 1, missing, cut, day 2, day 3, so
    // paths[1], [3] and [4] are the unreadable ones.
    paths.insert(1, writeBytes(images.path(), "garbage.jpeg", QByteArray(5000, 'x')));
    paths.insert(3, images.filePath("missing.jpeg"));
    // A JPEG whose headers read but whose picture data is cut off before the first scan.
    QByteArray cut;
    {
        QFile whole(paths[0]);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // Keeps every byte before the start-of-scan marker, so the headers parse but no picture
        // data follows.
        cut = bytes.left(bytes.indexOf("\xff\xda"));
    }
    paths.insert(4, writeBytes(images.path(), "cut.jpeg", cut));

    const auto result = TimelapseWriter::write(paths, destination(), 15);
    ASSERT_EQ(result.status, Status::written) << result.errorDescription.toStdString();
    EXPECT_EQ(result.frameCount, 4);
    // Each one left out is told, so the export never reports a video short of frames as whole.
    EXPECT_EQ(result.unreadable, (QStringList{paths[1], paths[3], paths[4]}));
    const Probe probe = Probe::of(destination());
    // Four frames at ticks 0 to 3: the skipped files leave no hole in the timing.
    EXPECT_EQ(probe.presentationTicks, ticks(4));
    EXPECT_NEAR(probe.durationSeconds, 4 / 15.0, 0.5 / 15);
    }
}

TEST_F(TimelapseWriterTest, SmallerScreenshotsSitCentredOnBlack)
{
    const QColor red(220, 30, 30), green(30, 220, 30), blue(30, 30, 220), white(255, 255, 255);
    struct Case {
        QRect picture;
        QColor colour;
    };
    // The last one sits at odd coordinates, where half-size chroma cannot go straight in.
    const QList<Case> cases = {
        {{0, 16, 160, 96}, red}, {{40, 40, 80, 48}, green}, {{48, 0, 64, 128}, blue}, {{45, 39, 70, 50}, white}};
    // The frame is 160x128: the red shot is 160 wide, the blue 128 tall. Centring gives the
    // positions in the table, e.g. red at y (128 - 96) / 2 = 16 and white at (160 - 70) / 2 = 45
    // and (128 - 50) / 2 = 39.
    for (const float quality : kBothChromaKinds) {
    SCOPED_TRACE(quality);
    QTemporaryDir images;
    QStringList paths;
    for (const Case& c : cases)
        paths.append(writeJpeg(images.path(), QStringLiteral("%1.jpeg").arg(paths.size()), c.picture.size(), c.colour,
                               quality));
    const auto result = TimelapseWriter::write(paths, destination(), 30);
    ASSERT_EQ(result.status, Status::written) << result.errorDescription.toStdString();

    const Probe probe = Probe::of(destination());
    ASSERT_EQ(probe.size, QSize(160, 128));   // widest of one, tallest of another
    ASSERT_EQ(probe.frames.size(), cases.size());
    const QColor black(0, 0, 0);
    for (int i = 0; i < cases.size(); ++i) {
        const QImage& frame = probe.frames[i];
        // Shrunk by 4 on each side to stay clear of the edge blur before comparing colours.
        const QRect inside = cases[i].picture.adjusted(4, 4, -4, -4);
        EXPECT_TRUE(allNear(frame, inside, cases[i].colour, 40)) << "frame " << i;
        // Black all around, a few pixels clear of the edge the encoder blurs.
        const QRect around = cases[i].picture.adjusted(-4, -4, 4, 4);
        // Bands above, below, left and right of the picture; widths and heights of 160 or 128 may
        // overrun the frame, and an around edge at 0 or less gives an empty band.
        for (const QRect& band : {QRect(0, 0, 160, around.top()), QRect(0, around.bottom() + 1, 160, 128),
                                  QRect(0, 0, around.left(), 128), QRect(around.right() + 1, 0, 160, 128)}) {
            // Clipping keeps the check inside the frame, and an empty band is skipped rather than
            // counted as a failure.
            const QRect clipped = band.intersected(frame.rect());
            if (!clipped.isEmpty()) {
                EXPECT_TRUE(allNear(frame, clipped, black, 24)) << "frame " << i;
            }
        }
    }
    }
}

TEST_F(TimelapseWriterTest, ColoursAreTheScreenshotsWhicheverWayTheyAreDecoded)
{
    // Greys near both ends and strong colours: taking a JPEG's full-range levels for video
    // levels would brighten the light ones, darken the dark ones and push the colours.
    const QList<QColor> colours = {QColor(24, 24, 24), QColor(128, 128, 128), QColor(232, 232, 232),
                                   QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 60, 200)};
    for (const float quality : kBothChromaKinds) {
        SCOPED_TRACE(quality);
        QTemporaryDir day;
        QStringList paths;
        for (const QColor& colour : colours)
            paths.append(writeJpeg(day.path(), QStringLiteral("%1.jpeg").arg(paths.size()), {64, 48}, colour, quality));
        ASSERT_EQ(TimelapseWriter::write(paths, destination(), 30).status, Status::written);
        const Probe probe = Probe::of(destination());
        ASSERT_EQ(probe.frames.size(), colours.size());
        for (int i = 0; i < colours.size(); ++i) {
            // The centre of a 64x48 frame, far from any edge, should hold the shot's colour within
            // 6.
            const QRgb centre = probe.frames[i].pixel(32, 24);
            EXPECT_LE(channelDistance(centre, colours[i]), 6)
                << "frame " << i << ": " << qPrintable(QColor(centre).name()) << " for "
                << qPrintable(colours[i].name());
        }
    }
}

TEST_F(TimelapseWriterTest, OddSizesArePaddedToEvenWithBlack)
{
    struct Case {
        QSize image;
        QSize frame;
    };
    // Both chroma kinds are crossed with every odd size, six exports in all.
    for (const float quality : kBothChromaKinds)
    for (const Case c : {Case{{65, 49}, {66, 50}}, Case{{65, 48}, {66, 48}}, Case{{64, 49}, {64, 50}}}) {
        SCOPED_TRACE(quality);
        QTemporaryDir day;
        const QStringList paths = {writeJpeg(day.path(), "1.jpeg", c.image, Qt::white, quality),
                                   writeJpeg(day.path(), "2.jpeg", c.image, Qt::white, quality)};
        const auto result = TimelapseWriter::write(paths, destination(), 15);
        ASSERT_EQ(result.status, Status::written) << result.errorDescription.toStdString();
        const Probe probe = Probe::of(destination());
        EXPECT_EQ(probe.size, c.frame);
        ASSERT_EQ(probe.frames.size(), 2);
        // The picture keeps its original size from the top left, checked 4 pixels in from its
        // edges.
        EXPECT_TRUE(allNear(probe.frames[0], QRect(QPoint(4, 4), c.image - QSize(8, 8)), Qt::white, 24));
        if (c.frame.width() > c.image.width()) {
            // The added column on the right, halfway down, must be dark, i.e. padded with black
            // rather than stretched.
            EXPECT_LT(qGray(probe.frames[0].pixel(c.frame.width() - 1, c.frame.height() / 2)), 100);
        }
        if (c.frame.height() > c.image.height()) {
            EXPECT_LT(qGray(probe.frames[0].pixel(c.frame.width() / 2, c.frame.height() - 1)), 100);
        }
    }
}

TEST(TimelapseWriterSizes, EncodableSizesStopAtTheLargestH264Frame)
{
    // The cases bracket the limits in 16-pixel blocks: 16880 is 1055 blocks and 16881 needs 1056,
    // on either side. 8192x4352 is 512 by 272, 139264 blocks, while 4368 needs 273 rows, 139776
    // blocks.
    const std::pair<QSize, bool> cases[] = {
        {{1920, 1080}, true},
        {{7680, 4320}, true},
        {{8192, 4320}, true},
        {{3 * 3840, 2160}, true},
        {{16880, 1080}, true},
        {{16881, 1080}, false},
        {{1080, 16881}, false},
        {{8192, 4352}, true},
        {{8192, 4368}, false},
        {{10000, 10000}, false},
        {{65000, 65000}, false},
    };
    for (const auto& [size, encodable] : cases)
        EXPECT_EQ(TimelapseWriter::isEncodableSize(size), encodable) << size.width() << "x" << size.height();
}

TEST_F(TimelapseWriterTest, ScreenshotsTooLargeForAFrameAreSkippedAndDoNotSizeTheVideo)
{
    // Only the header claims these sizes; the data behind is a small 64x48 picture.
    for (const QSize claimed : {QSize(65000, 65000), QSize(10000, 10000)}) {
        SCOPED_TRACE(std::to_string(claimed.width()));
        QTemporaryDir day;
        QStringList paths = writeDay(day.path(), 3);
        const QString huge = writeJpegClaiming(day.path(), "huge.jpeg", claimed);
        paths.insert(1, huge);
        const auto result = TimelapseWriter::write(paths, destination(), 15);
        ASSERT_EQ(result.status, Status::written) << result.errorDescription.toStdString();
        EXPECT_EQ(result.frameCount, 3);
        ASSERT_EQ(result.skipped.size(), 1);
        EXPECT_EQ(result.skipped.first().path, huge);
        // Skipped entries report the size the header claimed, not the picture's real one.
        EXPECT_EQ(result.skipped.first().size, claimed);
        // The skipped file does not size the video, which stays at the other shots' 64x48.
        EXPECT_EQ(Probe::of(destination()).size, QSize(64, 48));
    }
}

TEST_F(TimelapseWriterTest, TheVideoIsTheOwnersAloneWhateverTheUmask)
{
    // With a umask of 0, file modes come straight from the writer, so 0600 shows it sets them
    // itself; the old mask is restored at once.
    const mode_t saved = ::umask(0);
    const auto result = TimelapseWriter::write(writeDay(images.path(), 2), destination(), 15);
    ::umask(saved);
    ASSERT_EQ(result.status, Status::written);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(destination()).constData(), &st), 0);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, so any extra bit fails.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(TimelapseWriterTest, NothingReadableWritesNoFile)
{
    const QString garbage = writeBytes(images.path(), "garbage.jpeg", QByteArray(100, 'x'));
    const QString empty = writeBytes(images.path(), "empty.jpeg", QByteArray());
    QString cut;
    {
        const QString whole = writeJpeg(images.path(), "whole.jpeg", {64, 48}, Qt::red);
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        cut = writeBytes(images.path(), "cut.jpeg", bytes.left(bytes.indexOf("\xff\xda")));
    }
    // Three days: no paths at all, only unreadable files, and a truncated file with garbage.
    const QList<QStringList> days = {{}, {garbage, empty, images.filePath("missing.jpeg")}, {cut, garbage}};
    for (const QStringList& day : days) {
        const auto result = TimelapseWriter::write(day, destination(), 30);
        EXPECT_EQ(result.status, Status::noValidImages);
        EXPECT_EQ(result.errorDescription, "No valid images");
        EXPECT_TRUE(leftovers(output.path()).isEmpty()) << leftovers(output.path()).join(", ").toStdString();
    }
}

TEST_F(TimelapseWriterTest, ReplacesAnExistingFileOnlyWhenFinished)
{
    const QStringList day = writeDay(images.path(), 3);
    // An existing file at the destination that the export must replace.
    writeBytes(output.path(), "day.mp4", "old");
    ASSERT_EQ(TimelapseWriter::write(day, destination(), 15).status, Status::written);
    EXPECT_EQ(Probe::of(destination()).frames.size(), 3);

    // A folder that does not exist: nothing can be created, nothing is reported as written.
    const auto failed = TimelapseWriter::write(day, output.filePath("no/such/folder/day.mp4"), 15);
    EXPECT_EQ(failed.status, Status::creationFailed);
    EXPECT_FALSE(failed.errorDescription.isEmpty());
    EXPECT_EQ(leftovers(output.path()), QStringList{"day.mp4"});
}

// A cancelled export (the application quits) stops, whether the cancel came before it began
// or between frames, and leaves neither the video nor its temporary behind.
TEST_F(TimelapseWriterTest, CancelledExportStopsAndLeavesNoFile)
{
    constexpr int kFrames = 3000;
    // The same 640x480 screenshot 3000 times, enough work for a cancel to land while frames are
    // being written.
    const QStringList day(kFrames, writeJpeg(images.path(), "screen.jpeg", {640, 480}, Qt::blue));
    for (const bool whileWriting : {false, true}) {
        SCOPED_TRACE(whileWriting ? "while writing" : "before");
        // For the before case the flag is already set when write starts.
        std::atomic<bool> cancelled{!whileWriting};
        std::thread canceller;
        if (whileWriting) {
            // Sets the flag once a temporary appears in the output folder, i.e. once the export is
            // writing.
            canceller = std::thread([&] {
                // As soon as the export has its temporary, it is writing frames.
                while (leftovers(output.path()).isEmpty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                cancelled = true;
            });
        }
        const auto result = TimelapseWriter::write(day, destination(), 30, &cancelled);
        // Joined before the checks, so the thread never outlives the flag and folder it uses.
        if (canceller.joinable())
            canceller.join();
        EXPECT_EQ(result.status, Status::cancelled);
        EXPECT_EQ(result.errorDescription, TimelapseWriter::kCancelled);
        EXPECT_LT(result.frameCount, kFrames);
        EXPECT_TRUE(leftovers(output.path()).isEmpty()) << leftovers(output.path()).join(", ").toStdString();
    }
}

// A killed export leaves its hidden temporary beside the destination; the next export into that
// folder removes such temporaries of ours, and only those: not other programs' files, not one
// that an export of this process is still writing.
TEST_F(TimelapseWriterTest, NextExportRemovesTemporariesOfKilledExportsOnly)
{
    // Bytes that begin like an MP4 file.
    const QByteArray mp4Start = QByteArray::fromHex("00000020") + "ftypisom";
    struct Case {
        const char* name;
        QByteArray content;
        bool removed;
    };
    // Names are a dot, a base name, six letters or digits and .part. The notes file matches that
    // pattern but stays, since its content is plain text rather than empty or MP4-like.
    const Case cases[] = {
        {".day.mp4.Ab12Cd.part", QByteArray(), true},            // killed before its first frame
        {".other day.mp4.zz99ZZ.part", mp4Start + QByteArray(4000, '\x01'), true},
        {".notes.txt.ab12cd.part", "some other program's text", false},
        {"day.mp4.ab12cd.part", QByteArray(), false},            // not hidden
        {".day.mp4.ab12c.part", QByteArray(), false},            // five places, not six
        {".day.mp4.ab12cd.partial", QByteArray(), false},
        {".day.mp4.ab-2cd.part", QByteArray(), false},
    };
    for (const Case& c : cases)
        writeBytes(output.path(), QString::fromUtf8(c.name), c.content);
    // A link by our pattern is not followed, nor is it taken for one of ours.
    const QString target = writeBytes(images.path(), "target.mp4", mp4Start);
    // A link named by the pattern and pointing at MP4-like bytes elsewhere.
    ASSERT_TRUE(QFile::link(target, output.filePath(".linked.mp4.ab12cd.part")));

    // An export of this process under way into the same folder keeps its temporary.
    const QStringList longDay(3000, writeJpeg(images.path(), "long.jpeg", {640, 480}, Qt::blue));
    const QStringList before = leftovers(output.path());
    std::atomic<bool> stopLong{false};
    TimelapseWriter::Result longResult;
    // Runs on its own thread so the short export below starts while this one holds a temporary.
    std::thread running([&] { longResult = TimelapseWriter::write(longDay, output.filePath("long.mp4"), 30, &stopLong); });
    ASSERT_TRUE(waitForNewLeftover(output.path(), before));
    // The long export's temporary is whatever appeared after the snapshot taken before it began.
    QStringList longPart = leftovers(output.path());
    for (const QString& name : before)
        longPart.removeAll(name);

    const QStringList shortDay = writeDay(images.path(), 2);
    // This export clears the folder's stale temporaries before the checks below.
    ASSERT_EQ(TimelapseWriter::write(shortDay, destination(), 15).status, Status::written);
    ASSERT_EQ(longPart.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(output.filePath(longPart.first())));
    stopLong = true;
    running.join();
    // Cancelled rather than written: the long export was still running when the short one cleaned
    // the folder.
    EXPECT_EQ(longResult.status, Status::cancelled) << "the long export had to be under way all along";

    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(output.filePath(QString::fromUtf8(c.name))), !c.removed) << c.name;
    // The link itself survives, and its target is untouched.
    EXPECT_TRUE(QFileInfo(output.filePath(".linked.mp4.ab12cd.part")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST(TimelapseWriterNamesTest, PartFileNamesFollowTheTemporaryPattern)
{
    // The pattern QTemporaryFile fills in; a name it made must be recognised.
    QTemporaryDir folder;
    // QTemporaryFile replaces XXXXXX with six letters or digits, giving a name like the ones
    // exports make.
    QTemporaryFile file(folder.filePath(".day.mp4.XXXXXX.part"));
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(TimelapseWriter::isPartFileName(QFileInfo(file.fileName()).fileName())) << file.fileName().toStdString();
    for (const char* name : {".a.Zz09aB.part", ".day.mp4.123456.part"})
        EXPECT_TRUE(TimelapseWriter::isPartFileName(QString::fromUtf8(name))) << name;
    // Rejected: an empty base name, five places instead of six, a trailing ~, no leading dot and
    // an underscore among the six.
    for (const char* name : {"..Zz09aB.part", ".day.mp4.Zz09a.part", ".day.mp4.Zz09aB.part~", "day.mp4.Zz09aB.part", ".day.mp4.Zz_9aB.part"})
        EXPECT_FALSE(TimelapseWriter::isPartFileName(QString::fromUtf8(name))) << name;
}
