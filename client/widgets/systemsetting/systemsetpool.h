// The system settings page's description, "linux_systemsetting.xml" of the language
// folder: one "s" element per control, grouped into categories (tabs) by "class",
// categories in the order in which they first appear.
//
//   <s class="Scanning" type="check" id="ENUM_CONFIG_SCAN_PACKAGE" title="Scan inside
//      archives" downline="5" upline="50">Look into zip, tar and other archives.</s>
//
// Attributes: "class", "title", "type" and "id" are required; "select" (written when a
// check box is checked, default 1), "unSelect" (default 0), "downline", "upline" (the
// range of a number) and "enable" are decimal integers. A radio group's options are
// its text, separated by "|"; an option's index is the value it writes.
//
// The file is read whole or not at all. An entry that cannot be used (an attribute
// missing or malformed, a type or an identifier this page does not know) is skipped
// with an ERROR line; it never becomes identifier 0, and a name outside the page's
// list is never looked up.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "client/config_interface/config_define.h"

struct SystemSettingItem {
    enum Kind {
        KIND_CHECK = 0,
        KIND_RADIO_HORIZONTAL = 1,
        KIND_RADIO_VERTICAL = 2,
        KIND_SERVER = 3,
        KIND_INPUT = 4,
        KIND_TEXT = 5,
        // The Schedule tab: a scan row (ENUM_CONFIG_SCHEDULE_SCAN_KIND) or an update
        // row (ENUM_CONFIG_SCHEDULE_UPDATE_HOURS), see schedulerows.h.
        KIND_SCHEDULE = 6,
    };
    int kind = KIND_CHECK;
    QString title;
    QString text;
    __ENUM_CONFIG_INFO_INT__ configId = ENUM_CONFIG_SCAN_PAGE_SHOW;
    // The entry names ENUM_CONFIG_MEDIUM_AUTHORIZATION (the file authorisation row);
    // configId is then unused.
    bool authorization = false;
    int select = 1;
    int unSelect = 0;
    int upline = 0;
    int downline = 0;
    int enable = 1;

    // A radio group's option captions.
    QStringList Options() const;
};

class SystemSetPool {
public:
    // 0, or -1 when the file cannot be read whole (logged); the pool is empty then.
    int LoadXml(const QString& fileName);

    const QStringList& Class_Names() const { return m_classNames; }
    QList<SystemSettingItem> Items(const QString& className) const {
        return m_items.value(className);
    }

    // The integer identifiers an entry may name.
    static const QList<__ENUM_CONFIG_INFO_INT__>& Name_Table();
    static constexpr const char* AUTHORIZATION_NAME = "ENUM_CONFIG_MEDIUM_AUTHORIZATION";

private:
    QStringList m_classNames;
    QMap<QString, QList<SystemSettingItem>> m_items;
};
