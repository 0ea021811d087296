#include "base_ui/tools/kysidebarpool.h"

#include <QDomElement>
#include <QFile>

#include "base_ui/tools/loadlogopool.h"
#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

using KyPoolUtil::ToAString;

int CKySideBarPool::LoadXml(const QString& fileName) {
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
        KYLOG_ERROR << "Parse file failed at line row : " << line << " and column : " << column;
        result = -1;
    }
    if (KyPoolUtil::IsNull(doc)) {
        KYLOG_ERROR << "Document is null!";
        return -1;
    }
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("s"))) {
        SideBarItem item;
        if (e.hasAttribute(QStringLiteral("id"))) {
            item.id = e.attribute(QStringLiteral("id")).toInt();
        }
        if (e.hasAttribute(QStringLiteral("object"))) {
            item.object = e.attribute(QStringLiteral("object")).toUtf8();
        }
        if (e.hasAttribute(QStringLiteral("pixmap"))) {
            item.pixmap = e.attribute(QStringLiteral("pixmap")).toUtf8();
        }
        if (e.hasAttribute(QStringLiteral("system"))) {
            item.system = e.attribute(QStringLiteral("system")).toUtf8();
        }
        item.text = e.text().toUtf8();
        m_items.push_back(item);
    }
    return result;
}
