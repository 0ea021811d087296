/*
 * Reads the real-time page description into category names, kept in first-seen order, and a map
 * from each name to its rows, tip, data tip and link. LoadXml checks every "s" element before it
 * touches a category, so a category whose entries were all skipped never appears. Class_Info hands
 * out pointers into that map, which stay usable only until the next LoadXml clears it.
 */
#include "client/widgets/realtimeprotect/rtprolpool.h"

#include <QDomDocument>
#include <QDomElement>

#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "foundation/log.h"

using CommonUtils::ToAString;

const QList<__ENUM_CONFIG_INFO_INT__>& RTProlPool::Name_Table() {
    // Built once, on the first call, as a function-local static. Find_Allowed walks it in this
    // order, so it is also the whole set of names a row may use.
    static const QList<__ENUM_CONFIG_INFO_INT__> table = {
        ENUM_CONFIG_PROTECT_NEWFILEPROTECT,
        ENUM_CONFIG_PROTECT_REGISTERPROTECT,
        ENUM_CONFIG_PROTECT_MBRPROTECT,
        ENUM_CONFIG_PROTECT_TASKPLANPROTECT,
        ENUM_CONFIG_PROTECT_FTP,
        ENUM_CONFIG_SHAREFILE,
        ENUM_CONFIG_LINUX_FTP,
        ENUM_CONFIG_LINUX_NFS,
        ENUM_CONFIG_LINUX_FILEHANDLE,
        ENUM_CONFIG_LINUX_SOFTINSTALL,
        ENUM_CONFIG_LINUX_PRELOAD,
        ENUM_CONFIG_LINUX_TASKPLAN,
        ENUM_CONFIG_LINUX_STARTINIT,
        ENUM_CONFIG_PASSINIT,
        ENUM_CONFIG_CHEXKINIT,
        ENUM_CONFIG_PROTECT_EXPLORE,
        ENUM_CONFIG_PROTECT_EMAIL,
        ENUM_CONFIG_PROTECT_STRENTH,
        ENUM_CONFIG_PROTECT_SMB,
        ENUM_CONFIG_PROTECT_LINUX_INTERNET,
        ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD,
        ENUM_CONFIG_PROTECT_LINUX_LOCK,
        ENUM_CONFIG_PROTECT_EXEPROTECT,
        ENUM_CONFIG_PROTECT_POWERSHELL,
        ENUM_CONFIG_PROTECT_DOWNLOAD,
        ENUM_CONFIG_PROTECT_SAVEDEVICE,
        ENUM_CONFIG_PROTECT_APP,
        ENUM_CONFIG_PROTECT_LINUX_PROCESS,
        ENUM_CONFIG_PROTECT_LINUX_DLL,
        ENUM_CONFIG_PROTECT_LINUX_THREAT,
        ENUM_CONFIG_PROTECT_LINUX_CPU,
        ENUM_CONFIG_PROTECT_LINUX_DRIVE,
    };
    return table;
}

const RealtimeClassInfo* RTProlPool::Class_Info(const QString& name) const {
    const auto found = m_classes.constFind(name);
    return found == m_classes.constEnd() ? nullptr : &found.value();
}

int RTProlPool::LoadXml(const QString& fileName) {
    // Cleared first, so a failed read leaves the pool empty instead of holding the previous file's
    // categories.
    m_classNames.clear();
    m_classes.clear();
    QDomDocument doc;
    if (!CKyUiResources::Read_Page_Description(fileName, doc)) {
        return -1;
    }
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("s"))) {
        const QString className = e.attribute(QStringLiteral("class"));
        const QString type = e.attribute(QStringLiteral("type"));
        if (className.isEmpty()) {
            KYLOG_ERROR << "realtime entry without class skipped, line " << e.lineNumber();
            continue;
        }
        if (type != QLatin1String("btn") && type != QLatin1String("text") &&
            type != QLatin1String("tip") && type != QLatin1String("url")) {
            KYLOG_ERROR << "realtime entry of unknown type skipped: " << ToAString(type)
                        << ", line " << e.lineNumber();
            continue;
        }
        RealtimeItem item;
        if (type == QLatin1String("btn") || type == QLatin1String("text")) {
            const QString name = e.attribute(QStringLiteral("id"));
            // A "btn" row always goes through the lookup, even without an id, since a switch needs
            // a setting. A "text" row is looked up only when it names one; otherwise it keeps
            // hasId false and the default configId.
            if (!name.isEmpty() || type == QLatin1String("btn")) {
                if (!SettingNames::Find_Allowed(name, Name_Table(), item.configId)) {
                    KYLOG_ERROR << "realtime entry with unknown id skipped: " << ToAString(name)
                                << ", line " << e.lineNumber();
                    continue;
                }
                item.hasId = true;
            }
        }
        // A class is registered only here, after every skip above, so m_classNames holds each
        // class once, in the order its first accepted entry appears.
        if (!m_classes.contains(className)) {
            m_classNames.append(className);
        }
        RealtimeClassInfo& info = m_classes[className];
        const QString text = e.text().trimmed();
        // Tips and links hold one value per category, so a later one of the same kind replaces the
        // earlier one, while rows are appended in file order.
        if (type == QLatin1String("tip")) {
            if (e.attribute(QStringLiteral("needData")) == QLatin1String("1")) {
                info.tipWithData = text;
            } else {
                info.tip = text;
            }
        } else if (type == QLatin1String("url")) {
            info.url = text;
            info.hasUrl = true;
        } else {
            item.title = e.attribute(QStringLiteral("title"));
            item.text = text;
            item.switchable = type == QLatin1String("btn");
            info.items.append(item);
        }
    }
    return 0;
}
