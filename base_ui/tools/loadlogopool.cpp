/*
 * Builds the placeholder table once, in the constructor that the first Instance() call runs, and
 * ReplaceLogoText applies it to any text. The table keeps the placeholders in file order in a list
 * and maps each one to its replacement text.
 */
#include "base_ui/tools/loadlogopool.h"

#include <QDomElement>

#include "base_ui/tools/xmlpoolutil.h"

LoadLogoPool::LoadLogoPool() {
    LoadXml(QString::fromLatin1(LOGO_FILE));
}

LoadLogoPool* LoadLogoPool::Instance() {
    static LoadLogoPool* instance = new LoadLogoPool();
    return instance;
}

QString LoadLogoPool::ReplaceLogoText(const QString& text) {
    const LoadLogoPool* pool = Instance();
    QString result = text;
    // A placeholder listed twice is applied twice with the map's later text. Each pass sees the
    // earlier results, so a replacement "x @@B@@" for "@@A@@" followed by an "@@B@@" entry gets
    // its inner placeholder filled too.
    for (const QString& placeholder : pool->m_placeholders) {
        const auto it = pool->m_replacements.constFind(placeholder);
        if (it != pool->m_replacements.constEnd()) {
            result.replace(placeholder, it.value(), Qt::CaseSensitive);
        }
    }
    return result;
}

int LoadLogoPool::LoadXml(const QString& fileName) {
    KyPoolUtil::LoadRules rules;
    rules.checkExists = true;
    rules.substituteLogo = false;  // this is the table the substitution reads
    rules.lineText = " :";
    return KyPoolUtil::LoadEntries(fileName, rules, [this](const QDomElement& e) {
        const QString placeholder = e.attribute(QStringLiteral("src"));
        // An empty placeholder would match between every two characters of every text.
        if (placeholder.isEmpty()) {
            return;
        }
        m_replacements.insert(placeholder, e.text());
        m_placeholders.append(placeholder);
    });
}
