#include "base_ui/tools/kystringpool.h"

#include <QDebug>
#include <QDomElement>
#include <QFile>

#include <map>

#include "base_ui/tools/loadlogopool.h"
#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

using KyPoolUtil::ToAString;

namespace {

std::map<int, StringPoolItem>& Pool() {
    static std::map<int, StringPoolItem> pool;
    return pool;
}

}  // namespace

int CKyStringPool::LoadXml(const QString& fileName) {
    if (fileName.isEmpty()) {
        KYLOG_TRACE << "file name is empty.";
        return -1;
    }
    if (!QFile::exists(fileName)) {
        KYLOG_TRACE << "file is not exist.";
        return -1;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KYLOG_ERROR << "Open " << ToAString(fileName) << " failed.";
        return -1;
    }
    // The declaration inside the file does not count: the text is UTF-8, and the
    // placeholders are replaced before parsing, attribute values included.
    const QString text = LoadLogoPool::ReplaceLogoText(QString::fromUtf8(file.readAll()));
    file.close();

    int result = 0;
    QDomDocument doc;
    int line = 0;
    int column = 0;
    if (!KyPoolUtil::ParseText(doc, text, line, column)) {
        KYLOG_ERROR << "Parse file failed at line row :" << line << " and column : " << column;
        result = -1;
    }
    if (KyPoolUtil::IsNull(doc)) {
        KYLOG_ERROR << "Document is null!";
        return -1;
    }

    std::map<int, StringPoolItem>& pool = Pool();
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("s")) {
            qDebug().noquote() << e.tagName() + QLatin1Char(':') + e.text();
            continue;
        }
        StringPoolItem item;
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
        pool[id] = item;
    }
    return result;
}

int CKyStringPool::GetItem(int id, StringPoolItem& out) {
    out = StringPoolItem();
    const std::map<int, StringPoolItem>& pool = Pool();
    if (pool.empty()) {
        return -1;
    }
    const auto it = pool.find(id);
    if (it != pool.end()) {
        out = it->second;
    }
    return 0;
}
