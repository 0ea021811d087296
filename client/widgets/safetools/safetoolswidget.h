// The security tools page (side-bar page 300): a title over the tool grid. The grid
// is built again on every visit (Reload_Safe_Tools), so a changed tools file shows at
// the next one. Clicking the document-protection tool also asks the settings to run
// it, before its program starts. Presses and keys go on to the window, which is
// dragged by any free spot.
#pragma once

#include <QString>
#include <QWidget>

#include "client/skinmainwindow/mainpages.h"

class IConfigInterface;
class SystemHooks;
class ToolsWidget;

class SafeToolsWidget : public QWidget, public ISafeToolsPage {
    Q_OBJECT

public:
    static constexpr int PAGE_WIDTH = 670;
    static constexpr int PAGE_HEIGHT = 530;
    static constexpr int TOOL_SAFE_DOC = 100211;
    // The tools of the page, in order.
    static const char* const TOOL_LIST;

    // Tools start from `programDir` through `hooks`.
    SafeToolsWidget(SystemHooks* hooks, const QString& programDir, QWidget* parent = nullptr);
    ~SafeToolsWidget() override;

    // ISafeToolsPage
    void Set_Config_Interface_Handle(IConfigInterface* config) override;
    void Reload_Safe_Tools() override;

    // Builds the section; 0 or -1.
    int Init_Persional_Widget();

public slots:
    void onSafekDocSecurityLoading(int id);

private:
    SystemHooks* m_hooks;
    QString m_programDir;
    IConfigInterface* m_config = nullptr;
    QWidget* m_section = nullptr;
    ToolsWidget* m_tools = nullptr;
};
