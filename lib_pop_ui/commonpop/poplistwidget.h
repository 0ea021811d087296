// The list of the common notice window: one entry per notice, entries one under
// the other without gaps, scrolled when they do not fit. An entry shows its first
// content line while collapsed (22 pixels) and all of them when expanded; it has
// an expand control and a delete control. Every text is plain text.
#pragma once

#include <QLabel>
#include <QList>
#include <QScrollArea>
#include <QWidget>

#include "lib_pop_ui/commonpop/popmessage.h"

class QVBoxLayout;
class CSkinLabel;

// One content line: its title and description (a link when it has a click code),
// and an action icon and caption when it has them.
class cvirusitem : public QWidget {
    Q_OBJECT

public:
    explicit cvirusitem(const pop_content_info& line, QWidget* parent = nullptr);

    CSkinLabel* Title_Label() const { return m_title; }
    CSkinLabel* Descript_Label() const { return m_descript; }
    QLabel* Action_Icon() const { return m_actionIcon; }
    CSkinLabel* Action_Text() const { return m_actionText; }

signals:
    void sig_operate(int operate);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Emit_Button();

    int m_buttonId;
    bool m_hoverShade;
    CSkinLabel* m_title = nullptr;
    CSkinLabel* m_descript = nullptr;
    QLabel* m_actionIcon = nullptr;
    CSkinLabel* m_actionText = nullptr;
};

// The expand / collapse control of an entry.
class PopStretchDetailButton : public QLabel {
    Q_OBJECT

public:
    explicit PopStretchDetailButton(QWidget* parent = nullptr);
    bool Is_Expanded() const { return m_expanded; }
    void Set_Expanded(bool expanded);

signals:
    void sig_toggled(bool expanded);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_expanded = false;
};

class PopListItemWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int COLLAPSED_HEIGHT = 22;

    explicit PopListItemWidget(const virus_info& info, QWidget* parent = nullptr);

    const virus_info& Info() const { return m_info; }
    bool Is_Expanded() const { return m_stretch != nullptr && m_stretch->Is_Expanded(); }
    void Set_Expanded(bool expanded);
    // Lines made so far (the rest are made when the entry first expands).
    QList<cvirusitem*> Lines() const { return m_lines; }
    QLabel* Delete_Control() const { return m_delete; }
    PopStretchDetailButton* Stretch_Button() const { return m_stretch; }

signals:
    void sig_operate(int operate);
    void sig_delete();
    void sig_resize(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    cvirusitem* Add_Line(const pop_content_info& line);

    virus_info m_info;
    QVBoxLayout* m_layout = nullptr;
    QList<cvirusitem*> m_lines;
    PopStretchDetailButton* m_stretch = nullptr;
    QLabel* m_delete = nullptr;
    QWidget* m_marker = nullptr;
};

class PopListWidget : public QScrollArea {
    Q_OBJECT

public:
    explicit PopListWidget(QWidget* parent = nullptr);

    void Add_Entry(const virus_info& info);
    void Remove_Entry(int index);
    int Count() const { return m_entries.size(); }
    PopListItemWidget* Entry(int index) const { return m_entries.value(index); }

signals:
    // The entry's position when the signal goes (entries above it may have gone).
    void sig_operate(const virus_info& info, int operate, int index);
    void sig_delete(const virus_info& info, int operate, int index);

private:
    QWidget* m_box;
    QVBoxLayout* m_layout;
    QList<PopListItemWidget*> m_entries;
};
