#include "base_ui/tools/loadlogopool.h"

#include <QDomElement>
#include <QFile>

#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

using KyPoolUtil::ToAString;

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
    for (const QString& placeholder : pool->m_placeholders) {
        const auto it = pool->m_replacements.constFind(placeholder);
        if (it != pool->m_replacements.constEnd()) {
            result.replace(placeholder, it.value(), Qt::CaseSensitive);
        }
    }
    return result;
}

int LoadLogoPool::LoadXml(const QString& fileName) {
    if (fileName.isEmpty()) {
        KYLOG_TRACE << "file name is empty.";
        return -1;
    }
    if (!QFile::exists(fileName)) {
        KYLOG_TRACE << "file is not exist.";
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
        KYLOG_ERROR << "Parse file failed at line row :" << line << " and column : " << column;
        result = -1;
    }
    file.close();
    if (KyPoolUtil::IsNull(doc)) {
        KYLOG_ERROR << "Document is null!";
        return -1;
    }
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("s"))) {
        const QString placeholder = e.attribute(QStringLiteral("src"));
        // An empty placeholder would match between every two characters of every text.
        if (placeholder.isEmpty()) {
            continue;
        }
        m_replacements.insert(placeholder, e.text());
        m_placeholders.append(placeholder);
    }
    return result;
}
