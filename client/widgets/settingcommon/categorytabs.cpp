/*
 * Helpers that build the category tab bar. Create_Bar sets up the STabBar, Add_Tab sizes each
 * underlined tab to its bold caption and lays the bar out again, and Tabs_Width measures how far
 * the shown tabs reach.
 */
#include "client/widgets/settingcommon/categorytabs.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/tools/controlsetting.h"

namespace {

constexpr int kTextAccent = 3220;
constexpr int kTextNormal = 3221;
constexpr int kFontPixels = 14;
constexpr int kPadding = 32;
constexpr int kMinWidth = 72;
constexpr int kSpacing = 4;

}  // namespace

namespace CategoryTabs {

STabBar* Create_Bar(QWidget* parent) {
    auto* bar = new STabBar(parent);
    bar->setHorizontal(true);
    bar->setCheckable(true);
    bar->setTransparent(true);
    bar->setSpacing(kSpacing);
    return bar;
}

SChangeButtonIcon* Add_Tab(STabBar* bar, int id, const QString& caption, QWidget* page) {
    auto* button = new SChangeButtonIcon(static_cast<size_t>(id), caption, bar);
    button->Set_Style(SChangeButtonIcon::STYLE_UNDERLINE);
    button->Set_Font_Pixel_Size(kFontPixels);
    button->Set_Colors(QColor(CControlSetting::Get_Text(kTextAccent).trimmed()),
                       QColor(CControlSetting::Get_Text(kTextNormal).trimmed()));
    button->setCursor(Qt::PointingHandCursor);
    // Measured bold: the tab shown is drawn so.
    QFont font = button->font();
    font.setPixelSize(kFontPixels);
    font.setBold(true);
    // A caption 30 pixels wide in bold gives 62, which the minimum raises to 72; a caption 100
    // pixels wide gives 132.
    const int width = QFontMetrics(font).horizontalAdvance(caption) + kPadding;
    button->resize(qMax(kMinWidth, width), BAR_HEIGHT);
    bar->insert_data(button, page);
    bar->updateLayout();
    return button;
}

int Tabs_Width(const STabBar* bar) {
    int right = 0;
    for (const QObject* child : bar->children()) {
        if (const auto* button = qobject_cast<const SChangeButtonIcon*>(child)) {
            if (button->Is_Shown_In_Bar()) {
                // QRect::right is the last pixel column, so one is added to get the edge. Tabs
                // hidden from the bar do not count, and a bar with no shown tab gives 0.
                right = qMax(right, button->geometry().right() + 1);
            }
        }
    }
    return right;
}

}  // namespace CategoryTabs
