#include "base_ui/tools/kystringpool.h"

#include <QDomElement>

#include <map>

#include "base_ui/tools/xmlpoolutil.h"

namespace {

std::map<int, StringPoolItem>& Pool() {
    static std::map<int, StringPoolItem> pool;
    return pool;
}

}  // namespace

int CKyStringPool::LoadXml(const QString& fileName) {
    KyPoolUtil::LoadRules rules;
    rules.reportOthers = true;
    rules.checkExists = true;
    rules.lineText = " :";
    std::map<int, StringPoolItem>& pool = Pool();
    return KyPoolUtil::LoadEntries(fileName, rules, [&pool](const QDomElement& e) {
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
    });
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
