/*
 * Collects name/value pairs from style XML files into one process-wide map and fills the %name%
 * placeholders of a CSS file from it. load first merges the XML, then reads the CSS bytes and
 * replaces each known placeholder. Get_Value reads the same map, and Clear empties it.
 */
#include "base_ui/tools/loadstyle.h"

#include <QDomElement>
#include <QFile>
#include <QMap>

#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

namespace {

QMap<QString, QString>& Values() {
    static QMap<QString, QString> values;
    return values;
}

}  // namespace

void CLoadStyle::Clear() {
    Values().clear();
}

bool CLoadStyle::loadXml(const QString& styleXml) {
    QDomDocument doc;
    if (!KyPoolUtil::ReadDocument(styleXml, false, doc)) {
        return false;
    }
    QMap<QString, QString>& values = Values();
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("s"))) {
        if (e.hasAttribute(QStringLiteral("name")) && e.hasAttribute(QStringLiteral("value"))) {
            values.insert(e.attribute(QStringLiteral("name")),
                          e.attribute(QStringLiteral("value")));
        }
    }
    return true;
}

bool CLoadStyle::load(const QString& styleXml, const QString& cssFile, QString& style) {
    if (!loadXml(styleXml)) {
        return false;
    }
    QFile css(cssFile);
    if (!css.open(QIODevice::ReadOnly)) {
        KYLOG_ERROR << "open file failed";
        return false;
    }
    QByteArray bytes = css.readAll();
    const QMap<QString, QString>& values = Values();
    // Replacements run in the map's sorted key order, not file order. "%primary_color%" becomes
    // "#1F6FEB", and a value that itself contains "%name%" is filled only if that name sorts
    // later.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        bytes.replace(QByteArray("%") + it.key().toUtf8() + QByteArray("%"), it.value().toUtf8());
    }
    style = QString::fromUtf8(bytes);
    return true;
}

QString CLoadStyle::Get_Value(const QString& name) {
    return Values().value(name);
}
