#include "base_ui/tools/xmlpoolutil.h"

#include <QIODevice>

namespace KyPoolUtil {

bool ParseText(QDomDocument& doc, const QString& text, int& line, int& column) {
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

}  // namespace KyPoolUtil
