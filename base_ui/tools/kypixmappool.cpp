/*
 * Keeps one process-wide map from numeric id to picture entry; LoadXml fills it, GetItem copies
 * entries out and Clear empties it. Every loaded file adds to the same map, so an id that appears
 * again, in the same file or a later one, replaces the whole earlier entry.
 */
#include "base_ui/tools/kypixmappool.h"

#include <QDomElement>

#include <map>

#include "base_ui/tools/xmlpoolutil.h"

namespace {

std::map<int, PixmapPoolItem>& Pool() {
    static std::map<int, PixmapPoolItem> pool;
    return pool;
}

}  // namespace

void CKyPixmapPool::Clear() {
    Pool().clear();
}

int CKyPixmapPool::LoadXml(const QString& fileName) {
    KyPoolUtil::LoadRules rules;
    rules.reportOthers = true;
    rules.substituteLogo = false;
    rules.columnText = " and column :";
    rules.endText = ".";
    std::map<int, PixmapPoolItem>& pool = Pool();
    return KyPoolUtil::LoadEntries(fileName, rules, [&pool](const QDomElement& e) {
        PixmapPoolItem item;
        const int id = KyPoolUtil::ReadIdEntry(e, item);
        if (e.hasAttribute(QStringLiteral("image"))) {
            item.image = e.attribute(QStringLiteral("image")).toUtf8();
        }
        pool[id] = item;
    });
}

int CKyPixmapPool::GetItem(int id, PixmapPoolItem& out) {
    // `out` is reset before the lookup, so a miss returns -1 with `out` at its defaults.
    out = PixmapPoolItem();
    const std::map<int, PixmapPoolItem>& pool = Pool();
    const auto it = pool.find(id);
    if (it == pool.end()) {
        return -1;
    }
    out = it->second;
    return 0;
}
