/*
 * Parses the page description into categories of SystemSettingItem. Each "s" element is checked in
 * turn: the required attributes, a known type, an identifier from Name_Table (or the authorisation
 * name on a text entry), a schedule identifier for schedule entries, and well-formed numbers. An
 * element is skipped with an ERROR line at the first check it fails. Each surviving entry is
 * appended to its class's list, and a class name is recorded the first time it is seen.
 */
#include "client/widgets/systemsetting/systemsetpool.h"

#include <QDomDocument>
#include <QDomElement>

#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "foundation/log.h"

using CommonUtils::ToAString;

namespace {

// Maps the spelling of the "type" attribute to a SystemSettingItem::Kind.
struct KindName {
    const char* name;
    int kind;
};
constexpr KindName kKinds[] = {
    {"check", SystemSettingItem::KIND_CHECK},
    {"radio_horizontal", SystemSettingItem::KIND_RADIO_HORIZONTAL},
    {"radio_vertical", SystemSettingItem::KIND_RADIO_VERTICAL},
    {"server", SystemSettingItem::KIND_SERVER},
    {"input", SystemSettingItem::KIND_INPUT},
    {"text", SystemSettingItem::KIND_TEXT},
    {"schedule", SystemSettingItem::KIND_SCHEDULE},
};

// An optional decimal attribute: false when present and not a decimal integer.
bool Read_Number(const QDomElement& e, const char* name, int& value) {
    // Surrounding blanks are dropped, so " 12 " reads as 12. An attribute of only blanks counts as
    // absent and leaves value at its default.
    const QString text = e.attribute(QLatin1String(name)).trimmed();
    if (text.isEmpty()) {
        return true;
    }
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // value is changed only on success; on failure the caller skips the whole entry.
    if (ok) {
        value = number;
    }
    return ok;
}

}  // namespace

QStringList SystemSettingItem::Options() const {
    // For example, "Quick | Full|Custom" gives three captions, Quick, Full and Custom, whose
    // indexes 0, 1 and 2 are the values written. An empty text gives a single empty caption.
    QStringList options = text.split(QLatin1Char('|'));
    for (QString& option : options) {
        option = option.trimmed();
    }
    return options;
}

const QList<__ENUM_CONFIG_INFO_INT__>& SystemSetPool::Name_Table() {
    // Built once, on the first call. LoadXml passes it to SettingNames::Find_Allowed to resolve an
    // entry's id.
    static const QList<__ENUM_CONFIG_INFO_INT__> table = {
        ENUM_CONFIG_BASIC_AUTO_RUN,
        ENUM_CONFIG_BASIC_AUTO_UPDATE,
        ENUM_CONFIG_BASIC_CONTEXT_MENU,
        ENUM_CONFIG_BASIC_AUTOSAFEDOC_ENABLE,
        ENUM_CONFIG_DEFEND_SELF_PROTECT,
        ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE,
        ENUM_CONFIG_SCAN_FILE_TYPE,
        ENUM_CONFIG_MALWARE_DEAL_TYPE,
        ENUM_CONFIG_SCAN_PACKAGE,
        ENUM_CONFIG_SCAN_SKIP_PACKAGE,
        ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE,
        ENUM_CONFIG_SCAN_UPLOAD_EXEC,
        ENUM_CONFIG_SCAN_PUBLIC_CLOUD,
        ENUM_CONFIG_MALWARE_DEAL_QUAR,
        ENUM_CONFIG_SCAN_OFFICE_STRICT,
        ENUM_CONFIG_SCAN_OFFICE_PACKAGE,
        ENUM_CONFIG_SCAN_PRIVATE_CLOUD,
        ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT,
        ENUM_CONFIG_DEFEND_FILE_POSSITION,
        ENUM_CONFIG_OTHER_SETTING_USCSCANSHOW,
        ENUM_CONFIG_MEDIUM_SETTING_DEVICE_QUICK_SCAN,
        ENUM_CONFIG_MEDIUM_USB_RUN,
        ENUM_CONFIG_MEDIUM_RUN,
        ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE,
        ENUM_CONFIG_BASIC_REMOVE_PATCH,
        ENUM_CONFIG_MEDIUM_SETTING_RESTORE_POSITION,
        ENUM_CONFIG_REPORT_EMERGENCY,
        ENUM_CONFIG_DEFEND_INFO_ISOLATION_STATE,
        ENUM_CONFIG_BASIC_UPDATE_TYPE,
        // The server entry: whether the management server's address is shown.
        ENUM_CONFIG_BASIC_SERVICE_IP_SHOW,
        // The Schedule tab's rows.
        ENUM_CONFIG_SCHEDULE_SCAN_KIND,
        ENUM_CONFIG_SCHEDULE_UPDATE_HOURS,
    };
    return table;
}

int SystemSetPool::LoadXml(const QString& fileName) {
    // Both members are cleared first, so a failed or repeated load never keeps entries from an
    // earlier file.
    m_classNames.clear();
    m_items.clear();
    QDomDocument doc;
    if (!CKyUiResources::Read_Page_Description(fileName, doc)) {
        return -1;
    }
    // Only the root's direct children named "s" are visited; other elements are ignored.
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("s")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("s"))) {
        const int line = e.lineNumber();
        bool complete = true;
        // Only presence is checked: an attribute with an empty value still counts.
        for (const char* required : {"class", "title", "type", "id"}) {
            complete = complete && e.hasAttribute(QLatin1String(required));
        }
        if (!complete) {
            KYLOG_ERROR << "setting entry without class, title, type or id skipped, line " << line;
            continue;
        }
        SystemSettingItem item;
        const QString type = e.attribute(QStringLiteral("type"));
        int kind = -1;
        // Kinds are compared case-sensitively; kind stays -1 when none matches.
        for (const KindName& known : kKinds) {
            if (type == QLatin1String(known.name)) {
                kind = known.kind;
            }
        }
        if (kind < 0) {
            KYLOG_ERROR << "setting entry of unknown type skipped: " << ToAString(type) << ", line "
                        << line;
            continue;
        }
        item.kind = kind;
        const QString name = e.attribute(QStringLiteral("id"));
        // The authorisation row has no integer identifier and bypasses the table. Only an entry of
        // the text kind takes this path.
        if (name == QLatin1String(AUTHORIZATION_NAME) && kind == SystemSettingItem::KIND_TEXT) {
            item.authorization = true;
        } else if (!SettingNames::Find_Allowed(name, Name_Table(), item.configId)) {
            KYLOG_ERROR << "setting entry with unknown id skipped: " << ToAString(name) << ", line "
                        << line;
            continue;
        }
        // Only these two identifiers may have the schedule type.
        if (kind == SystemSettingItem::KIND_SCHEDULE &&
            item.configId != ENUM_CONFIG_SCHEDULE_SCAN_KIND &&
            item.configId != ENUM_CONFIG_SCHEDULE_UPDATE_HOURS) {
            KYLOG_ERROR << "schedule entry of another setting skipped: " << ToAString(name)
                        << ", line " << line;
            continue;
        }
        // Evaluation stops at the first malformed attribute. Fields already read are discarded
        // with the item.
        if (!Read_Number(e, "select", item.select) || !Read_Number(e, "unSelect", item.unSelect) ||
            !Read_Number(e, "downline", item.downline) || !Read_Number(e, "upline", item.upline) ||
            !Read_Number(e, "enable", item.enable)) {
            KYLOG_ERROR << "setting entry with a malformed number skipped, line " << line;
            continue;
        }
        item.title = e.attribute(QStringLiteral("title"));
        // The element's text becomes the description or, for a radio group, the "|"-separated
        // options.
        item.text = e.text().trimmed();
        const QString className = e.attribute(QStringLiteral("class"));
        // The QMap orders its keys by name, so m_classNames is what keeps the order in which
        // categories first appear.
        if (!m_items.contains(className)) {
            m_classNames.append(className);
        }
        m_items[className].append(item);
    }
    // This is success even when every entry was skipped; the pool is then empty.
    return 0;
}
