// The real-time protection page's description, "linux_realtimepro.xml" of the
// language folder: one "s" element per row, tip or link, grouped into categories by
// "class" (categories keep the order in which they first appear).
//
//   <s class="File protection" type="btn" id="ENUM_CONFIG_PROTECT_LINUX_DOWNLOAD"
//      title="Download protection">Scans files as they arrive in Downloads.</s>
//   <s class="File protection" type="tip">Files are checked after they are written.</s>
//
// The file is read whole or not at all. An entry that cannot be used (no class, a
// type or an identifier this page does not know) is skipped with an ERROR line: it
// never becomes identifier 0, and a name outside the page's list is never looked up.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "client/config_interface/config_define.h"

// One row.
struct RealtimeItem {
    QString title;
    QString text;  // the row's description
    // The switch's setting ("btn"); a "text" row may name one too, or none.
    __ENUM_CONFIG_INFO_INT__ configId = ENUM_CONFIG_SCAN_PAGE_SHOW;
    bool hasId = false;
    bool switchable = false;  // "btn": a switch; "text": a row without one
};

// One category (one tab).
struct RealtimeClassInfo {
    QList<RealtimeItem> items;
    QString tip;
    QString tipWithData;  // a tip marked needData="1"
    QString url;
    bool hasUrl = false;
};

class RTProlPool {
public:
    // 0, or -1 when the file cannot be read whole (logged); the pool is empty then.
    int LoadXml(const QString& fileName);

    const QStringList& Class_Names() const { return m_classNames; }
    // Null for a name the file does not have.
    const RealtimeClassInfo* Class_Info(const QString& name) const;

    // The identifiers a row may name: the real-time monitors' switches.
    static const QList<__ENUM_CONFIG_INFO_INT__>& Name_Table();

private:
    QStringList m_classNames;
    QMap<QString, RealtimeClassInfo> m_classes;
};
