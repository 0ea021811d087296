// The paths of a custom scan, as forwarded commands hand them over: a text of paths
// separated by "|" or line breaks ("-customscan"), or a file holding such a text
// ("-customscanfile"). Both come from outside, so what they name is checked before
// it reaches the adapter.
#pragma once

#include <QString>
#include <QStringList>

namespace ScanPaths {

// A scan list file larger than this is refused.
constexpr qint64 kMaxListBytes = 1024 * 1024;
// The adapter's path slot (520 characters, no terminator): a longer path would be cut.
constexpr int kMaxPathUnits = 519;

struct Split {
    QStringList paths;    // absolute, in order, each once
    QStringList refused;  // relative, empty after trimming, too long or holding NUL
};

// Splits at "|", "\n" and "\r\n". A part is kept as written (spaces are part of a
// path); blank parts are dropped; a part that does not start with "/" is refused.
Split Split_Path_Text(const QString& text);

enum ReadResult {
    READ_OK = 0,
    READ_MISSING,      // no such file, or it cannot be opened
    READ_NOT_REGULAR,  // a folder, FIFO, device or socket
    READ_TOO_LARGE,
    READ_FAILED,  // a read error
};

// Reads a scan list: a regular file of at most maxBytes, UTF-8 (undecodable bytes
// become lone surrogates U+DC80 + byte, as the adapter takes them). Opened without
// blocking, so a FIFO or device named here cannot hang the reader. May wait on the
// disk: not for the GUI thread.
ReadResult Read_Path_File(const QString& path, QString& text, qint64 maxBytes = kMaxListBytes);

const char* Describe(ReadResult result);

}  // namespace ScanPaths
