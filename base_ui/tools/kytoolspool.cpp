/*
 * Each pool object parses its file into a map keyed by the decimal text of each item's id. The two
 * subclasses are lazily created single instances that share this loader and differ only in the
 * column wording of the parse-error log. Lookups go by id text through GetItem or, for scan items,
 * by FileName through a linear walk.
 */
#include "base_ui/tools/kytoolspool.h"

#include <QDomElement>

#include "base_ui/tools/xmlpoolutil.h"

int CKyToolsPool::LoadXml(const QString& fileName) {
    KyPoolUtil::LoadRules rules;
    rules.tag = "item";
    rules.reportOthers = true;
    rules.columnText = m_columnText;
    return KyPoolUtil::LoadEntries(fileName, rules, [this](const QDomElement& e) {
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
        // QMap orders these keys as strings, so Items() lists "100213" before "99"; an id of "abc"
        // becomes 0 and is stored under "0".
        m_items.insert(QString::number(item.id), item);
    });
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
    // Walks the items in that string-key order, not file order, and returns the first FileName
    // that matches as UTF-8 bytes.
    for (const ToolItem& item : Items()) {
        if (item.FileName == wanted) {
            out = item;
            return true;
        }
    }
    out = ToolItem();
    return false;
}
