#include "capture/JpegHeader.h"

#include <QFile>

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The headers of most files fit in the first block; a file with large segments before its
// image data (camera EXIF, colour profiles) is read further, up to a bound.
constexpr qint64 kFirstReadBytes = 4096;
constexpr qint64 kMaxHeaderBytes = qint64(1) << 20;

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<QSize> sizeFromHeader(const unsigned char* bytes, qint64 count)
{
    if (count <= 0)
        return std::nullopt;
    // A fresh handle each time: one that failed part-way through a header is not reused.
    const TjHandle handle(tjInitDecompress());
    if (!handle)
        return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, static_cast<unsigned long>(count), &width, &height, &subsampling, &colourspace) != 0)
        return std::nullopt;
    // Bytes that end before any image (tables alone, as a cut file reads) succeed with no size.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}
}

namespace JpegHeader {

std::optional<QSize> pixelSize(const QByteArray& bytes)
{
    return sizeFromHeader(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
}

std::optional<QSize> pixelSize(const QString& path)
{
    // Without blocking: a named pipe under an image's name would otherwise wait for a writer.
    FileDescriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray head;
    for (qint64 wanted = kFirstReadBytes;; wanted = std::min(wanted * 4, kMaxHeaderBytes)) {
        const qint64 had = head.size();
        head.resize(wanted);
        const ssize_t got = ::pread(file.fd, head.data() + had, size_t(wanted - had), had);
        if (got < 0)
            return std::nullopt;
        head.resize(had + got);
        if (auto size = pixelSize(head))
            return size;
        // The whole file was read, or as much of it as a header may take.
        if (head.size() < wanted || wanted == kMaxHeaderBytes)
            return std::nullopt;
    }
}

bool endsWhole(const QByteArray& bytes)
{
    // Within the image data a 0xFF is always followed by 0x00 or a restart marker, so an end
    // marker at the very end is the end of the image, not bytes that happen to look like it.
    return pixelSize(bytes).has_value() && bytes.endsWith(QByteArrayLiteral("\xFF\xD9"));
}

}
