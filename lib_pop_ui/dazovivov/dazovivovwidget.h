// The vulnerability-fix notice ("dazovivov"): one window at a time, every
// notice's patches rows of its list, the common window's band, buttons,
// countdowns and window-level reply.
#pragma once

#include <QListWidget>
#include <QWidget>

#include <vector>

#include "lib_pop_ui/commonpop/popnoticewindow.h"

class QLabel;
class CSkinLabel;

// One patch: name, number and date, and a description that folds open.
class dazovivovitemwidget : public QWidget {
    Q_OBJECT

public:
    dazovivovitemwidget(const pop_patch_info& patch, int row, QWidget* parent = nullptr);
    bool Is_Open() const { return m_open; }
    void Set_Row(int row) { m_row = row; }

signals:
    void sig_fold(int row);

public slots:
    void slt_foldBtnclicked();

private:
    int m_row;
    bool m_open = false;
    QLabel* m_fold = nullptr;
    CSkinLabel* m_descript = nullptr;
    QLabel* m_fullDescript = nullptr;
};

class dazovivovlistwidget : public QListWidget {
    Q_OBJECT

public:
    explicit dazovivovlistwidget(QWidget* parent = nullptr);
    void Add_Patch(const pop_patch_info& patch);
    dazovivovitemwidget* Row_Widget(int row) const;
};

class dazovivovwidget : public CPopNoticeWindow {
    Q_OBJECT

public:
    dazovivovwidget(const pop_vulfix_info& first, ReplySender sender, int closeCountdown,
                    QWidget* parent = nullptr);

    // The first notice and every later one while the window is open.
    void InsertWidgetList(const pop_vulfix_info& info);

    dazovivovlistwidget* List() const { return m_list; }

public slots:
    void onResizeListWidget(int row);

protected:
    int Heads() const override { return static_cast<int>(m_notices.size()); }
    const pop_notice_head& Head(int index) const override {
        return m_notices[static_cast<std::size_t>(index)];
    }

private:
    std::vector<pop_vulfix_info> m_notices;
    dazovivovlistwidget* m_list = nullptr;
};
