/*
 * Reads XML files for the pools and page descriptions, optionally passing the raw text through the
 * logo substitution first. ReadDocument yields a whole document or nothing. LoadEntries walks the
 * direct children of the root and hands each element carrying the rules' tag to a callback,
 * keeping what was parsed even after a syntax error.
 */
#include "base_ui/tools/xmlpoolutil.h"

#include <QDebug>
#include <QDomElement>
#include <QFile>
#include <QIODevice>

#include "base_ui/tools/loadlogopool.h"
#include "foundation/log.h"

namespace KyPoolUtil {

bool ParseText(QDomDocument& doc, const QString& text, int& line, int& column) {
    // Line and column are zeroed first, so callers see 0 and 0 unless the parser reports a
    // position. Namespace processing is off.
    QString message;
    line = 0;
    column = 0;
    return doc.setContent(text, false, &message, &line, &column);
}

bool ParseDevice(QDomDocument& doc, QIODevice* device, int& line, int& column) {
    QString message;
    line = 0;
    column = 0;
    return doc.setContent(device, false, &message, &line, &column);
}

bool ReadDocument(const QString& fileName, bool substituteLogo, QDomDocument& doc) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KYLOG_ERROR << "open file failed";
        return false;
    }
    int line = 0;
    int column = 0;
    bool parsed = false;
    // With substitution, the bytes are decoded as UTF-8 whatever the file declares; without it,
    // the parser reads the device and honours the file's declaration.
    if (substituteLogo) {
        const QString text = LoadLogoPool::ReplaceLogoText(QString::fromUtf8(file.readAll()));
        file.close();
        parsed = ParseText(doc, text, line, column);
    } else {
        parsed = ParseDevice(doc, &file, line, column);
    }
    if (!parsed) {
        KYLOG_ERROR << "set document failed";
        return false;
    }
    if (IsNull(doc)) {
        KYLOG_ERROR << "document is null";
        return false;
    }
    return true;
}

int LoadEntries(const QString& fileName, const LoadRules& rules,
                const std::function<void(const QDomElement&)>& entry) {
    if (fileName.isEmpty()) {
        KYLOG_TRACE << "file name is empty.";
        return -1;
    }
    // With checkExists, a missing file is only traced and returns -1 before the open, which would
    // otherwise log at ERROR.
    if (rules.checkExists && !QFile::exists(fileName)) {
        KYLOG_TRACE << "file is not exist.";
        return -1;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KYLOG_ERROR << "Open " << ToAString(fileName) << " failed.";
        return -1;
    }

    int result = 0;
    QDomDocument doc;
    int line = 0;
    int column = 0;
    bool parsed = false;
    if (rules.substituteLogo) {
        // The declaration inside the file does not count: the text is UTF-8, and the
        // placeholders are replaced before parsing, attribute values included.
        const QString text = LoadLogoPool::ReplaceLogoText(QString::fromUtf8(file.readAll()));
        file.close();
        parsed = ParseText(doc, text, line, column);
    } else {
        parsed = ParseDevice(doc, &file, line, column);
        file.close();
    }
    // A syntax error does not stop the load here. The result becomes -1, but whatever elements the
    // document holds are still passed to the callback; this is how entries before the error stay
    // loaded.
    if (!parsed) {
        KYLOG_ERROR << "Parse file failed at line row" << rules.lineText << line << rules.columnText
                    << column << rules.endText;
        result = -1;
    }
    if (IsNull(doc)) {
        KYLOG_ERROR << "Document is null!";
        return -1;
    }

    const QString tag = QString::fromLatin1(rules.tag);
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        // Only direct children of the root are visited. Children with another tag are skipped and,
        // when reportOthers is set, logged at debug level as "tag:text".
        if (e.tagName() != tag) {
            if (rules.reportOthers) {
                qDebug().noquote() << e.tagName() + QLatin1Char(':') + e.text();
            }
            continue;
        }
        entry(e);
    }
    return result;
}

}  // namespace KyPoolUtil
