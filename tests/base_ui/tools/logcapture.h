// Sends the KY log of a test process into a temporary file so that tests can look
// for the records the code under test wrote.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "foundation/encoder.h"
#include "foundation/log.h"

class LogCapture {
public:
    LogCapture() {
        const QString base = m_dir.path() + QStringLiteral("/ui_tools");
        KY::Log::SetLogPath(AString(reinterpret_cast<const AChar*>(base.utf16()),
                                    static_cast<size_t>(base.size())));
        KY::Log::SetEncoding(KY::ENCODING_UTF8);
        KY::Log::SetBom(false);
        KY::Log::SetLevel(KY::LOG_LEVEL_INFO);
        m_path = base + QStringLiteral(".out");
    }

    QString Text() const {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }

    // Text written since the last Mark().
    QString Since() const { return Text().mid(m_mark); }
    void Mark() { m_mark = Text().size(); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_mark = 0;
};
