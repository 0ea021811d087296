/*
 * Builds the security tools page as one section widget holding a title label and a ToolsWidget
 * grid. Reload_Safe_Tools deletes that section, which takes its children along, and builds it
 * again. The grid's click signal reaches onSafekDocSecurityLoading before the grid starts the
 * tool, so the document-protection run setting is written first.
 */
#include "client/widgets/safetools/safetoolswidget.h"

#include <QLabel>

#include "base_ui/tools/controlsetting.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/safetools/toolswidget.h"
#include "foundation/log.h"

namespace {

// Identifiers handed to CControlSetting for the section's object name, the title text and the four
// colour texts, in the order ToolsWidget takes them.
constexpr int kObjSection = 104;
constexpr int kTextTitle = 106;
constexpr int kTextColor = 110;
constexpr int kTextHoverColor = 109;
constexpr int kTextBackground = 108;
constexpr int kTextHoverBackground = 107;

constexpr int kGridX = 15;
constexpr int kGridGap = 24;  // between the title and the grid

}  // namespace

const char* const SafeToolsWidget::TOOL_LIST = "100213,100101,100214,100211,100222";

SafeToolsWidget::SafeToolsWidget(SystemHooks* hooks, const QString& programDir, QWidget* parent)
    : QWidget(parent), m_hooks(hooks), m_programDir(programDir) {
    setObjectName(QStringLiteral("SafeToolsPage"));
    resize(PAGE_WIDTH, PAGE_HEIGHT);
}

SafeToolsWidget::~SafeToolsWidget() = default;

void SafeToolsWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    m_config = config;
}

void SafeToolsWidget::Reload_Safe_Tools() {
    delete m_section;
    // m_tools was a child of the section, so it went with it and is only nulled here.
    m_section = nullptr;
    m_tools = nullptr;
    if (Init_Persional_Widget() != 0) {
        KYLOG_ERROR << "safe tool widget reload is failed !";
    }
}

int SafeToolsWidget::Init_Persional_Widget() {
    m_section = new QWidget(this);
    m_section->setGeometry(0, 0, width(), height());
    m_section->setObjectName(CControlSetting::Get_Object_Name(kObjSection));

    auto* title = new QLabel(m_section);
    title->setTextFormat(Qt::PlainText);
    CControlSetting::Set_Label_Text(title, kTextTitle, 3);

    m_tools = new ToolsWidget(CControlSetting::Get_Text(kTextColor),
                              CControlSetting::Get_Text(kTextHoverColor),
                              CControlSetting::Get_Text(kTextBackground),
                              CControlSetting::Get_Text(kTextHoverBackground), m_section);
    m_tools->Set_Launcher(m_hooks, m_programDir);
    m_tools->initShow(QLatin1String(TOOL_LIST));
    m_tools->move(kGridX, title->geometry().bottom() + kGridGap);
    connect(m_tools, &ToolsWidget::sigToolButtonClicked, this,
            &SafeToolsWidget::onSafekDocSecurityLoading);
    m_section->show();
    // Nothing above reports a failure, so the result is always 0.
    return 0;
}

void SafeToolsWidget::onSafekDocSecurityLoading(int id) {
    KYLOG_DEBUG << "SafekDocSecurity clicked .";
    // Every tool click arrives here. Only the document-protection id writes the setting, and only
    // once the window has handed over the settings interface.
    if (id != TOOL_SAFE_DOC || m_config == nullptr) {
        return;
    }
    if (!m_config->SetConfigInfo(ENUM_CONFIG_SECURITYTOOLS_SAFE_DOC_RUN, 1)) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_SECURITYTOOLS_SAFE_DOC_RUN fails.";
    }
}
