#include "capture/JpegHeader.h"

#include <QFile>

#include <cstdint>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Reads `count` bytes at `offset`; false when fewer are there.
using ReadAt = std::function<bool(qint64 offset, unsigned char* out, qint64 count)>;

bool isFrameHeader(unsigned char marker)
{
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool standsAlone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

std::optional<QSize> parse(const ReadAt& read)
{
    unsigned char b[4];
    if (!read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return std::nullopt;
    qint64 offset = 2;
    // Far more segments than any real file has; stops on a crafted loop of tiny segments.
    for (int segment = 0; segment < 4096; ++segment) {
        if (!read(offset, b, 1) || b[0] != 0xFF)
            return std::nullopt;
        unsigned char marker = 0xFF;
        while (marker == 0xFF) {   // fill bytes may precede a marker
            ++offset;
            if (!read(offset, &marker, 1))
                return std::nullopt;
        }
        ++offset;
        if (standsAlone(marker))
            continue;
        if (marker == 0xD9 || marker == 0xDA)   // end of image or start of scan before any frame
            return std::nullopt;
        if (!read(offset, b, 2))
            return std::nullopt;
        const int length = (b[0] << 8) | b[1];
        if (length < 2)
            return std::nullopt;
        if (isFrameHeader(marker)) {
            unsigned char frame[5];   // precision, height, width
            if (length < 7 || !read(offset + 2, frame, 5))
                return std::nullopt;
            const int height = (frame[1] << 8) | frame[2];
            const int width = (frame[3] << 8) | frame[4];
            return QSize(width, height);
        }
        offset += length;
    }
    return std::nullopt;
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
}

namespace JpegHeader {

std::optional<QSize> pixelSize(const QByteArray& bytes)
{
    return parse([&](qint64 offset, unsigned char* out, qint64 count) {
        if (offset < 0 || offset + count > bytes.size())
            return false;
        std::memcpy(out, bytes.constData() + offset, size_t(count));
        return true;
    });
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
    // Headers usually fit in the first block; later segments are read where they lie.
    unsigned char head[4096];
    const ssize_t headSize = ::pread(file.fd, head, sizeof head, 0);
    if (headSize <= 0)
        return std::nullopt;
    return parse([&](qint64 offset, unsigned char* out, qint64 count) {
        if (offset + count <= headSize) {
            std::memcpy(out, head + offset, size_t(count));
            return true;
        }
        return ::pread(file.fd, out, size_t(count), offset) == count;
    });
}

}
