// The privacy page (side-bar page 500): a menu of privacy tools; choosing one shows
// the tool's own widget in its place, with a back button to the menu. The one tool,
// 100216, is the camera and microphone monitor of antivirusMonitor.so.
//
// The page owns the library and the widgets it made: its destructor deletes them
// (which ends the monitor's worker) before it unloads the library, so no code of the
// library runs after it is gone. A tool whose library is missing keeps its button; a
// click on it says the tool is not available.
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

#include "client/skinmainwindow/mainpages.h"

class CCommonButton;
class IAntivirusMonitorWidget;
class PrivacyMenu;
class QLabel;
class SystemHooks;

namespace KY {
class Library;
}  // namespace KY

class PrivacyControlWidget : public QWidget, public IPrivacyControlPage {
    Q_OBJECT

public:
    static constexpr int PAGE_WIDTH = 670;
    static constexpr int PAGE_HEIGHT = 530;
    static constexpr int TOOL_MONITOR = 100216;
    static const char* const TOOL_LIST;
    static const char* const BACK_NAME;
    static const char* const TITLE_NAME;

    // The monitor comes from `monitorLibrary`; its texts in the language of
    // `languageFolder` (the client's text folder).
    PrivacyControlWidget(SystemHooks* hooks, const QString& monitorLibrary,
                         const QString& languageFolder, QWidget* parent = nullptr);
    ~PrivacyControlWidget() override;

    // IPrivacyControlPage: builds the menu, the back button, the title and the tools.
    void Init_Page() override;

    // The tool shown, 0 for the menu.
    int Shown_Tool() const { return m_shownTool; }

public slots:
    // A tool's id shows its widget; 0 returns to the menu.
    void onToolButtonClicked(int id);
    void onShowMenu();

private:
    void initTools();
    IAntivirusMonitorWidget* getAntivirusMonitorSdk();

    SystemHooks* m_hooks;
    QString m_libraryPath;
    QString m_languageFolder;
    bool m_initialised = false;
    PrivacyMenu* m_menu = nullptr;
    CCommonButton* m_backButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QMap<int, QWidget*> m_tools;
    int m_shownTool = 0;
    std::unique_ptr<KY::Library> m_library;
};
