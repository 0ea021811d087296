// Placeholder substitutions applied to the raw text of every text file (string
// pool, side bar, tools, scan items, menu, page descriptions) before it is parsed,
// so that branded words are held in one place.
//
// The table is read once, on first use, from LOGO_FILE whatever the language:
//   <s src="@@PRODUCT_NAME@@">KyTray 终端安全</s>
// Entries without "src" are skipped. Placeholders are applied in file order; later
// ones see the result of earlier ones. A table that cannot be read is empty and
// texts pass unchanged.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class LoadLogoPool {
public:
    static constexpr const char* LOGO_FILE = ":/src_personal/base_ui_xml/Chinese/logo_text.xml";

    static LoadLogoPool* Instance();

    // Every occurrence of every placeholder replaced, case-sensitively.
    static QString ReplaceLogoText(const QString& text);

    int LoadXml(const QString& fileName);

private:
    LoadLogoPool();

    QMap<QString, QString> m_replacements;
    QStringList m_placeholders;  // in file order; a placeholder read twice stands twice
};
