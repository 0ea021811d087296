// Items of the main window's title menu (type "menu") and of the tray panel
// (type "tray"), read from "menu.xml" in the language folder. The same file is
// also loaded into the string pool, so an item may carry an "id" as well.
//
//   <s id="2101" img="set" type="menu" sys="linux">Settings</s>
// img: the item's key, which names its action and its icon file
// (entry 1835 + "png/icons/menu_pix/pix_menu_" + img + ".png", or ".../tray_pix/pix_tray_...");
// sys: the platforms that show it ("win" when absent); text: the caption.
// The text goes through the logo substitution before parsing. Each load replaces
// the items.
#pragma once

#include <QList>
#include <QString>

struct MenuItem {
    QString img;
    QString text;
    QString sys = QStringLiteral("win");
    QString type;
};

class MenuPool {
public:
    // Reads "menu.xml" from the language folder of the UI description files.
    static bool LoadXml();
    static bool LoadXml(const QString& fileName);

    // The first item with that caption; false when none has it.
    static bool GetItemByText(const QString& text, MenuItem& out);

    // Items of one type ("menu" or "tray") in file order, whatever their platform.
    static QList<MenuItem> GetItemsByType(const QString& type);

    static const QList<MenuItem>& Items();

    // Forgets every item (tests and the fuzz harness start each case empty).
    static void Clear();
};
