/*
 * Holds one process-wide map from id to text entry. Every LoadXml call merges into it, and a
 * repeated id replaces the earlier entry whole. GetItem copies entries out, and Clear empties the
 * map.
 */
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
        const int id = KyPoolUtil::ReadIdEntry(e, item);
        pool[id] = item;
    });
}

void CKyStringPool::Clear() {
    Pool().clear();
}

int CKyStringPool::GetItem(int id, StringPoolItem& out) {
    out = StringPoolItem();
    const std::map<int, StringPoolItem>& pool = Pool();
    // An empty pool is the only -1 case; a missing id in a non-empty pool still returns 0, with
    // `out` at its defaults.
    if (pool.empty()) {
        return -1;
    }
    const auto it = pool.find(id);
    if (it != pool.end()) {
        out = it->second;
    }
    return 0;
}
