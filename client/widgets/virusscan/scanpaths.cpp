#include "client/widgets/virusscan/scanpaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSet>

#include <cerrno>
#include <string>

#include "foundation/string_util.h"

namespace ScanPaths {

Split Split_Path_Text(const QString& text) {
    // Split by hand: a path's lone surrogates are not valid UTF-16, and a regular
    // expression would give up on the whole text.
    QStringList parts;
    QString part;
    for (const QChar c : text) {
        if (c == QLatin1Char('|') || c == QLatin1Char('\n')) {
            parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts.append(part);

    Split out;
    QSet<QString> seen;
    for (QString path : parts) {
        // Lines may end with "\r\n", or a lone "\r" when written elsewhere.
        if (path.endsWith(QLatin1Char('\r'))) {
            path.chop(1);
        }
        if (path.trimmed().isEmpty()) {
            continue;
        }
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)) ||
            path.size() > kMaxPathUnits) {
            out.refused.append(path);
            continue;
        }
        if (!seen.contains(path)) {
            seen.insert(path);
            out.paths.append(path);
        }
    }
    return out;
}

ReadResult Read_Path_File(const QString& path, QString& text, qint64 maxBytes) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return READ_MISSING;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return READ_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return READ_NOT_REGULAR;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return READ_TOO_LARGE;
    }
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return READ_FAILED;
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, static_cast<int>(n));
        // It may grow while we read.
        if (data.size() > maxBytes) {
            ::close(fd);
            return READ_TOO_LARGE;
        }
    }
    ::close(fd);
    // Bytes that are not UTF-8 become the adapter's lone surrogates, so such a path
    // still names its file.
    const std::u16string wide =
        KY::FromUtf8Escaped(std::string(data.constData(), static_cast<std::size_t>(data.size())));
    text = QString::fromStdU16String(wide);
    return READ_OK;
}

const char* Describe(ReadResult result) {
    switch (result) {
        case READ_OK:
            return "read";
        case READ_MISSING:
            return "cannot be opened";
        case READ_NOT_REGULAR:
            return "is not a regular file";
        case READ_TOO_LARGE:
            return "is too large";
        case READ_FAILED:
            return "cannot be read";
    }
    return "cannot be read";
}

}  // namespace ScanPaths
