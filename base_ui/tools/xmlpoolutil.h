// Small helpers shared by the XML pools and the page description reader. Internal
// to base_ui/tools.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <functional>

#include "foundation/errors.h"

namespace KyPoolUtil {

// The log speaks UTF-16; Qt strings are UTF-16 already.
inline AString ToAString(const QString& text) {
    return AString(reinterpret_cast<const AChar*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Parses without namespace processing. On a syntax error the document keeps what
// was read before it; line and column tell where the parser stopped.
// Nothing usable was parsed: no document, or no root element in it.
inline bool IsNull(const QDomDocument& doc) {
    return doc.isNull() || doc.documentElement().isNull();
}

bool ParseText(QDomDocument& doc, const QString& text, int& line, int& column);
bool ParseDevice(QDomDocument& doc, QIODevice* device, int& line, int& column);

// Opens and parses a whole file for the readers that give up at the first problem,
// logged at ERROR as "open file failed", "set document failed" or "document is null".
// With substituteLogo the text is UTF-8 with the logo placeholders replaced first.
bool ReadDocument(const QString& fileName, bool substituteLogo, QDomDocument& doc);

// How a pool reads its file. The pools have always worded their parse error a little
// differently; the log keeps each one's wording.
struct LoadRules {
    const char* tag = "s";      // entries are the root's direct children of this name
    bool reportOthers = false;  // other children go to the debug output
    bool checkExists = false;   // a missing file is traced before the open is tried
    // The text is UTF-8 with the logo placeholders replaced before parsing; otherwise
    // the file is parsed as it stands and its own encoding declaration counts.
    bool substituteLogo = true;
    // "Parse file failed at line row" lineText <line> columnText <column> endText
    const char* lineText = " : ";
    const char* columnText = " and column : ";
    const char* endText = "";
};

// Opens, reads and parses fileName and hands each entry to `entry`, in file order.
// 0, or -1 when the file cannot be read or parsed; the entries before a syntax
// error are handed over all the same.
int LoadEntries(const QString& fileName, const LoadRules& rules,
                const std::function<void(const QDomElement&)>& entry);

// What string and picture entries have in common: "object", "location-x",
// "location-y" and the text go into `item`; the entry's "id" (0 when absent) is
// returned. An empty location stays -1, one that is not a number is 0.
template <class Item>
int ReadIdEntry(const QDomElement& e, Item& item) {
    int id = 0;
    if (e.hasAttribute(QStringLiteral("id"))) {
        id = e.attribute(QStringLiteral("id")).toInt();
    }
    if (e.hasAttribute(QStringLiteral("object"))) {
        item.object = e.attribute(QStringLiteral("object")).toUtf8();
    }
    const QString x = e.attribute(QStringLiteral("location-x"));
    if (!x.isEmpty()) {
        item.locationX = x.toInt();
    }
    const QString y = e.attribute(QStringLiteral("location-y"));
    if (!y.isEmpty()) {
        item.locationY = y.toInt();
    }
    item.text = e.text().toUtf8();
    return id;
}

}  // namespace KyPoolUtil
