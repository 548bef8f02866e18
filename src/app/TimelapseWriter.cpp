#include "app/TimelapseWriter.h"

#include "app/LibavHandles.h"
#include "app/TimelapseFrameMaker.h"
#include "app/TimelapseLayout.h"
#include "core/KRLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cfenv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Status = TimelapseWriter::Result::Status;

// The H.264 encoder and the MP4 muxer over one output file. Every call's result is checked;
// the first failure is returned as its description.
class H264Mp4Output {
public:
    std::optional<QString> open(const QString& path, const QSize& frameSize, int fps)
    {
        const QByteArray file = QFile::encodeName(path);
        AVFormatContext* format = nullptr;
        int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData());
        if (rc < 0 || !format)
            return QStringLiteral("Cannot set up an MP4 output: %1").arg(libav::errorText(rc));
        m_format.reset(format);

        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return QStringLiteral("The H.264 encoder libx264 is not available");
        m_stream = avformat_new_stream(m_format.get(), nullptr);
        m_codec.reset(avcodec_alloc_context3(codec));
        m_packet.reset(av_packet_alloc());
        if (!m_stream || !m_codec || !m_packet)
            return QStringLiteral("Out of memory setting up the encoder");

        m_codec->width = frameSize.width();
        m_codec->height = frameSize.height();
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_codec->time_base = AVRational{1, fps};
        m_codec->framerate = AVRational{fps, 1};
        // The library's default is one thread; as many as x264 sees fit, as the command line has.
        m_codec->thread_count = 0;
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* rawOptions = nullptr;
        if (TimelapseWriter::isLargeFrame(frameSize)) {
            // x264's frame threads and look-ahead each hold whole frames: at 4K its defaults take
            // gigabytes. Slice threads without look-ahead or B-frames keep it to a few frames.
            av_dict_set(&rawOptions, "x264-params", "sliced-threads=1:rc-lookahead=0:bframes=0", 0);
        }
        std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> options(&rawOptions, av_dict_free);
        if ((rc = avcodec_open2(m_codec.get(), codec, options.get())) < 0)
            return QStringLiteral("Cannot start the H.264 encoder: %1").arg(libav::errorText(rc));
        if ((rc = avcodec_parameters_from_context(m_stream->codecpar, m_codec.get())) < 0)
            return QStringLiteral("Cannot describe the video track: %1").arg(libav::errorText(rc));
        m_stream->time_base = m_codec->time_base;
        m_stream->avg_frame_rate = m_codec->framerate;

        if ((rc = avio_open(&m_format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
            return QStringLiteral("Cannot open %1: %2").arg(path, libav::errorText(rc));
        if ((rc = avformat_write_header(m_format.get(), nullptr)) < 0)
            return QStringLiteral("Cannot write the MP4 header: %1").arg(libav::errorText(rc));
        return std::nullopt;
    }

    std::optional<QString> append(AVFrame* frame, int64_t pts)
    {
        frame->pts = pts;
        if (const int rc = avcodec_send_frame(m_codec.get(), frame); rc < 0)
            return QStringLiteral("Cannot encode frame %1: %2").arg(pts).arg(libav::errorText(rc));
        return drain();
    }

    std::optional<QString> finish()
    {
        if (const int rc = avcodec_send_frame(m_codec.get(), nullptr); rc < 0)
            return QStringLiteral("Cannot flush the encoder: %1").arg(libav::errorText(rc));
        if (auto error = drain())
            return error;
        if (const int rc = av_write_trailer(m_format.get()); rc < 0)
            return QStringLiteral("Cannot finish the MP4 file: %1").arg(libav::errorText(rc));
        if (const int rc = avio_closep(&m_format->pb); rc < 0)
            return QStringLiteral("Cannot close the MP4 file: %1").arg(libav::errorText(rc));
        return std::nullopt;
    }

private:
    std::optional<QString> drain()
    {
        for (;;) {
            int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return std::nullopt;
            if (rc < 0)
                return QStringLiteral("Cannot encode: %1").arg(libav::errorText(rc));
            // Every frame lasts one tick; the last one's duration gives the video its full length.
            if (m_packet->duration == 0)
                m_packet->duration = 1;
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            rc = av_interleaved_write_frame(m_format.get(), m_packet.get());
            if (rc < 0)
                return QStringLiteral("Cannot write to the MP4 file: %1").arg(libav::errorText(rc));
        }
    }

    libav::OutputContext m_format;
    libav::CodecContext m_codec;
    libav::Packet m_packet;
    AVStream* m_stream = nullptr;
};

// The temporaries of this process's exports under way: no other export may take them for
// stale ones. Guarded by partFilesMutex(), which also makes looking for stale temporaries
// and reserving a new one a single step.
QSet<QString>& partFilesInUse()
{
    static QSet<QString> paths;
    return paths;
}

std::mutex& partFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// What an export leaves before its first frame is the empty file or the MP4 header, which
// begins with an "ftyp" box.
bool looksLikeOurPartFile(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if (info.st_size == 0)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    return head.size() == 8 && head.mid(4) == "ftyp";
}

// Temporaries of exports that never ended (the process was killed) in `folder`.
void removeStalePartFiles(const QString& folder)
{
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (!TimelapseWriter::isPartFileName(entries.fileName()) || partFilesInUse().contains(path)
            || !looksLikeOurPartFile(path))
            continue;
        if (QFile::remove(path))
            KRLogger::shared().log(QStringLiteral("[VideoExporter] Removed the temporary of an export that never ended: ") + path);
    }
}

// A file name reserved beside the destination; removed unless it was renamed into place.
class PartFile {
public:
    std::optional<QString> reserve(const QString& destination)
    {
        const QFileInfo info(destination);
        std::lock_guard lock(partFilesMutex());
        removeStalePartFiles(info.absolutePath());
        QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.part"));
        file.setAutoRemove(false);
        if (!file.open())
            return QStringLiteral("Cannot create a file in %1: %2").arg(info.absolutePath(), file.errorString());
        m_path = file.fileName();
        partFilesInUse().insert(m_path);
        return std::nullopt;
    }

    std::optional<QString> moveTo(const QString& destination)
    {
        // A video of the screen shows what the captures show: it stays private to its owner,
        // whatever the umask, like the captures themselves.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        std::lock_guard lock(partFilesMutex());
        // rename(2) replaces an existing file in one step, which the user confirmed in the panel.
        if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(destination).constData()) != 0)
            return QStringLiteral("Cannot move the finished video to %1: %2").arg(destination, qt_error_string(errno));
        partFilesInUse().remove(m_path);
        m_path.clear();
        return std::nullopt;
    }

    ~PartFile()
    {
        if (m_path.isEmpty())
            return;
        std::lock_guard lock(partFilesMutex());
        QFile::remove(m_path);
        partFilesInUse().remove(m_path);
    }

    QString path() const { return m_path; }

private:
    QString m_path;
};

// Frames made by workers in day order, at most `window` images ahead of the one the encoder
// takes next. A slot's frame is null when its image could not be decoded.
class FramePipeline {
public:
    FramePipeline(const QStringList& paths, const TimelapseLayout& layout, int workers, int window)
        : m_paths(paths)
        , m_window(window)
        , m_slots(size_t(m_window))
        , m_pool(av_buffer_pool_init(TimelapseFrameMaker::framePictureBytes(layout), nullptr))
    {
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this, layout] { run(layout); });
    }

    ~FramePipeline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (auto& worker : m_workers)
            worker.join();
    }

    // The frame of image `index`; images must be taken in order.
    libav::Frame take(int index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(index % m_window)];
        m_changed.wait(lock, [&] { return slot.ready; });
        libav::Frame frame = std::move(slot.frame);
        slot.ready = false;
        m_taken = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return frame;
    }

private:
    struct Slot {
        bool ready = false;
        libav::Frame frame;
    };

    void run(const TimelapseLayout& layout)
    {
        TimelapseFrameMaker maker(layout, m_pool.get());
        for (;;) {
            int index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopping || m_next >= m_paths.size() || m_next < m_taken + m_window;
                });
                if (m_stopping || m_next >= m_paths.size())
                    return;
                index = m_next++;
            }
            libav::Frame frame = maker.make(m_paths[index]);
            {
                std::lock_guard lock(m_mutex);
                Slot& slot = m_slots[size_t(index % m_window)];
                slot.frame = std::move(frame);
                slot.ready = true;
            }
            m_changed.notify_all();
        }
    }

    const QStringList m_paths;
    const int m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    // Pictures for the frames in flight, shared by the workers and returned by the encoder.
    libav::BufferPool m_pool;
    int m_next = 0;
    int m_taken = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}

bool TimelapseWriter::isEncodableSize(const QSize& size)
{
    constexpr qint64 kMaxFrameMacroblocks = 139264;
    // The level's side limit, sqrt(8 x frame size), in macroblocks.
    constexpr qint64 kMaxSideMacroblocks = 1055;
    const qint64 columns = (qint64(size.width()) + 15) / 16;
    const qint64 rows = (qint64(size.height()) + 15) / 16;
    return columns <= kMaxSideMacroblocks && rows <= kMaxSideMacroblocks && columns * rows <= kMaxFrameMacroblocks;
}

bool TimelapseWriter::isPartFileName(const QString& fileName)
{
    // QTemporaryFile fills the six places with letters and digits.
    static const QRegularExpression pattern(QStringLiteral(R"(^\..+\.[A-Za-z0-9]{6}\.part$)"));
    return pattern.match(fileName).hasMatch();
}

bool TimelapseWriter::isLargeFrame(const QSize& frameSize)
{
    return qint64(frameSize.width()) * frameSize.height() > 1920 * 1200;
}

int TimelapseWriter::decodeWorkerCount(const QSize& frameSize)
{
    // Each worker holds the frame it makes; two keep pace with the encoder at 4K.
    if (isLargeFrame(frameSize))
        return 2;
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

TimelapseWriter::Result TimelapseWriter::write(const QStringList& imagePaths, const QString& destinationPath, int fps,
                                               const std::atomic<bool>* cancelled)
{
    const auto isCancelled = [cancelled] { return cancelled && cancelled->load(); };
    // The encoder's threads inherit this thread's floating-point modes; a pool thread may
    // carry modes other work set (flush-to-zero), which change the encoder's decisions.
    // The default modes give the same video for the same screenshots every time.
    std::fenv_t saved;
    std::feholdexcept(&saved);
    std::fesetenv(FE_DFL_ENV);
    struct RestoreModes {
        std::fenv_t& modes;
        ~RestoreModes() { std::fesetenv(&modes); }
    } restore{saved};
    QStringList readable;
    QList<QSize> sizes;
    Result result;
    const auto ended = [&result](Status status, const QString& error, int frames) {
        result.status = status;
        result.errorDescription = error;
        result.frameCount = frames;
        return result;
    };
    QList<Result::Skipped>& skipped = result.skipped;
    for (const QString& path : imagePaths) {
        if (isCancelled())
            return ended(Status::cancelled, kCancelled, 0);
        const auto size = TimelapseFrameMaker::imageSize(path);
        if (!size) {
            result.unreadable.append(path);
            continue;
        }
        if (!isEncodableSize(*size)) {
            skipped.append({path, *size});
            continue;
        }
        readable.append(path);
        sizes.append(*size);
    }
    // The encoder's statistics would go to standard error on every export.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

    const auto layout = TimelapseLayout::fromImageSizes(sizes);
    if (!layout)
        return ended(Status::noValidImages, kNoValidImages, 0);

    PartFile part;
    if (auto error = part.reserve(destinationPath))
        return ended(Status::creationFailed, *error, 0);
    H264Mp4Output output;
    if (auto error = output.open(part.path(), layout->frameSize, fps))
        return ended(Status::creationFailed, *error, 0);

    int frameCount = 0;
    {
        const int workers = decodeWorkerCount(layout->frameSize);
        // Large frames: as few waiting as keeps the encoder fed, each is tens of megabytes.
        const int window = isLargeFrame(layout->frameSize) ? workers + 1 : workers * 2;
        FramePipeline pipeline(readable, *layout, workers, window);
        for (int i = 0; i < readable.size(); ++i) {
            if (isCancelled())
                return ended(Status::cancelled, kCancelled, frameCount);
            libav::Frame frame = pipeline.take(i);
            if (!frame) {
                result.unreadable.append(readable[i]);
                continue;
            }
            if (auto error = output.append(frame.get(), frameCount))
                return ended(Status::writerFailed, *error, frameCount);
            ++frameCount;
        }
    }
    // Every header read but no picture decoded: an empty video is no result.
    if (frameCount == 0)
        return ended(Status::noValidImages, kNoValidImages, 0);
    if (isCancelled())
        return ended(Status::cancelled, kCancelled, frameCount);
    if (auto error = output.finish())
        return ended(Status::writerFailed, *error, frameCount);
    if (auto error = part.moveTo(destinationPath))
        return ended(Status::writerFailed, *error, frameCount);
    return ended(Status::written, QString(), frameCount);
}
