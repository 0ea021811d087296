/*
 * Shows the quarantine in a table with restore, restore and trust, and delete, all through the
 * model it is given. The stacked widget holds the table, the empty page and the error page at
 * indices 0, 1 and 2. Reload reads the model and refills the table, keeping the selection by item
 * id. A one-second timer asks the model whether the store changed and reloads only then. Each
 * action calls a batch method of the model, then Report shows one notice summing up the outcomes,
 * then Reload shows the list as it now is.
 */
#include "programs/recycle/recycle_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "programs/common/program_table.h"
#include "programs/common/program_texts.h"

using namespace kyprog;

namespace {

// Column 0 carries the item id under this role, so Selected_Ids finds the id even after sorting
// has moved rows.
constexpr int kIdRole = Qt::UserRole + 1;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CRecycleWindow::CRecycleWindow(kyrecycle::QuarantineModel* model, QWidget* parent)
    : CProgramWindow(kTxtRecycleTitle, kPixToolQuarantine, QSize(880, 580), parent),
      m_model(model) {
    auto* top = new QHBoxLayout;
    auto* hint = new QLabel(Text(kTxtRecycleHint));
    hint->setObjectName(CControlSetting::Get_Object_Name(kTxtLabelObject));
    hint->setWordWrap(true);
    top->addWidget(hint, 1);
    m_restore = Make_Button(kTxtRecycleRestore, true, this);
    m_restoreTrust = Make_Button(kTxtRecycleRestoreTrust, false, this);
    m_delete = Make_Button(kTxtRecycleDelete, false, this);
    for (QPushButton* b : {m_restore, m_restoreTrust, m_delete}) {
        top->addWidget(b);
    }
    Body_Layout()->addLayout(top);

    m_table = CProgramTable::Create(
        {Text(kTxtRecycleColFile), Text(kTxtRecycleColThreat), Text(kTxtRecycleColDate),
         Text(kTxtRecycleColSize), Text(kTxtRecycleColSha)},
        {250, 170, 150, 80, 0});
    m_table->sortByColumn(2, Qt::DescendingOrder);  // the latest first
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_table);
    // The order added fixes the page indices that Reload, Page and onSelectionChanged rely on: 0
    // table, 1 empty, 2 error.
    m_stack->addWidget(Create_State_Page(kPixStateClean, &m_emptyText));
    m_stack->addWidget(Create_State_Page(kPixStateRisk, &m_errorText));
    m_emptyText->setText(Text(kTxtRecycleEmpty));
    Body_Layout()->addWidget(m_stack, 1);

    m_detail = new QLabel;
    m_detail->setObjectName(CControlSetting::Get_Object_Name(kTxtValueObject));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setWordWrap(true);
    Body_Layout()->addWidget(m_detail);
    m_status = new QLabel;
    m_status->setObjectName(CControlSetting::Get_Object_Name(kTxtStatusObject));
    Body_Layout()->addWidget(m_status);

    connect(m_restore, &QPushButton::clicked, this, &CRecycleWindow::onRestoreClicked);
    connect(m_restoreTrust, &QPushButton::clicked, this, &CRecycleWindow::onRestoreTrustClicked);
    connect(m_delete, &QPushButton::clicked, this, &CRecycleWindow::onDeleteClicked);
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            &CRecycleWindow::onSelectionChanged);

    // Other processes (a scan disposing of a threat, a script restoring) change the
    // quarantine: the store's data version tells, once a second.
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &CRecycleWindow::onWatchTimer);
    m_watch->start();
    // Reload runs last, after every widget it touches exists.
    Reload();
}

int CRecycleWindow::Page() const {
    return m_stack->currentIndex();
}

void CRecycleWindow::Reload() {
    // Ids are saved before the table is cleared, and each row whose id is still listed is selected
    // again after the refill, wherever it now sorts.
    std::set<std::string> keep;
    for (const std::string& id : Selected_Ids()) {
        keep.insert(id);
    }
    std::string error;
    // On failure the table keeps its old rows but is hidden behind the error page, and
    // onSelectionChanged then disables the buttons because the page is not 0.
    if (!m_model->Refresh(&error)) {
        KYLOG_ERROR << "quarantine unreadable: " << error.c_str();
        m_errorText->setText(Text(kTxtRecycleUnreadable).arg(Q(error)));
        m_stack->setCurrentIndex(2);
        m_status->clear();
        onSelectionChanged();
        return;
    }
    const std::vector<kyrecycle::Item>& items = m_model->Items();
    // Sorting is off while rows are filled by index, so a cell set in one row cannot move that row
    // under the loop. Switching it back on sorts again by the current column.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(items.size()));
    for (int row = 0; row < static_cast<int>(items.size()); ++row) {
        const kyrecycle::Item& it = items[static_cast<std::size_t>(row)];
        const QString path = Q(it.path);
        auto* file = CProgramTable::Item(QFileInfo(path).fileName(), path);
        file->setData(kIdRole, Q(it.id));
        m_table->setItem(row, 0, file);
        m_table->setItem(row, 1, CProgramTable::Item(Q(it.threat)));
        // Date and size cells carry the raw number, so they sort by value and not by their shown
        // text.
        m_table->setItem(row, 2, CProgramTable::Sort_Item(Time_Text(it.time), it.time));
        m_table->setItem(row, 3, CProgramTable::Sort_Item(Size_Text(it.size), it.size));
        m_table->setItem(row, 4, CProgramTable::Item(Q(it.sha256)));
        if (keep.count(it.id) != 0) {
            m_table->selectRow(row);
        }
    }
    m_table->setSortingEnabled(true);
    m_stack->setCurrentIndex(items.empty() ? 1 : 0);
    m_status->setText(Text(kTxtRecycleCount).arg(items.size()));
    onSelectionChanged();
}

std::vector<std::string> CRecycleWindow::Selected_Ids() const {
    std::vector<std::string> ids;
    if (m_table == nullptr || m_table->selectionModel() == nullptr) {
        return ids;
    }
    // One index per selected row, taken in column 0, where the id is stored.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows(0)) {
        ids.push_back(index.data(kIdRole).toString().toStdString());
    }
    return ids;
}

void CRecycleWindow::onSelectionChanged() {
    const std::vector<std::string> ids = Selected_Ids();
    // Buttons work only with a selection on the list page, so they stay disabled on the error page
    // even with rows still selected.
    const bool any = !ids.empty() && m_stack->currentIndex() == 0;
    for (QPushButton* b : {m_restore, m_restoreTrust, m_delete}) {
        b->setEnabled(any);
    }
    // One selected item shows its full path and SHA-256. An id no longer in the model's list falls
    // through and clears the text. Several show their count.
    if (ids.size() == 1) {
        if (const kyrecycle::Item* it = m_model->Find(ids.front())) {
            m_detail->setText(Q(it->path) + QStringLiteral("\nSHA-256  ") + Q(it->sha256));
            return;
        }
    }
    m_detail->setText(ids.size() > 1 ? Text(kTxtRecycleSelected).arg(ids.size()) : QString());
}

void CRecycleWindow::onWatchTimer() {
    if (m_model->StoreChanged()) {
        Reload();
    }
}

void CRecycleWindow::onRestoreClicked() {
    Restore(false);
}

void CRecycleWindow::onRestoreTrustClicked() {
    Restore(true);
}

// Every selected id is first restored to its original place. Those refused with
// KY_ERR_TARGET_EXISTS get one question, naming how many and the first path. If the user agrees
// and picks a folder, they are restored into it and their outcomes are replaced by id, so Report
// sees the final result. Otherwise they stay reported as failed. Example: three selected, one
// taken, folder chosen: two outcomes from RestoreMany and one from RestoreManyInto.
void CRecycleWindow::Restore(bool trust) {
    const std::vector<std::string> ids = Selected_Ids();
    if (ids.empty()) {
        return;
    }
    std::vector<kyrecycle::Outcome> outcomes = m_model->RestoreMany(ids, trust);
    std::vector<std::string> taken;
    for (const kyrecycle::Outcome& o : outcomes) {
        if (o.code == KY_ERR_TARGET_EXISTS) {
            taken.push_back(o.id);
        }
    }
    // The original place holds another file now: never over it, only elsewhere.
    if (!taken.empty()) {
        const kyrecycle::Item* first = m_model->Find(taken.front());
        if (Ask(Text(kTxtRecycleConflict).arg(taken.size()),
                first != nullptr ? Q(first->path) : QString())) {
            const QString folder = Chooser()->Choose_Folder(this, Text(kTxtRecycleChooseFolder));
            if (!folder.isEmpty()) {
                std::vector<kyrecycle::Outcome> again =
                    m_model->RestoreManyInto(taken, folder.toStdString(), trust);
                for (const kyrecycle::Outcome& o : again) {
                    for (kyrecycle::Outcome& earlier : outcomes) {
                        if (earlier.id == o.id) {
                            earlier = o;
                        }
                    }
                }
            }
        }
    }
    // Report runs before Reload, so it still finds the names of restored items in the model's old
    // list.
    Report(outcomes, trust ? kTxtRecycleRestoredTrusted : kTxtRecycleRestored);
    Reload();
}

void CRecycleWindow::onDeleteClicked() {
    const std::vector<std::string> ids = Selected_Ids();
    // Nothing selected, or the confirmation declined, does nothing.
    if (ids.empty() || !Ask(Text(kTxtRecycleConfirmDelete).arg(ids.size()))) {
        return;
    }
    Report(m_model->DeleteMany(ids), kTxtRecycleDeleted);
    Reload();
}

// Successes are counted; trust failures count only for restore and trust. Only the first failure's
// reason is shown. Example: three outcomes, two done, one with KY_ERR_HASH_CHANGED: the main text
// is kTxtSomeFailed with 2, 3 and 1, and the detail is "name: " plus the hash-changed reason. A
// single outcome that failed shows the reason as main text and the name alone.
void CRecycleWindow::Report(const std::vector<kyrecycle::Outcome>& outcomes, int doneTextId) {
    int done = 0;
    int trustFailed = 0;
    const kyrecycle::Outcome* failed = nullptr;
    int failures = 0;
    for (const kyrecycle::Outcome& o : outcomes) {
        if (o.code == 0) {
            ++done;
            trustFailed += doneTextId == kTxtRecycleRestoredTrusted && !o.trusted ? 1 : 0;
        } else {
            failed = failed == nullptr ? &o : failed;
            ++failures;
        }
    }
    if (failures == 0) {
        Show_Notice(Text(doneTextId).arg(done),
                    trustFailed > 0 ? Text(kTxtRecycleTrustFailed).arg(trustFailed) : QString(), 0);
        return;
    }
    const kyrecycle::Item* item = m_model->Find(failed->id);
    // The file name comes from the list read before the action; when the id is not there, the id
    // itself is shown.
    const QString name = item != nullptr ? QFileInfo(Q(item->path)).fileName() : Q(failed->id);
    QString reason;
    switch (failed->code) {
        case KY_ERR_HASH_CHANGED:
            reason = Text(kTxtRecycleHashChanged);
            break;
        case KY_ERR_NOT_FOUND:
            reason = Text(kTxtRecycleGone);
            break;
        case KY_ERR_TARGET_EXISTS:
            reason = Text(kTxtReasonTargetExists);
            break;
        case KY_ERR_REFUSED:
            reason = Text(kTxtReasonRefused);
            break;
        case KY_ERR_TOO_LONG:
            reason = Text(kTxtReasonTooLong);
            break;
        default:
            reason = Text(kTxtReasonFailed);
            break;
    }
    const QString main = done == 0 && failures == 1
                             ? reason
                             : Text(kTxtSomeFailed).arg(done).arg(outcomes.size()).arg(failures);
    Show_Notice(main, main == reason ? name : name + QStringLiteral(": ") + reason, 3);
}
