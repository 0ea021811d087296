#include "base_ui/tools/kypixmappool.h"

#include <QDebug>
#include <QDomElement>
#include <QFile>

#include <map>

#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

using KyPoolUtil::ToAString;

namespace {

std::map<int, PixmapPoolItem>& Pool() {
    static std::map<int, PixmapPoolItem> pool;
    return pool;
}

}  // namespace

int CKyPixmapPool::LoadXml(const QString& fileName) {
    if (fileName.isEmpty()) {
        KYLOG_TRACE << "file name is empty.";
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
    if (!KyPoolUtil::ParseDevice(doc, &file, line, column)) {
        KYLOG_ERROR << "Parse file failed at line row : " << line << " and column :" << column
                    << ".";
        result = -1;
    }
    file.close();
    if (KyPoolUtil::IsNull(doc)) {
        KYLOG_ERROR << "Document is null!";
        return -1;
    }

    std::map<int, PixmapPoolItem>& pool = Pool();
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("s")) {
            qDebug().noquote() << e.tagName() + QLatin1Char(':') + e.text();
            continue;
        }
        PixmapPoolItem item;
        int id = 0;
        if (e.hasAttribute(QStringLiteral("id"))) {
            id = e.attribute(QStringLiteral("id")).toInt();
        }
        if (e.hasAttribute(QStringLiteral("object"))) {
            item.object = e.attribute(QStringLiteral("object")).toUtf8();
        }
        if (e.hasAttribute(QStringLiteral("image"))) {
            item.image = e.attribute(QStringLiteral("image")).toUtf8();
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

int CKyPixmapPool::GetItem(int id, PixmapPoolItem& out) {
    out = PixmapPoolItem();
    const std::map<int, PixmapPoolItem>& pool = Pool();
    const auto it = pool.find(id);
    if (it == pool.end()) {
        return -1;
    }
    out = it->second;
    return 0;
}
