// The string pool: every visible text, style object name, fixed widget position
// and numeric UI setting, keyed by a numeric id.
//
// Files are loaded with CKyStringPool::LoadXml (start-up loads the base texts, then
// the client texts and the menu texts); all files share one id space and a later
// entry replaces an earlier one with the same id wholly. Lookups never fail loudly:
// readers of CControlSetting give empty texts, 0 or (-1, -1) for missing ids.
//
// File format: one root element (any name) whose direct "s" children are entries:
//   <s id="106" object="PageTitleLabel" location-x="30" location-y="23">Security tools</s>
// "id" absent -> 0; "location-x"/"location-y" absent or empty -> -1, not a number -> 0.
// The file text goes through LoadLogoPool::ReplaceLogoText before it is parsed.
//
// GUI thread only; no lock.
#pragma once

#include <QByteArray>
#include <QString>

struct StringPoolItem {
    QByteArray text;    // UTF-8
    QByteArray object;  // UTF-8
    int locationX = -1;
    int locationY = -1;
};

class CKyStringPool {
public:
    // 0 on success; -1 when the file is missing, unreadable, unparsable or empty of
    // a document. After a syntax error the entries before it stay loaded.
    static int LoadXml(const QString& fileName);

    // Resets `out`, then copies the entry with that id into it. -1 only when the pool
    // holds no entries at all; an unknown id gives 0 and `out` at its defaults.
    static int GetItem(int id, StringPoolItem& out);

    // Forgets every entry (tests and the fuzz harness start each case empty).
    static void Clear();
};
