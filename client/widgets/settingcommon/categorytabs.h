// The row of category tabs at the top of the settings and protection pages: an
// STabBar of underlined tabs, each as wide as its caption needs.
#pragma once

#include <QString>

class QWidget;
class SChangeButtonIcon;
class STabBar;

namespace CategoryTabs {

constexpr int BAR_HEIGHT = 40;

// A horizontal bar, transparent, whose tabs check themselves when clicked.
STabBar* Create_Bar(QWidget* parent);
// Appends a tab with this id showing `page`; the bar is laid out again.
SChangeButtonIcon* Add_Tab(STabBar* bar, int id, const QString& caption, QWidget* page);
// The width the bar's tabs take, for placing what stands beside it.
int Tabs_Width(const STabBar* bar);

}  // namespace CategoryTabs
