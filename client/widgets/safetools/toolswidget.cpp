/*
 * Lays out tool buttons from the safe-tools pool in rows of COLUMNS and keeps each button's id
 * beside it in m_buttons. On a click it finds the button by global position and reports its id.
 * When Set_Launcher gave hooks, it then starts the tool's program or opens its log folder. Every
 * failure to start ends in the same one-button notice.
 */
#include "client/widgets/safetools/toolswidget.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>

#include "base_ui/controls/iconbutton.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "foundation/log.h"

using CommonUtils::ToAString;

namespace {

constexpr int kTextNotAvailable = 4400;
constexpr int kTextNotAvailableDetail = 4401;
constexpr int kIconWarning = 1;

}  // namespace

const char* const ToolsWidget::NOT_AVAILABLE_NAME = "ToolNotAvailable";

ToolsWidget::ToolsWidget(const QString& textColor, const QString& hoverTextColor,
                         const QString& background, const QString& hoverBackground, QWidget* parent)
    : QWidget(parent), m_colors{textColor, hoverTextColor, background, hoverBackground} {
    setObjectName(QStringLiteral("ToolsGrid"));
}

ToolsWidget::~ToolsWidget() = default;

void ToolsWidget::Set_Launcher(SystemHooks* hooks, const QString& programDir) {
    m_hooks = hooks;
    m_programDir = programDir;
}

int ToolsWidget::Grid_Height(int count) {
    // Rows are rounded up: 4 buttons give 2 rows, so 2 × 60 + 10 = 130; 0 buttons give 0 rows and
    // a height of 0.
    const int rows = (count + COLUMNS - 1) / COLUMNS;
    return rows > 0 ? rows * BUTTON_HEIGHT + (rows - 1) * ROW_SPACING : 0;
}

void ToolsWidget::initShow(const QString& idList) {
    // The old buttons are deleted by hand before the rebuild, so repeated calls do not stack
    // buttons on the grid.
    for (const Entry& entry : m_buttons) {
        delete entry.button;
    }
    m_buttons.clear();

    const CKySafeToolsPool* pool = CKySafeToolsPool::Get();
    // Counts placed buttons only, so a skipped part of the list leaves no gap in the grid.
    int index = 0;
    for (const QString& part : idList.split(QLatin1Char(','))) {
        const QString text = part.trimmed();
        bool number = false;
        const int id = text.toInt(&number);
        if (!number) {
            KYLOG_WARN << "tool id skipped: \"" << ToAString(text) << "\"";
            continue;
        }
        ToolItem tool;
        if (!pool->GetItem(id, tool)) {
            KYLOG_WARN << "no tool with id " << id;
        }
        // imgPath is split on commas: the first picture is the normal state, the second the hover
        // state.
        const QStringList pictures = QString::fromUtf8(tool.imgPath).split(QLatin1Char(','));
        const QString normal = pictures.value(0).trimmed();
        // One picture serves both states.
        const QString hover = pictures.size() > 1 ? pictures.at(1).trimmed() : normal;
        auto* button =
            new CIconButton(normal, hover, QString::fromUtf8(tool.showText),
                            QColor(m_colors[0].trimmed()), QColor(m_colors[1].trimmed()),
                            QColor(m_colors[2].trimmed()), QColor(m_colors[3].trimmed()), this);
        button->setObjectName(QStringLiteral("ToolButton_%1").arg(id));
        button->setCursor(Qt::PointingHandCursor);
        button->resize(BUTTON_WIDTH, BUTTON_HEIGHT);
        const int column = index % COLUMNS;
        const int row = index / COLUMNS;
        // With the default spacing of 20, the fifth button (index 4) sits in column 1, row 1, at x
        // = 220 and y = 70.
        button->move(column * (BUTTON_WIDTH + m_spacing), row * (BUTTON_HEIGHT + ROW_SPACING));
        button->show();
        connect(button, &CIconButton::clicked, this, &ToolsWidget::onBtnTools);
        m_buttons.append({id, button});
        ++index;
    }
    // The grid takes its parent's width. Without a parent it is exactly three buttons wide: 3 ×
    // 200 + 2 × 20 = 640 with the default spacing.
    const int width = parentWidget() != nullptr
                          ? parentWidget()->width()
                          : COLUMNS * BUTTON_WIDTH + (COLUMNS - 1) * m_spacing;
    resize(width, Grid_Height(m_buttons.size()));
}

void ToolsWidget::onBtnTools(QPoint globalPos) {
    for (const Entry& entry : m_buttons) {
        // The clicked signal carries a global position, so each button's rectangle is taken in
        // global coordinates, from its top-left corner mapped to the screen and its size.
        const QRect area(entry.button->mapToGlobal(QPoint(0, 0)), entry.button->size());
        if (!area.contains(globalPos)) {
            continue;
        }
        // Emitted before the launch, so a listener such as the tools page acts before the program
        // starts.
        emit sigToolButtonClicked(entry.id);
        if (m_hooks != nullptr) {
            ToolItem tool;
            CKySafeToolsPool::Get()->GetItem(entry.id, tool);
            Launch(entry.id, tool);
        }
        return;
    }
}

void ToolsWidget::Launch(int id, const ToolItem& tool) {
    const QString name = QString::fromUtf8(tool.FileName);
    if (name.isEmpty()) {
        KYLOG_ERROR << "tool " << id << " names no program.";
        Show_Not_Available(m_hooks, this);
        return;
    }
    if (id == TOOL_LOG_FOLDER) {
        // Only a folder inside the program's directory, wherever links point.
        const QString base = QDir(m_programDir).canonicalPath();
        const QFileInfo folder(m_programDir + QLatin1Char('/') + name);
        const QString target = folder.canonicalFilePath();
        KYLOG_TRACE << "explorer open " << ToAString(folder.filePath());
        // Both paths are resolved through links and must exist. The target must be the program
        // directory itself or lie under it past a slash, so with base /opt/app the folder
        // /opt/app/log passes while /opt/app2 does not.
        if (base.isEmpty() || target.isEmpty() || !folder.isDir() ||
            !(target == base || target.startsWith(base + QLatin1Char('/')))) {
            KYLOG_ERROR << "open folder refused: " << ToAString(folder.filePath());
            Show_Not_Available(m_hooks, this);
            return;
        }
        if (!m_hooks->Open_Folder(target)) {
            Show_Not_Available(m_hooks, this);
        }
        return;
    }
    KYLOG_TRACE << "This clicked cmd is :" << tool.FileName.toStdString();
    // A program name and no argument: nothing goes through a shell.
    if (!m_hooks->Start_Program(name, QString())) {
        Show_Not_Available(m_hooks, this);
    }
}

void ToolsWidget::Show_Not_Available(SystemHooks* hooks, QWidget* over) {
    // The notice is centred on the window of `over` when there is one. Without hooks it is built
    // but never run.
    QWidget* window = over != nullptr ? over->window() : nullptr;
    CInfoMessageBox box(CInfoMessageBox::MODE_NOTICE, CControlSetting::Get_Text(kTextNotAvailable),
                        CControlSetting::Get_Text(kTextNotAvailableDetail), window);
    box.setObjectName(QLatin1String(NOT_AVAILABLE_NAME));
    box.Hide_Cancel_Button();
    box.Set_Icon_Kind(kIconWarning);
    if (window != nullptr) {
        box.Move_To_Center(window);
    }
    if (hooks != nullptr) {
        hooks->Exec_Modal(box);
    }
}
