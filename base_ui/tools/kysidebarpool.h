// The pages of the main window's side bar, in file order ("vemo_client_side_bar.xml"
// in the language folder).
//
//   <s id="100" object="SideBarBtnVirus" pixmap="NORMAL.svg,SELECTED.svg" system="linux">Virus
//   scan</s>
// id: the page (100 virus, 200 real-time protection, 300 security tools, 400 settings,
// 500 privacy); object: the button's style object; pixmap: the button's pictures,
// normal then selected, separated by ","; system: the platforms that show the page
// (only items whose system contains CKyUiResources::PLATFORM_TAG get a page); text:
// the caption. The text goes through the logo substitution before parsing.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

struct SideBarItem {
    int id = 0;
    QByteArray object;  // UTF-8
    QByteArray pixmap;  // UTF-8
    QByteArray system;  // UTF-8
    QByteArray text;    // UTF-8
};

class CKySideBarPool {
public:
    // 0 or -1; items read before a syntax error are kept. Items are appended.
    int LoadXml(const QString& fileName);

    const std::vector<SideBarItem>& Items() const { return m_items; }

private:
    std::vector<SideBarItem> m_items;
};
