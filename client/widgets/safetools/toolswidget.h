// A grid of tool buttons from the safe-tools pool, three to a row, in the order of
// an id list. A click on a button reports its id (sigToolButtonClicked); a grid
// given a launcher then starts the tool's program from the program's directory, or
// opens its folder for the log tool (100222), through the system hooks. A tool that
// cannot be started (not installed, refused, an id the pool lacks) gets a one-button
// notice, never silence.
//
// Bad parts of the id list (empty, not a number) are skipped and logged; an id the
// pool does not hold gets a blank button. The grid is as high as its rows:
// rows × 60 + (rows − 1) × 10, and 0 with no button.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

class CIconButton;
class SystemHooks;
struct ToolItem;

class ToolsWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int COLUMNS = 3;
    static constexpr int BUTTON_WIDTH = 200;
    static constexpr int BUTTON_HEIGHT = 60;
    static constexpr int ROW_SPACING = 10;
    static constexpr int DEFAULT_SPACING = 20;
    // The folder tool: opens <program directory>/<FileName> in the file manager.
    static constexpr int TOOL_LOG_FOLDER = 100222;

    // The four colour texts, in the order the pages hand them over: caption, caption
    // on hover, background, background on hover.
    ToolsWidget(const QString& textColor, const QString& hoverTextColor, const QString& background,
                const QString& hoverBackground, QWidget* parent = nullptr);
    ~ToolsWidget() override;

    // Starts tools through `hooks`, from `programDir`. Without it a click is only
    // reported.
    void Set_Launcher(SystemHooks* hooks, const QString& programDir);
    void Set_Spacing(int spacing) { m_spacing = spacing; }

    // Builds the buttons for "id,id,..." (replacing any built before).
    void initShow(const QString& idList);

    // The height of a grid of `count` buttons.
    static int Grid_Height(int count);

    // The one-button notice of a tool that cannot be started, over `over`'s window.
    static void Show_Not_Available(SystemHooks* hooks, QWidget* over);
    // Its object name.
    static const char* const NOT_AVAILABLE_NAME;

signals:
    void sigToolButtonClicked(int id);

public slots:
    // The global position of a click: the first button under it acts, else nothing.
    void onBtnTools(QPoint globalPos);

private:
    void Launch(int id, const ToolItem& tool);

    struct Entry {
        int id;
        CIconButton* button;
    };
    QList<Entry> m_buttons;
    QString m_colors[4];
    int m_spacing = DEFAULT_SPACING;
    SystemHooks* m_hooks = nullptr;
    QString m_programDir;
};
