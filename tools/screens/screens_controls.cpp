// The skinned controls, each in its states.
#include <QLabel>

#include "base_ui/controls/beautyprogressbar.h"
#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/iconbutton.h"
#include "base_ui/controls/lblbtnpair.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/controls/switchbutton.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/controls/traystylebutton.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/tools/menupool.h"
#include "base_ui/tools/uiresources.h"
#include "tools/screens/screenregistry.h"

namespace {

// Looks a string up by its numeric id in the loaded pools. Board captions such as "confirm 5002"
// quote the picture ids used below, so each part of the capture can be traced back to its entry.
QString Text(int id) {
    return CControlSetting::Get_Text(id);
}
// Returns the path of a picture strip by id. CCommonButton and CCustomizeGifLabel take it together
// with a frame count.
QString Pixmap(int id) {
    return CControlSetting::Get_Pixmap_Path(id);
}
// Colours are kept as text entries. Trimming drops the whitespace around a value such as "#1F2533"
// so QColor can parse it. An entry that does not parse gives an invalid QColor.
QColor Color(int id) {
    return QColor(Text(id).trimmed());
}

// Captions are white on the filled strips and dark on the light ones.
const QColor kDark(QStringLiteral("#1F2533"));

// Builds one button in one state. Hover and pressed go through KyScreens::Hover/Press, so the
// button reaches them from mouse events after it is shown. Every other state is set directly with
// setState. An invalid colour, the default, falls back to text entry 5024.
CCommonButton* Button(int pictureId, const QString& caption, int state,
                      const QColor& color = QColor(), int frames = 4) {
    auto* button = new CCommonButton(Pixmap(pictureId), frames);
    button->setText(caption);
    button->setTextColor(color.isValid() ? color : Color(5024));
    if (state == CCommonButton::STATE_HOVER) {
        KyScreens::Hover(button);
    } else if (state == CCommonButton::STATE_PRESSED) {
        KyScreens::Press(button);
    } else {
        button->setState(state);
    }
    return button;
}

// Makes five buttons, one per state, all with the same picture, caption, colour and frame count.
// AddRow puts them side by side, so one row shows a picture in all its states.
QList<QWidget*> States(int pictureId, const QString& caption, const QColor& color = QColor(),
                       int frames = 4) {
    QList<QWidget*> buttons;
    for (int state :
         {CCommonButton::STATE_NORMAL, CCommonButton::STATE_HOVER, CCommonButton::STATE_PRESSED,
          CCommonButton::STATE_DISABLED, CCommonButton::STATE_EMPHASISED}) {
        buttons.append(Button(pictureId, caption, state, color, frames));
    }
    return buttons;
}

// Controls made for a coloured band (the title bar), side by side on it.
QWidget* Band(const QColor& color, const QList<QWidget*>& widgets) {
    // The band places its children by hand rather than with a layout, so the sizes below come only
    // from the widgets' own sizes at the time of the call.
    auto* band = new QWidget;
    // Without WA_StyledBackground a plain QWidget does not paint the background rule of its style
    // sheet.
    band->setAttribute(Qt::WA_StyledBackground);
    // The object name scopes the rule to the band itself, so the background and radius do not
    // cascade onto the buttons placed on it.
    band->setObjectName(QStringLiteral("KyScreenBand"));
    band->setStyleSheet(
        QStringLiteral("QWidget#KyScreenBand{background:%1;border-radius:6px;}").arg(color.name()));
    // Each child sits 8 px after the previous one and 6 px from the top. For example, two widgets
    // 30 px wide and 20 px high go to x = 8 and x = 46, and the band ends at 84 by 32.
    int x = 8;
    int height = 0;
    for (QWidget* widget : widgets) {
        widget->setParent(band);
        widget->move(x, 6);
        x += widget->width() + 8;
        height = qMax(height, widget->height());
    }
    band->resize(x, height + 12);
    return band;
}

// Loads the side bar description of the language being rendered. Only the items whose system field
// CKyUiResources::Is_Platform_Item accepts are kept, so the screen shows the same filtered list
// the side bar would.
QList<SideBarItem> SideBarItems() {
    // The pool is local: the accepted items are appended by value before it goes out of scope.
    CKySideBarPool pool;
    pool.LoadXml(KyScreens::Xml_Language_Folder() + QStringLiteral("vemo_client_side_bar.xml"));
    QList<SideBarItem> items;
    for (const SideBarItem& item : pool.Items()) {
        if (CKyUiResources::Is_Platform_Item(QString::fromUtf8(item.system))) {
            items.append(item);
        }
    }
    return items;
}

}  // namespace

// Push buttons: normal, hover, pressed, disabled, emphasised; countdown; no picture.
KY_SCREEN(buttons, 250) {
    auto* board = new KyScreenBoard(QStringLiteral("CCommonButton"));
    board->AddRow(QStringLiteral("confirm 5002"), States(5002, Text(5004)));
    board->AddRow(QStringLiteral("cancel 5003"), States(5003, Text(5005)));
    board->AddRow(QStringLiteral("notice 5115"), States(5115, Text(5004), kDark));
    board->AddRow(QStringLiteral("notice 5114"), States(5114, Text(5005), kDark));
    board->AddRow(QStringLiteral("large 3070-3072"),
                  {Button(3070, Text(5004), 0), Button(3071, Text(5005), 0, kDark),
                   Button(3072, Text(5004), 0)});
    // The title bar buttons are made for a filled strip, so they sit on a blue Band instead of the
    // white board. Pictures 102 and 100 appear more than once, plain and hovered or pressed, for
    // comparison.
    board->AddRow(
        QStringLiteral("title bar"),
        {Band(QColor(QStringLiteral("#1F6FEB")),
              {Button(1044, QString(), 0), Button(103, QString(), 0),
               Button(102, QString(), CCommonButton::STATE_HOVER), Button(102, QString(), 0),
               Button(100, QString(), 0), Button(100, QString(), CCommonButton::STATE_HOVER),
               Button(100, QString(), CCommonButton::STATE_PRESSED)})});
    // Picture 1045 is cut into two frames instead of four. States still asks it for all five
    // states.
    board->AddRow(QStringLiteral("2 frames 1045"), States(1045, QString(), QColor(), 2));
    // The countdown suffix is fixed text; nothing counts down during the capture.
    auto* countdown = Button(5002, Text(5004) + QStringLiteral("(9s)"), 0);
    // An empty picture path shows a button with its text and no picture behind it.
    auto* placeholder = new CCommonButton(QString(), 4);
    placeholder->setText(Text(5004));
    auto* placeholderHover = new CCommonButton(QString(), 4);
    placeholderHover->setText(Text(5005));
    KyScreens::Hover(placeholderHover);
    // The close button takes its frame count from setting 5025 rather than the default of four.
    auto* close = new CCommonButton(Pixmap(5001), CControlSetting::Get_Number(5025));
    auto* closeHover = new CCommonButton(Pixmap(5001), CControlSetting::Get_Number(5025));
    KyScreens::Hover(closeHover);
    board->AddRow(QStringLiteral("other"),
                  {countdown, placeholder, placeholderHover, close, closeHover});
    return board;
}

// The switch on and off (and one frame half-way).
KY_SCREEN(switch, 400) {
    auto* board = new KyScreenBoard(QStringLiteral("CSwitchButton"), 420);
    const QString path = Pixmap(3060);
    // The three switches share one strip. The first keeps its initial state, the second is turned
    // off, and the third only has clicks disabled.
    auto* on = new CSwitchButton(path);
    auto* off = new CSwitchButton(path);
    off->setState(false);
    auto* disabled = new CSwitchButton(path);
    disabled->setClickEnabled(false);
    board->AddRow(QStringLiteral("on / off / locked"), {on, off, disabled});
    return board;
}

// The main window's side bar: a column of check buttons, one selected, one hovered.
KY_SCREEN(tabbar_vertical, 400) {
    auto* board = new KyScreenBoard(QStringLiteral("STabBar vertical"), 360);
    auto* bar = new STabBar;
    bar->setCheckable(true);
    bar->setSpacing(15);
    bar->setStartOffset(10);
    bar->setBackgroundColor(255, 255, 255);
    const QList<SideBarItem> items = SideBarItems();
    // Remembers the button with id 300 so it can be hovered after layout. If the platform filter
    // dropped that item, nothing is hovered.
    SChangeButtonIcon* hovered = nullptr;
    for (const SideBarItem& item : items) {
        // The id given here is the one setSelected matches, so setSelected(100) checks the item
        // whose id is 100.
        auto* button = new SChangeButtonIcon(item.id, QString::fromUtf8(item.text), bar);
        button->setObjectName(QString::fromUtf8(item.object));
        // The pixmap field holds two comma-separated paths. QStringList::value returns an empty
        // string for a missing second path instead of failing.
        const QStringList pictures = QString::fromUtf8(item.pixmap).split(QLatin1Char(','));
        button->Set_Pixmap_Paths(pictures.value(0), pictures.value(1));
        button->Set_Colors(Color(3220), Color(3221));
        button->resize(165, 48);
        bar->insert_data(button, nullptr);
        if (item.id == 300) {
            hovered = button;
        }
    }
    // The height uses the same numbers given to setStartOffset, setSpacing and resize: 10 px at
    // the start, 48 + 15 px per button, and 10 px at the end. With 5 items that is 10 + 5 * 63 +
    // 10 = 335.
    bar->resize(165, 10 + items.size() * (48 + 15) + 10);
    // The buttons are laid out only after the bar has its final size. The selection and the hover
    // come last, on buttons already in place.
    bar->updateLayout();
    bar->setSelected(100);
    if (hovered != nullptr) {
        KyScreens::Hover(hovered);
    }
    board->AddRow(QStringLiteral("side bar"), {bar});
    return board;
}

// Category tabs: a row, text only, aligned left and aligned to the end.
KY_SCREEN(tabbar_horizontal, 400) {
    auto* board = new KyScreenBoard(QStringLiteral("STabBar horizontal"), 720);
    // The same bar is built twice, differing only in setAlignEnd: 0 gives the first row and 1
    // gives the row aligned to the end.
    for (int alignEnd = 0; alignEnd < 2; ++alignEnd) {
        auto* bar = new STabBar;
        bar->setHorizontal(true);
        bar->setAlignEnd(alignEnd == 1);
        bar->setCheckable(true);
        bar->setTransparent(true);
        bar->setSpacing(8);
        // Ids 4001 to 4004 serve as both button ids and text ids, so each tab shows the string
        // with its own id.
        for (int id = 4001; id <= 4004; ++id) {
            auto* button = new SChangeButtonIcon(id, Text(id), bar);
            button->Set_Style(SChangeButtonIcon::STYLE_UNDERLINE);
            button->Set_Colors(Color(3220), Color(3221));
            button->resize(120, 40);
            bar->insert_data(button, nullptr);
        }
        // Four 120 px tabs with 8 px between them need 4 * 120 + 3 * 8 = 504 px. The 540 px bar
        // leaves 36 px spare, which is where the two alignments differ.
        bar->resize(540, 40);
        bar->updateLayout();
        bar->setSelected(4002);
        // Only the first bar gets a hovered tab. The second shows alignment alone.
        if (alignEnd == 0) {
            KyScreens::Hover(bar->button(4003));
        }
        board->AddRow(alignEnd ? QStringLiteral("aligned to the end") : QStringLiteral("row"),
                      {bar});
    }
    return board;
}

// Tool cards, tray rows, the label-button pair, the progress bar, frame strips, labels.
KY_SCREEN(controls, 700) {
    auto* board = new KyScreenBoard(QStringLiteral("Controls"), 860);

    // The tray rows below read the items of type "tray" from MenuPool, so it is loaded first. The
    // tool cards come from CKySafeToolsPool instead.
    MenuPool::LoadXml(KyScreens::Xml_Language_Folder() + QStringLiteral("menu.xml"));
    QList<QWidget*> tools;
    for (int id : {100213, 100101, 100214}) {
        ToolItem item;
        // GetItem fills item for the given id. The picture field is then split the same way as in
        // the side bar: two comma-separated paths.
        CKySafeToolsPool::Get()->GetItem(id, item);
        const QStringList pictures = QString::fromUtf8(item.imgPath).split(QLatin1Char(','));
        auto* button =
            new CIconButton(pictures.value(0), pictures.value(1), QString::fromUtf8(item.showText),
                            Color(110), Color(109), Color(108), Color(107));
        if (id == 100101) {
            KyScreens::Hover(button);
        }
        tools.append(button);
    }
    board->AddRow(QStringLiteral("CIconButton"), tools, 10);

    auto* tray = new QWidget;
    tray->setStyleSheet(QStringLiteral("background:#ffffff;"));
    // y is the top of the next 30 px row. The row starting at y == 30, the second one, is the one
    // hovered.
    int y = 0;
    const QList<MenuItem> trayItems = MenuPool::GetItemsByType(QStringLiteral("tray"));
    for (const MenuItem& item : trayItems) {
        auto* row = new CTrayStyleButton(
            QStringLiteral(":/src_personal/png/icons/tray_pix/pix_tray_%1.png").arg(item.img),
            item.text, tray);
        row->setTextColor(QColor(QStringLiteral("#615a83")));
        row->setGeometry(0, y, 152, 30);
        if (y == 30) {
            KyScreens::Hover(row);
        }
        y += 30;
    }
    // qMax keeps the panel 30 px high when there are no tray items, so the row is still visible on
    // the board.
    tray->resize(152, qMax(30, y));
    board->AddRow(QStringLiteral("CTrayStyleButton"), {tray});

    // The first pair gets a non-empty identifier. The second gets an empty one and a disabled
    // button, so both states sit in one row.
    auto* pair =
        new CLblBtnPair(QStringLiteral("1c0e4b52-8f5e-4d1b-9a53-2f4c1f0e7a11"), Text(2028));
    // adjustSize gives each pair its size hint before the board places it.
    pair->adjustSize();
    auto* pairBusy = new CLblBtnPair(QString(), Text(2027));
    pairBusy->setButtonEnabled(false);
    pairBusy->adjustSize();
    board->AddRow(QStringLiteral("CLblBtnPair"), {pair, pairBusy}, 30);

    auto* progress = new CBeautyProgressBar;
    progress->resize(420, 8);
    // The label beside the bar is a separate QLabel holding the same number. The bar does not draw
    // it.
    progress->setValue(62);
    progress->Start_Animation();
    auto* progressLabel = new QLabel(QStringLiteral("62%"));
    progressLabel->adjustSize();
    board->AddRow(QStringLiteral("CBeautyProgressBar"), {progress, progressLabel});

    // Each gif label takes a picture strip and a frame count from settings. Only connected and
    // offline get Set_Frame, with frames from settings 1857 and 1858.
    auto* checking = new CCustomizeGifLabel(Pixmap(163), CControlSetting::Get_Number(1855));
    auto* connected = new CCustomizeGifLabel(Pixmap(164), CControlSetting::Get_Number(1859));
    connected->Set_Frame(CControlSetting::Get_Number(1857));
    auto* offline = new CCustomizeGifLabel(Pixmap(165), CControlSetting::Get_Number(1859));
    offline->Set_Frame(CControlSetting::Get_Number(1858));
    auto* scanning = new CCustomizeGifLabel(Pixmap(3050), CControlSetting::Get_Number(1866));
    board->AddRow(QStringLiteral("CCustomizeGifLabel"), {checking, connected, offline, scanning});

    // The elided label gets a fixed 260 px width, so a longer title is cut in the middle. The
    // plain label is sized to its text instead.
    auto* elided = new CSkinLabel;
    // These object names select rules in the style sheet of the chosen language.
    elided->setObjectName(QStringLiteral("PageTitleLabel"));
    elided->setElideMode(Qt::ElideMiddle);
    elided->resize(260, 24);
    elided->setText(Text(4005));
    auto* plain = new CSkinLabel(Text(1102));
    plain->setObjectName(QStringLiteral("NetStatusText"));
    plain->adjustSize();
    board->AddRow(QStringLiteral("CSkinLabel"), {elided, plain}, 30);
    return board;
}
