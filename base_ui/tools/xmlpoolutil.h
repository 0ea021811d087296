// Small helpers shared by the XML pools. Internal to base_ui/tools.
#pragma once

#include <QDomDocument>
#include <QString>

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

}  // namespace KyPoolUtil
