/*
 * Builds the privacy page lazily: Init_Page creates a full-size menu, a hidden back button and a
 * hidden title, then loads tool widgets from the monitor library into m_tools, keyed by tool id.
 * onToolButtonClicked switches between the menu and a tool, with id 0 meaning the menu.
 * m_shownTool records which tool is shown, so that a return to the menu can hide it.
 */
#include "client/widgets/privacycontrol/privacycontrolwidget.h"

#include <QLabel>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/privacycontrol/privacymenu.h"
#include "client/widgets/safetools/toolswidget.h"
#include "foundation/library.h"
#include "foundation/log.h"
#include "sdk/antivirus_monitor.h"

using CommonUtils::ToAString;

namespace {

constexpr int kPixBack = 1045;
constexpr int kBackFrames = 2;
constexpr int kTextToolTitle = 1540;

}  // namespace

const char* const PrivacyControlWidget::TOOL_LIST = "100216";
const char* const PrivacyControlWidget::BACK_NAME = "PrivacyBackButton";
const char* const PrivacyControlWidget::TITLE_NAME = "PrivacyToolTitleLabel";

PrivacyControlWidget::PrivacyControlWidget(SystemHooks* hooks, const QString& monitorLibrary,
                                           const QString& languageFolder, QWidget* parent)
    : QWidget(parent),
      m_hooks(hooks),
      m_libraryPath(monitorLibrary),
      m_languageFolder(languageFolder) {
    setObjectName(QStringLiteral("PrivacyPage"));
    resize(PAGE_WIDTH, PAGE_HEIGHT);
}

// Members are destroyed before the QWidget base class, so tools left to the base destructor would
// outlive m_library; deleting them here keeps the tools going before the library.
PrivacyControlWidget::~PrivacyControlWidget() {
    // The library's widgets (and the monitor's worker with them) go before the library.
    for (QWidget* tool : m_tools) {
        delete tool;
    }
    m_tools.clear();
    m_library.reset();
}

void PrivacyControlWidget::Init_Page() {
    // Repeated calls stop here, so everything below is created only once.
    if (m_initialised) {
        return;
    }
    m_initialised = true;
    m_menu = new PrivacyMenu(QLatin1String(TOOL_LIST), this);
    m_menu->setGeometry(0, 0, width(), height());
    connect(m_menu, &PrivacyMenu::sigToolButtonClicked, this,
            &PrivacyControlWidget::onToolButtonClicked);
    m_menu->show();

    m_backButton = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixBack), kBackFrames, this);
    m_backButton->setObjectName(QLatin1String(BACK_NAME));
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->move(CControlSetting::Get_Pixmap_Pos(kPixBack));
    m_backButton->hide();
    connect(m_backButton, &CCommonButton::clicked, this, &PrivacyControlWidget::onShowMenu);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    CControlSetting::Set_Label_Text(m_titleLabel, kTextToolTitle, 3);
    m_titleLabel->hide();
    // The menu is built from TOOL_LIST alone, so a tool that fails to load below still has its
    // button in the grid.
    initTools();
}

void PrivacyControlWidget::initTools() {
    // With "100216" the split gives one part, equal to TOOL_MONITOR, so exactly one load is tried;
    // a part that does not parse becomes 0 and is skipped.
    for (const QString& part : QString::fromLatin1(TOOL_LIST).split(QLatin1Char(','))) {
        if (part.trimmed().toInt() != TOOL_MONITOR) {
            continue;
        }
        IAntivirusMonitorWidget* tool = getAntivirusMonitorSdk();
        if (tool == nullptr) {
            KYLOG_ERROR << "get antivirus monitor point fail.";
            // No entry is inserted, so a later click on this tool reports it as not available.
            continue;
        }
        m_tools.insert(TOOL_MONITOR, tool);
    }
}

IAntivirusMonitorWidget* PrivacyControlWidget::getAntivirusMonitorSdk() {
    // The library stays in this local owner, which is destroyed on every early return, until a
    // tool has been created.
    auto library = std::make_unique<KY::Library>(ToAString(m_libraryPath).c_str());
    if (!library->Load()) {
        KYLOG_ERROR << "Load_Sdk fail"
                    << " " << library->GetSystemErrorText();
        return nullptr;
    }
    auto create = reinterpret_cast<PFN_AntivirusMonitor_GetInterface>(
        library->Resolve(ANTIVIRUS_MONITOR_EXPORT));
    if (create == nullptr) {
        KYLOG_ERROR << "load interface fail";
        return nullptr;
    }
    IAntivirusMonitorWidget* tool = create();
    if (tool == nullptr) {
        return nullptr;
    }
    m_library = std::move(library);
    // The language folder is set as a property of this page before the tool is parented to the
    // page and initialised.
    setProperty(ANTIVIRUS_MONITOR_LANGUAGE_PROPERTY, m_languageFolder);
    tool->Set_Parent_Widget(this);
    tool->Init_Monitor();
    tool->hide();
    return tool;
}

void PrivacyControlWidget::onToolButtonClicked(int id) {
    // No tool is stored under 0, and m_shownTool is 0 while the menu shows, so the lookup gives
    // null when nothing needs hiding.
    if (id == 0) {
        QWidget* shown = m_tools.value(m_shownTool, nullptr);
        if (shown != nullptr) {
            shown->hide();
        }
        if (m_menu != nullptr) {
            m_menu->show();
        }
        if (m_backButton != nullptr) {
            m_backButton->hide();
            m_titleLabel->hide();
        }
        m_shownTool = 0;
        return;
    }
    // m_tools is filled only by Init_Page, so finding a tool means the menu, back button and title
    // already exist.
    QWidget* tool = m_tools.value(id, nullptr);
    if (tool == nullptr) {
        // The button is there, its tool is not (its library is missing).
        ToolsWidget::Show_Not_Available(m_hooks, this);
        return;
    }
    tool->show();
    // The back button is raised after the tool so that it stays clickable on top of it.
    tool->raise();
    m_menu->hide();
    m_backButton->show();
    m_backButton->raise();
    m_titleLabel->show();
    m_shownTool = id;
}

void PrivacyControlWidget::onShowMenu() {
    onToolButtonClicked(0);
}
