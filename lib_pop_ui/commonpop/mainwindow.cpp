/*
 * Builds the common notice window around a PopListWidget and turns the list's two signals into
 * replies through Send_Reply. A line's action replies with an empty method, and a delete replies
 * with method "pop". Removing the last entry stops the countdowns and closes the window. m_notices
 * is kept in the same order as the list's entries, so the position a signal carries indexes both.
 */
#include "lib_pop_ui/commonpop/mainwindow.h"

#include <QCheckBox>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/systemhooks.h"
#include "foundation/log.h"
#include "lib_pop_ui/commonpop/poplistwidget.h"
#include "lib_pop_ui/commonpop/popreply.h"

namespace {

constexpr int kTextConfirm = 5121;

}  // namespace

MainWindow::MainWindow(const virus_info& first, ReplySender sender, int closeCountdown,
                       SystemHooks* hooks, QWidget* parent)
    : CPopNoticeWindow(first, std::move(sender), closeCountdown, "pop widget", parent),
      m_hooks(hooks) {
    m_list = new PopListWidget(this);
    m_list->setGeometry(0, LIST_TOP, WIDTH, List_Bottom() - LIST_TOP);
    connect(m_list, &PopListWidget::sig_operate, this, &MainWindow::onOperateInfo);
    connect(m_list, &PopListWidget::sig_delete, this, &MainWindow::onDeleteItem);
}

void MainWindow::InsertWidgetList(const virus_info& info) {
    KYLOG_TRACE << "Insert data to pop widget!";
    m_notices.push_back(info);
    m_list->Add_Entry(info);
    Refresh_From(info);
    m_list->show();
}

void MainWindow::onOperateInfo(const virus_info& info, int operate, int index) {
    Q_UNUSED(index);
    KYLOG_TRACE << "operate id is " << operate;
    if (Is_Closing()) {
        return;
    }
    if (operate == OPERATE_ANSWER || operate == OPERATE_ANSWER_QUIET) {
        // From here on, onDeleteItem removes entries without sending a reply.
        m_answered = true;
    }
    if (operate == OPERATE_ANSWER && Check_Box() != nullptr && Check_Box()->isChecked()) {
        // Nothing counts down (or starts to) under the question.
        Hold_Countdowns();
        auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM,
                                        CControlSetting::Get_Text(kTextConfirm));
        box->setWindowModality(Qt::ApplicationModal);
        m_confirmBox = box;
        const QPointer<MainWindow> self(this);
        // exec() runs a nested event loop, so the window may be destroyed or start closing before
        // it returns; the QPointer check below catches that. Release_Boxes rejects the box, which
        // makes exec() return.
        const int answer = m_hooks != nullptr ? m_hooks->Exec_Modal(*box) : box->exec();
        delete box;
        if (self.isNull() || Is_Closing()) {
            return;  // the program went meanwhile
        }
        Resume_Countdowns();
        if (answer != QDialog::Accepted) {
            return;
        }
        // This stays set, so every later reply from this window carries isNotice true, even when
        // Check_Flag() is false.
        m_confirmed = true;
    }
    SendMsg(info, operate, false, m_confirmed || Check_Flag());
}

void MainWindow::onDeleteItem(const virus_info& info, int operate, int index) {
    if (Is_Closing() || index < 0 || index >= m_list->Count()) {
        return;
    }
    // The reply goes before the removal, so in SendMsg Count() still includes this entry.
    // isDealDone is therefore true exactly when it is the last one left.
    if (!m_answered) {
        SendMsg(info, operate, true, Check_Flag());
    }
    // By position: two notices may carry the same index_id.
    m_list->Remove_Entry(index);
    // Erased at the same position as the list entry, which keeps m_notices and the list aligned
    // for Head() and later indexes.
    m_notices.erase(m_notices.begin() + index);
    if (m_list->Count() == 0) {
        Stop_Countdowns();
        CloseWindow();
        return;
    }
    Refresh_Headline();
}

void MainWindow::SendMsg(const virus_info& info, int operate, bool isDelete, bool isNotice) {
    if (!Has_Sender()) {
        return;
    }
    pop_reply_info reply;
    reply.method = isDelete ? "pop" : "";
    // A delete reports the type of the first listed notice, not that of info.
    reply.type = isDelete ? Head(0).type : info.type;
    pop_callback_info item;
    item.address = info.address;
    item.index = info.index_id;
    item.operate = operate;
    item.isNotice = isNotice;
    item.isDealDone = m_list->Count() == 1;
    reply.Callback.push_back(item);
    Send_Reply(reply, isDelete ? "pop widget" : "send msg is");
}

void MainWindow::Release_Boxes() {
    if (!m_confirmBox.isNull()) {
        m_confirmBox->reject();
    }
}
