/*
 * Builds the menu as a title label with a ToolsWidget grid of the given ids below it. The grid's
 * clicks are forwarded unchanged as this menu's own signal.
 */
#include "client/widgets/privacycontrol/privacymenu.h"

#include <QLabel>

#include "base_ui/tools/controlsetting.h"
#include "client/widgets/safetools/toolswidget.h"

namespace {

constexpr int kTextTitle = 1541;
constexpr int kTextColor = 110;
constexpr int kTextHoverColor = 109;
constexpr int kTextBackground = 108;
constexpr int kTextHoverBackground = 107;

constexpr int kGridX = 15;
constexpr int kGridGap = 24;

}  // namespace

PrivacyMenu::PrivacyMenu(const QString& idList, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PrivacyMenu"));
    // Without a parent the menu keeps its default size; the page sets its geometry anyway.
    if (parent != nullptr) {
        resize(parent->size());
    }
    auto* title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    CControlSetting::Set_Label_Text(title, kTextTitle, 3);

    m_tools = new ToolsWidget(CControlSetting::Get_Text(kTextColor),
                              CControlSetting::Get_Text(kTextHoverColor),
                              CControlSetting::Get_Text(kTextBackground),
                              CControlSetting::Get_Text(kTextHoverBackground), this);
    m_tools->initShow(idList);
    // The grid starts 15 pixels from the left edge and 24 pixels below the title's bottom edge.
    m_tools->move(kGridX, title->geometry().bottom() + kGridGap);
    connect(m_tools, &ToolsWidget::sigToolButtonClicked, this, &PrivacyMenu::sigToolButtonClicked);
}

PrivacyMenu::~PrivacyMenu() = default;
