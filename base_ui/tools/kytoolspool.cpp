#include "base_ui/tools/kytoolspool.h"

#include <QDebug>
#include <QDomElement>
#include <QFile>

#include "base_ui/tools/loadlogopool.h"
#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

using KyPoolUtil::ToAString;

int CKyToolsPool::LoadXml(const QString& fileName) {
    if (fileName.isEmpty()) {
        KYLOG_TRACE << "file name is empty.";
        return -1;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KYLOG_ERROR << "Open " << ToAString(fileName) << " failed.";
        return -1;
    }
    const QString text = LoadLogoPool::ReplaceLogoText(QString::fromUtf8(file.readAll()));
    file.close();

    int result = 0;
    QDomDocument doc;
    int line = 0;
    int column = 0;
    if (!KyPoolUtil::ParseText(doc, text, line, column)) {
        KYLOG_ERROR << "Parse file failed at line row : " << line << m_columnText << column;
        result = -1;
    }
    if (KyPoolUtil::IsNull(doc)) {
        KYLOG_ERROR << "Document is null!";
        return -1;
    }
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("item")) {
            qDebug().noquote() << e.tagName() + QLatin1Char(':') + e.text();
            continue;
        }
        ToolItem item;
        if (e.hasAttribute(QStringLiteral("id"))) {
            item.id = e.attribute(QStringLiteral("id")).toInt();
        }
        if (e.hasAttribute(QStringLiteral("FileName"))) {
            item.FileName = e.attribute(QStringLiteral("FileName")).toUtf8();
        }
        if (e.hasAttribute(QStringLiteral("imgPath"))) {
            item.imgPath = e.attribute(QStringLiteral("imgPath")).toUtf8();
        }
        if (e.hasAttribute(QStringLiteral("showText"))) {
            item.showText = e.attribute(QStringLiteral("showText")).toUtf8();
        }
        m_items.insert(QString::number(item.id), item);
    }
    return result;
}

bool CKyToolsPool::GetItem(const QString& id, ToolItem& out) const {
    const auto it = m_items.constFind(id);
    if (it == m_items.constEnd()) {
        out = ToolItem();
        return false;
    }
    out = it.value();
    return true;
}

CKySafeToolsPool* CKySafeToolsPool::Get() {
    static CKySafeToolsPool* pool = new CKySafeToolsPool();
    return pool;
}

CKyScanItemPool* CKyScanItemPool::Get() {
    static CKyScanItemPool* pool = new CKyScanItemPool();
    return pool;
}

bool CKyScanItemPool::GetItemByKey(const QString& key, ToolItem& out) const {
    const QByteArray wanted = key.toUtf8();
    for (const ToolItem& item : Items()) {
        if (item.FileName == wanted) {
            out = item;
            return true;
        }
    }
    out = ToolItem();
    return false;
}
