// The common notice window: every notice type without a window of its own is
// listed here, one window per type. Window buttons answer for every notice
// listed; a line's action answers for its notice alone; deleting an entry
// answers for it (operate 1) and the window closes with its last entry.
#pragma once

#include <QPointer>

#include <vector>

#include "base_ui/dialogs/infomessagebox.h"
#include "lib_pop_ui/commonpop/popnoticewindow.h"

class PopListWidget;
class SystemHooks;

class MainWindow : public CPopNoticeWindow {
    Q_OBJECT

public:
    // Operate codes that answer a notice for good: later deletes say nothing.
    static constexpr int OPERATE_ANSWER = 11;
    static constexpr int OPERATE_ANSWER_QUIET = 12;

    // `hooks` runs the code-11 confirmation (a plain exec() without them).
    MainWindow(const virus_info& first, ReplySender sender, int closeCountdown,
               SystemHooks* hooks = nullptr, QWidget* parent = nullptr);

    // For the first notice and every later one of the same type.
    void InsertWidgetList(const virus_info& info);

    PopListWidget* List() const { return m_list; }
    const std::vector<virus_info>& Notices() const { return m_notices; }
    bool Answered() const { return m_answered; }
    // The code-11 confirmation while it is open.
    CInfoMessageBox* Confirm_Box() const { return m_confirmBox.data(); }

public slots:
    void onOperateInfo(const virus_info& info, int operate, int index);
    void onDeleteItem(const virus_info& info, int operate, int index);

protected:
    int Heads() const override { return static_cast<int>(m_notices.size()); }
    const pop_notice_head& Head(int index) const override {
        return m_notices[static_cast<std::size_t>(index)];
    }
    void Release_Boxes() override;

private:
    // The reply about one notice: method "pop" for a delete, empty for a line's action.
    void SendMsg(const virus_info& info, int operate, bool isDelete, bool isNotice);

    std::vector<virus_info> m_notices;
    PopListWidget* m_list = nullptr;
    bool m_answered = false;
    bool m_confirmed = false;
    QPointer<CInfoMessageBox> m_confirmBox;
    SystemHooks* m_hooks = nullptr;
};
