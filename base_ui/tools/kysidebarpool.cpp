/*
 * Appends one side-bar entry per matching element to this instance's list, in file order, using
 * the default load rules. Duplicate ids are kept side by side. An absent id stays 0, and a
 * non-numeric one becomes 0 through toInt. The caption is the element's whole text.
 */
#include "base_ui/tools/kysidebarpool.h"

#include <QDomElement>

#include "base_ui/tools/xmlpoolutil.h"

int CKySideBarPool::LoadXml(const QString& fileName) {
    return KyPoolUtil::LoadEntries(fileName, KyPoolUtil::LoadRules(), [this](const QDomElement& e) {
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
    });
}
