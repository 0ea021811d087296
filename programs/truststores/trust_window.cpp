/*
 * Shows the trust list in a table on a stacked widget: page 0 holds the table, 1 the empty-list
 * page and 2 the unreadable page. Reload rebuilds the table from TrustModel and picks the page. A
 * timer polls StoreChanged every second and reloads when the store changed. Adding and removing go
 * through the model, then Reload runs. onSelectionChanged sets which buttons are enabled after
 * every Reload and every change of selection.
 */
#include "programs/truststores/trust_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "programs/common/program_table.h"
#include "programs/common/program_texts.h"

using namespace kyprog;

namespace {

// The stored path sits under this role on each column-0 item, and onRemoveClicked reads it from
// there instead of the shown text.
constexpr int kPathRole = Qt::UserRole + 1;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CTrustWindow::CTrustWindow(kytrust::TrustModel* model, std::string user, QWidget* parent)
    : CProgramWindow(kTxtTrustTitle, kPixToolTrust, QSize(880, 580), parent),
      m_model(model),
      m_user(std::move(user)) {
    auto* top = new QHBoxLayout;
    auto* hint = new QLabel(Text(kTxtTrustHint));
    hint->setObjectName(CControlSetting::Get_Object_Name(kTxtLabelObject));
    hint->setWordWrap(true);
    top->addWidget(hint, 1);
    m_addFiles = Make_Button(kTxtTrustAddFiles, true, this);
    m_addFolder = Make_Button(kTxtTrustAddFolder, false, this);
    m_remove = Make_Button(kTxtTrustRemove, false, this);
    for (QPushButton* b : {m_addFiles, m_addFolder, m_remove}) {
        top->addWidget(b);
    }
    Body_Layout()->addLayout(top);

    m_table = CProgramTable::Create({Text(kTxtTrustColPath), Text(kTxtTrustColKind),
                                     Text(kTxtTrustColWhy), Text(kTxtTrustColAdded)},
                                    {0, 80, 260, 150});
    m_table->sortByColumn(3, Qt::DescendingOrder);  // the latest first
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_table);
    // The order of these addWidget calls fixes page indices 0, 1 and 2, which Reload and
    // onSelectionChanged rely on.
    m_stack->addWidget(Create_State_Page(kPixStateClean, &m_emptyText));
    m_stack->addWidget(Create_State_Page(kPixStateRisk, &m_errorText));
    m_emptyText->setText(Text(kTxtTrustEmpty));
    Body_Layout()->addWidget(m_stack, 1);
    m_status = new QLabel;
    m_status->setObjectName(CControlSetting::Get_Object_Name(kTxtStatusObject));
    Body_Layout()->addWidget(m_status);

    connect(m_addFiles, &QPushButton::clicked, this, &CTrustWindow::onAddFilesClicked);
    connect(m_addFolder, &QPushButton::clicked, this, &CTrustWindow::onAddFolderClicked);
    connect(m_remove, &QPushButton::clicked, this, &CTrustWindow::onRemoveClicked);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CTrustWindow::onSelectionChanged);
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &CTrustWindow::onWatchTimer);
    m_watch->start();
    // Refresh records the store version, so the timer's next tick reloads only if something writes
    // to the store after this point.
    Reload();
}

int CTrustWindow::Page() const {
    return m_stack->currentIndex();
}

// For Other, detail is the whole name, so it is shown bare.
QString CTrustWindow::Why_Text(const std::string& name) {
    std::string detail;
    switch (kytrust::WhyOf(name, &detail)) {
        case kytrust::Why::User:
            return Text(kTxtTrustWhyUser).arg(Q(detail));
        case kytrust::Why::Scan:
            return Text(kTxtTrustWhyScan).arg(Q(detail));
        case kytrust::Why::Quarantine:
            return Text(kTxtTrustWhyQuarantine).arg(Q(detail));
        case kytrust::Why::Other:
            break;
    }
    return Q(detail);
}

// None, and any value not listed, gives an empty string.
QString CTrustWindow::Refusal_Text(kytrust::Refusal refusal, const QString& path) {
    switch (refusal) {
        case kytrust::Refusal::NotAbsolute:
            return Text(kTxtTrustRefuseRelative).arg(path);
        case kytrust::Refusal::Missing:
            return Text(kTxtTrustRefuseMissing).arg(path);
        case kytrust::Refusal::TooLong:
            return Text(kTxtTrustRefuseTooLong).arg(path);
        case kytrust::Refusal::WholeHome:
            return Text(kTxtTrustRefuseHome).arg(path);
        case kytrust::Refusal::SystemFolder:
            return Text(kTxtTrustRefuseSystem).arg(path);
        case kytrust::Refusal::ProgramFolder:
            return Text(kTxtTrustRefuseProgram).arg(path);
        case kytrust::Refusal::None:
            break;
    }
    return QString();
}

void CTrustWindow::Reload() {
    std::string error;
    // On failure the old rows stay in the table, but page 2 is shown and onSelectionChanged
    // disables every button.
    if (!m_model->Refresh(&error)) {
        KYLOG_ERROR << "trust list unreadable: " << error.c_str();
        m_errorText->setText(Text(kTxtTrustUnreadable).arg(Q(error)));
        m_stack->setCurrentIndex(2);
        m_status->clear();
        onSelectionChanged();
        return;
    }
    const std::vector<kytrust::Entry>& entries = m_model->Entries();
    // With sorting on, each setItem could move rows while the loop still fills them by index and
    // leave fields in the wrong rows; sorting is turned back on once every row is set.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const kytrust::Entry& e = entries[static_cast<std::size_t>(row)];
        auto* path = CProgramTable::Item(Q(e.path));
        path->setData(kPathRole, Q(e.path));
        m_table->setItem(row, 0, path);
        const int kind = e.type == KY_TRUST_FOLDER ? kTxtTrustKindFolder
                         : e.type == KY_TRUST_FILE ? kTxtTrustKindFile
                                                   : kTxtTrustKindMissing;
        m_table->setItem(row, 1, CProgramTable::Item(Text(kind)));
        m_table->setItem(row, 2, CProgramTable::Item(Why_Text(e.name)));
        m_table->setItem(
            row, 3,
            CProgramTable::Sort_Item(e.added > 0 ? Time_Text(e.added) : QString(), e.added));
    }
    m_table->setSortingEnabled(true);
    m_stack->setCurrentIndex(entries.empty() ? 1 : 0);
    m_status->setText(Text(kTxtTrustCount).arg(entries.size()));
    onSelectionChanged();
}

void CTrustWindow::onSelectionChanged() {
    // Adding is allowed on the empty page too, but removing needs the table page and at least one
    // selected row.
    const bool readable = m_stack->currentIndex() != 2;
    m_addFiles->setEnabled(readable);
    m_addFolder->setEnabled(readable);
    m_remove->setEnabled(m_stack->currentIndex() == 0 &&
                         !m_table->selectionModel()->selectedRows().isEmpty());
}

void CTrustWindow::onWatchTimer() {
    if (m_model->StoreChanged()) {
        Reload();
    }
}

void CTrustWindow::onAddFilesClicked() {
    Add_Paths(Chooser()->Choose_Files(this, Text(kTxtTrustChooseFiles)));
}

void CTrustWindow::onAddFolderClicked() {
    const QString folder = Chooser()->Choose_Folder(this, Text(kTxtTrustChooseFolder));
    if (!folder.isEmpty()) {
        Add_Paths({folder});
    }
}

// Each path is added on its own, and the first problem's text is kept. For example, with 3 paths
// where 2 are added and 1 is refused, the notice shows the counts 2, 3 and 1, with the refusal as
// detail. A single path that fails shows its own text alone.
void CTrustWindow::Add_Paths(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    int added = 0;
    QString problem;
    int problems = 0;
    for (const QString& p : paths) {
        kytrust::AddResult r = m_model->Add(p.toStdString(), m_user);
        QString why;
        if (r.refusal != kytrust::Refusal::None) {
            why = Refusal_Text(r.refusal, p);
        } else if (r.code == KY_ERR_ALREADY_TRUSTED) {
            why = Text(kTxtTrustAlready).arg(p);
        } else if (r.code == KY_ERR_TOO_LONG) {
            // A length refusal from the adapter is shown with the same text as the model's own
            // TooLong.
            why = Refusal_Text(kytrust::Refusal::TooLong, p);
        } else if (r.code != 0) {
            why = p + QStringLiteral(": ") + Text(kTxtReasonFailed);
        } else {
            ++added;
            continue;
        }
        KYLOG_WARN << "trust refused: " << why.toStdString().c_str();
        problem = problem.isEmpty() ? why : problem;
        ++problems;
    }
    // The list is reloaded before the notice, so it already shows what was added.
    Reload();
    if (problems == 0) {
        Show_Notice(Text(kTxtTrustAdded).arg(added), QString(), 0);
    } else if (problems == 1 && added == 0) {
        Show_Notice(problem, QString(), 1);
    } else {
        Show_Notice(Text(kTxtSomeFailed).arg(added).arg(paths.size()).arg(problems), problem, 1);
    }
}

void CTrustWindow::onRemoveClicked() {
    QStringList paths;
    // selectedRows(0) gives one index per selected row, in column 0, where kPathRole is kept.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows(0)) {
        paths << index.data(kPathRole).toString();
    }
    if (paths.isEmpty() || !Ask(Text(kTxtTrustConfirmRemove).arg(paths.size()))) {
        return;
    }
    int failed = 0;
    for (const QString& p : paths) {
        int32_t rc = m_model->Remove(p.toStdString());
        // KY_ERR_NOT_TRUSTED counts as success, because the entry is already gone, for example
        // when it was removed elsewhere after the last Reload.
        failed += rc == 0 || rc == KY_ERR_NOT_TRUSTED ? 0 : 1;
    }
    Reload();
    if (failed > 0) {
        Show_Notice(Text(kTxtSomeFailed).arg(paths.size() - failed).arg(paths.size()).arg(failed),
                    QString(), 3);
    }
}
