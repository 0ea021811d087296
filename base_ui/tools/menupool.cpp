/*
 * Keeps one process-wide list of menu and tray items read from a menu file, with lookups by
 * caption and by type over that list. Unlike the id pools, each successful load replaces the list
 * rather than merging into it.
 */
#include "base_ui/tools/menupool.h"

#include <QDomElement>

#include "base_ui/tools/uiresources.h"
#include "base_ui/tools/xmlpoolutil.h"

namespace {

QList<MenuItem>& Pool() {
    static QList<MenuItem> pool;
    return pool;
}

}  // namespace

void MenuPool::Clear() {
    Pool().clear();
}

bool MenuPool::LoadXml() {
    return LoadXml(CKyUiResources::Xml_Language_Folder() + QStringLiteral("menu.xml"));
}

bool MenuPool::LoadXml(const QString& fileName) {
    QDomDocument doc;
    if (!KyPoolUtil::ReadDocument(fileName, true, doc)) {
        return false;
    }
    QList<MenuItem>& pool = Pool();
    // The list is cleared only after the file was read and parsed, so a failed load keeps the
    // previous items.
    pool.clear();
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("s"))) {
        MenuItem item;
        if (e.hasAttribute(QStringLiteral("img"))) {
            item.img = e.attribute(QStringLiteral("img"));
        }
        if (e.hasAttribute(QStringLiteral("sys"))) {
            item.sys = e.attribute(QStringLiteral("sys"));
        }
        if (e.hasAttribute(QStringLiteral("type"))) {
            item.type = e.attribute(QStringLiteral("type"));
        }
        item.text = e.text();
        pool.append(item);
    }
    return true;
}

bool MenuPool::GetItemByText(const QString& text, MenuItem& out) {
    for (const MenuItem& item : Pool()) {
        // Captions are compared exactly, against the text after logo substitution.
        if (item.text == text) {
            out = item;
            return true;
        }
    }
    out = MenuItem();
    return false;
}

// Returns a copy in file order; an empty `type` matches the items whose type attribute was absent
// or empty.
QList<MenuItem> MenuPool::GetItemsByType(const QString& type) {
    QList<MenuItem> items;
    for (const MenuItem& item : Pool()) {
        if (item.type == type) {
            items.append(item);
        }
    }
    return items;
}

const QList<MenuItem>& MenuPool::Items() {
    return Pool();
}
