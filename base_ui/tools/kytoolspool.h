// Tool buttons: the security tools and privacy pages ("vemo_client_safe_tools.xml")
// and the scan items of the scan page ("vemo_client_scan_item-linux.xml"), both in
// the language folder, both read into a process-wide single instance.
//
//   <item id="100213" FileName="KyUsbScan" imgPath="NORMAL.svg,HOVER.svg" showText="Removable media
//   scan"/>
// Safe tools: FileName is the program started from the program's directory (for
// 100222 a folder opened in the file manager), imgPath the normal and hover
// pictures separated by ",", showText the caption.
// Scan items: FileName is the item's key as the scan adapter names it, imgPath its
// picture, showText the name shown in the strip.
// Items are stored under their id written in decimal; an item without "id" under
// "-1"; an id read twice keeps the later item. The text goes through the logo
// substitution before parsing.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

struct ToolItem {
    int id = -1;
    QByteArray FileName;  // UTF-8
    QByteArray imgPath;   // UTF-8
    QByteArray showText;  // UTF-8
};

class CKyToolsPool {
public:
    virtual ~CKyToolsPool() = default;

    // 0 or -1; items read before a syntax error are kept.
    int LoadXml(const QString& fileName);

    // false (and `out` at its defaults) for an unknown id.
    bool GetItem(const QString& id, ToolItem& out) const;
    bool GetItem(int id, ToolItem& out) const { return GetItem(QString::number(id), out); }

    // Every item, keyed by its id in decimal.
    const QMap<QString, ToolItem>& Items() const { return m_items; }

    // Forgets every item (tests and the fuzz harness start each case empty).
    void Clear() { m_items.clear(); }

protected:
    explicit CKyToolsPool(const char* columnText) : m_columnText(columnText) {}

private:
    const char* m_columnText;  // the two pools word their parse error differently
    QMap<QString, ToolItem> m_items;
};

class CKySafeToolsPool : public CKyToolsPool {
public:
    static CKySafeToolsPool* Get();

private:
    CKySafeToolsPool() : CKyToolsPool(" and column : ") {}
};

class CKyScanItemPool : public CKyToolsPool {
public:
    static CKyScanItemPool* Get();

    // The item whose FileName is `key` (the name the scan adapter reports); false
    // when no item has it.
    bool GetItemByKey(const QString& key, ToolItem& out) const;

private:
    CKyScanItemPool() : CKyToolsPool(" and column :") {}
};
