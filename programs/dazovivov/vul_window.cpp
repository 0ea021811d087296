/*
 * Runs the check on a worker thread and shows its result in a stack of four pages. The pages are
 * the update table, the empty state, the error and the checking page, at the indices Page()
 * reports. The worker hands its Check back to the GUI thread with a queued invokeMethod, which
 * joins the thread and calls Show_Check. m_packages holds the names from the last successful
 * check; the install button hands them to CPackageKitInstaller. Every finished install, successful
 * or not, starts a new check.
 */
#include "programs/dazovivov/vul_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "programs/common/program_table.h"
#include "programs/common/program_texts.h"
#include "programs/dazovivov/packagekit_installer.h"

using namespace kyprog;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CVulWindow::CVulWindow(CheckCall check, std::function<void(int)> onCounted, QWidget* parent)
    : CProgramWindow(kTxtVulTitle, kPixToolVul, QSize(880, 580), parent),
      m_check(std::move(check)),
      m_onCounted(std::move(onCounted)) {
    auto* top = new QHBoxLayout;
    m_status = new QLabel;
    m_status->setObjectName(CControlSetting::Get_Object_Name(kTxtLabelObject));
    m_status->setWordWrap(true);
    top->addWidget(m_status, 1);
    m_recheck = Make_Button(kTxtVulCheck, false, this);
    m_install = Make_Button(kTxtVulInstall, true, this);
    top->addWidget(m_recheck);
    top->addWidget(m_install);
    Body_Layout()->addLayout(top);

    // One column each for package, installed, available and advisory, in the order Show_Check
    // fills them.
    m_table = CProgramTable::Create({Text(kTxtVulColPackage), Text(kTxtVulColInstalled),
                                     Text(kTxtVulColAvailable), Text(kTxtVulColAdvisory)},
                                    {220, 170, 170, 0});
    // The order pages are added in fixes the indices used by setCurrentIndex and Page(): 0 table,
    // 1 none pending, 2 error, 3 checking.
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_table);
    // These two labels get fixed texts once; m_errorText is kept because each failure sets its own
    // text.
    QLabel* none = nullptr;
    QLabel* checking = nullptr;
    m_stack->addWidget(Create_State_Page(kPixStateClean, &none));
    m_stack->addWidget(Create_State_Page(kPixStateRisk, &m_errorText));
    m_stack->addWidget(Create_State_Page(kPixToolVul, &checking));
    none->setText(Text(kTxtVulEmpty));
    checking->setText(Text(kTxtVulChecking));
    Body_Layout()->addWidget(m_stack, 1);

    m_installer = new CPackageKitInstaller(this);
    connect(m_installer, &CPackageKitInstaller::sigFinished, this, &CVulWindow::onInstallFinished);
    connect(m_recheck, &QPushButton::clicked, this, &CVulWindow::Check_Again);
    connect(m_install, &QPushButton::clicked, this, &CVulWindow::onInstallClicked);
    // Installing stays off until a check finds updates.
    m_install->setEnabled(false);
}

CVulWindow::~CVulWindow() {
    // Waits for a running check to end before the window's members go away.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

int CVulWindow::Page() const {
    return m_stack->currentIndex();
}

void CVulWindow::Check_Again() {
    // The worker stays joinable until the queued result joins it, so clicks before the result is
    // shown are ignored too.
    if (m_worker.joinable()) {
        return;  // one check at a time
    }
    m_stack->setCurrentIndex(3);
    m_status->clear();
    m_recheck->setEnabled(false);
    m_install->setEnabled(false);
    // m_check runs off the GUI thread; the result is copied into the queued call.
    m_worker = std::thread([this] {
        kyvul::Check c = m_check();
        QMetaObject::invokeMethod(
            this,
            [this, c] {
                // The worker has already posted this call and is at its end, so the join returns
                // at once.
                m_worker.join();
                Show_Check(c);
            },
            Qt::QueuedConnection);
    });
}

void CVulWindow::Show_Check(const kyvul::Check& c) {
    m_recheck->setEnabled(true);
    // On failure the table and m_packages keep the previous check's contents; only the error page
    // shows.
    if (!c.ok) {
        KYLOG_ERROR << "pending updates unreadable: " << c.error.c_str();
        m_errorText->setText(Text(kTxtVulUnreadable).arg(Q(c.error)));
        m_stack->setCurrentIndex(2);
        m_install->setEnabled(false);
        return;
    }
    m_packages.clear();
    // Sorting is off while filling, so rows do not move between setItem calls that address them by
    // index.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(c.updates.size()));
    for (int i = 0; i < static_cast<int>(c.updates.size()); ++i) {
        const kyvul::Update& u = c.updates[static_cast<std::size_t>(i)];
        m_table->setItem(i, 0, CProgramTable::Item(Q(u.package)));
        m_table->setItem(i, 1, CProgramTable::Item(Q(u.installed)));
        m_table->setItem(i, 2, CProgramTable::Item(Q(u.available)));
        m_table->setItem(i, 3, CProgramTable::Item(Q(u.advisory)));
        m_packages << Q(u.package);
    }
    m_table->setSortingEnabled(true);
    // No updates shows the "none pending" page instead of an empty table.
    m_stack->setCurrentIndex(c.updates.empty() ? 1 : 0);
    // The count plus the lists' age, or the "unknown" text when no Release file was found
    // (listsTime 0).
    m_status->setText(
        Text(kTxtVulCount)
            .arg(c.updates.size())
            .arg(c.listsTime > 0 ? Time_Text(c.listsTime) : Text(kTxtVulListsUnknown)));
    m_install->setEnabled(!c.updates.empty());
    // Only successful checks report their count, so the recorded number never comes from a failed
    // read.
    if (m_onCounted) {
        m_onCounted(static_cast<int>(c.updates.size()));
    }
}

void CVulWindow::onInstallClicked() {
    if (m_packages.isEmpty()) {
        return;
    }
    // Checked before asking, so the user is not asked to confirm an install that cannot start.
    if (!CPackageKitInstaller::Available()) {
        Show_Notice(Text(kTxtVulNoInstaller), QString(), 1);
        return;
    }
    if (!Ask(Text(kTxtVulConfirm).arg(m_packages.size()))) {
        return;
    }
    // Both buttons stay off during the install; the check that follows its end enables them again.
    m_install->setEnabled(false);
    m_recheck->setEnabled(false);
    m_status->setText(Text(kTxtVulInstalling).arg(m_packages.size()));
    m_installer->Install(m_packages);
}

void CVulWindow::onInstallFinished(bool ok, const QString& message) {
    if (ok) {
        Show_Notice(Text(kTxtVulInstalled), QString(), 0);
    } else {
        KYLOG_ERROR << "install failed: " << message.toStdString().c_str();
        Show_Notice(Text(kTxtVulInstallFailed).arg(message), QString(), 3);
    }
    // The list is re-read after every install, whether or not it succeeded.
    Check_Again();
}
