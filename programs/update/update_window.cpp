/*
 * Runs one update at a time on a worker thread and shows its progress and outcome. Start resets
 * the shared Progress, launches the worker and a 100 ms timer; onTick polls the atomics to update
 * the stage text and bar; the worker posts Finish back to the GUI thread by a queued call, which
 * joins the thread and shows the result. Cancel, close and destruction all set the cancel flag and
 * join the worker, so the window never outlives a running thread.
 */
#include "programs/update/update_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "programs/common/program_texts.h"

using namespace kyprog;
using kyupdate::Status;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Plain text format keeps mirror addresses, file paths and error details from being read as rich
// text.
QLabel* Styled(const QString& text, int objectId) {
    auto* label = new QLabel(text);
    label->setObjectName(CControlSetting::Get_Object_Name(objectId));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

CUpdateWindow::CUpdateWindow(Mode mode, kyupdate::Updater* updater, const QString& mirror,
                             const QString& versionInForce, QWidget* parent)
    : CProgramWindow(mode == MODE_MIRROR ? kTxtUpdateTitle : kTxtOfflineTitle, kPixAppIcon,
                     QSize(620, 420), parent),
      m_mode(mode),
      m_updater(updater),
      m_mirror(mirror) {
    Body_Layout()->setContentsMargins(28, 20, 28, 20);
    Body_Layout()->addWidget(
        Styled(Text(mode == MODE_MIRROR ? kTxtUpdateIntro : kTxtOfflineIntro), kTxtLabelObject));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->addWidget(Styled(Text(kTxtUpdateVersion), kTxtLabelObject), 0, 0, Qt::AlignTop);
    m_version = new QLabel(versionInForce.isEmpty() ? Text(kTxtUpdateUnknown) : versionInForce);
    m_version->setObjectName(QStringLiteral("ProgramVersion"));
    grid->addWidget(m_version, 0, 1);
    grid->addWidget(
        Styled(Text(mode == MODE_MIRROR ? kTxtUpdateSource : kTxtOfflineFile), kTxtLabelObject), 1,
        0, Qt::AlignTop);
    m_source = Styled(QString(), kTxtValueObject);
    if (mode == MODE_MIRROR) {
        m_source->setText(mirror.isEmpty() ? Text(kTxtUpdateNoMirror) : mirror);
        // With no mirror configured, the source label takes the error style and the start button
        // stays disabled.
        if (mirror.isEmpty()) {
            m_source->setObjectName(CControlSetting::Get_Object_Name(kTxtErrorObject));
        }
    }
    grid->addWidget(m_source, 1, 1);
    grid->setColumnStretch(1, 1);
    Body_Layout()->addLayout(grid);

    m_stage = Styled(QString(), kTxtLabelObject);
    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setVisible(false);
    Body_Layout()->addSpacing(4);
    Body_Layout()->addWidget(m_stage);
    Body_Layout()->addWidget(m_bar);
    m_result = Styled(QString(), kTxtValueObject);
    Body_Layout()->addWidget(m_result);
    Body_Layout()->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = Make_Button(kTxtUpdateCancel, false, this);
    m_cancel->setEnabled(false);
    m_start = Make_Button(mode == MODE_MIRROR ? kTxtUpdateNow : kTxtUpdateChooseFile, true, this);
    // In mirror mode, starting needs a mirror; in file mode, the file is chosen on click.
    m_start->setEnabled(mode == MODE_FILE || !mirror.isEmpty());
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_start);
    Body_Layout()->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &CUpdateWindow::onStartClicked);
    connect(m_cancel, &QPushButton::clicked, this, &CUpdateWindow::onCancelClicked);
    m_tick = new QTimer(this);
    m_tick->setInterval(100);
    connect(m_tick, &QTimer::timeout, this, &CUpdateWindow::onTick);
}

// Blocks until the worker ends; a download stops at the next libcurl progress callback, an install
// runs to its end.
CUpdateWindow::~CUpdateWindow() {
    m_progress.cancel = true;
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void CUpdateWindow::onStartClicked() {
    if (m_mode == MODE_MIRROR) {
        Start();
        return;
    }
    // An empty result means the dialog was dismissed, and nothing starts.
    const QString file = Chooser()->Choose_File(
        this, Text(kTxtOfflineChooseTitle), Text(kTxtOfflineFile) + QStringLiteral(" (*.kysig)"));
    if (!file.isEmpty()) {
        Start(file);
    }
}

bool CUpdateWindow::Start(const QString& file) {
    if (Is_Running()) {
        return false;
    }
    // A worker that already posted Finish may not have been joined yet; std::thread must be joined
    // before being assigned again.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_progress.stage = 0;
    m_progress.done = 0;
    m_progress.total = -1;
    m_progress.cancel = false;
    m_finished = false;
    if (m_mode == MODE_FILE) {
        m_source->setText(file);
    }
    m_result->clear();
    m_bar->setVisible(true);
    // A range of 0..0 shows Qt's busy indicator until a total size is known.
    m_bar->setRange(0, 0);
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    // The mirror and path are copied into the lambda so the worker never touches Qt strings.
    const std::string mirror = m_mirror.toStdString();
    const std::string path = file.toStdString();
    KYLOG_TRACE << "update started from " << (m_mode == MODE_MIRROR ? mirror : path).c_str();
    m_worker = std::thread([this, mirror, path] {
        kyupdate::Result r = m_mode == MODE_MIRROR ? m_updater->UpdateFromMirror(mirror, m_progress)
                                                   : m_updater->UpdateFromFile(path, m_progress);
        // The Result is copied into the queued call, and Finish runs on the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, r] { Finish(r); }, Qt::QueuedConnection);
    });
    m_tick->start();
    onTick();
    return true;
}

void CUpdateWindow::onCancelClicked() {
    m_progress.cancel = true;
    m_cancel->setEnabled(false);
}

void CUpdateWindow::onTick() {
    const auto stage = static_cast<kyupdate::Stage>(m_progress.stage.load());
    const int64_t done = m_progress.done.load(), total = m_progress.total.load();
    switch (stage) {
        case kyupdate::Stage::Downloading:
            m_stage->setText(Text(kTxtUpdateDownloading) + QStringLiteral("  ") +
                             (total > 0
                                  ? Text(kTxtUpdateProgress).arg(Size_Text(done), Size_Text(total))
                                  : Size_Text(done)));
            if (total > 0) {
                m_bar->setRange(0, 1000);
                // Per mille for a finer bar: 50 MiB of 200 MiB gives 50 * 1000 / 200 = 250.
                m_bar->setValue(static_cast<int>(done * 1000 / total));
            }
            break;
        case kyupdate::Stage::Verifying:
            m_stage->setText(Text(kTxtUpdateVerifying));
            m_bar->setRange(0, 0);
            break;
        case kyupdate::Stage::Installing:
            m_stage->setText(Text(kTxtUpdateInstalling));
            // Cancel is checked only before verifying, so it is disabled once installing starts.
            m_cancel->setEnabled(false);  // the switch to the new set is one step
            m_bar->setRange(0, 0);
            break;
        default:
            break;
    }
}

void CUpdateWindow::Finish(const kyupdate::Result& result) {
    m_finished = true;
    m_tick->stop();
    // The worker posted this call as its last step, so the join returns quickly.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    Show_Result(result);
    if (result.status == Status::Updated || result.status == Status::EngineNotOurs) {
        emit sigUpdated(Q(result.after));
    }
}

// Unreadable and InstallFailed fall through to the install-failed text, which shows detail; for
// Unreadable that is the set's path.
QString CUpdateWindow::Result_Text(const kyupdate::Result& r) {
    const QString before = r.before.empty() ? Text(kTxtUpdateUnknown) : Q(r.before);
    switch (r.status) {
        case Status::Updated:
            return Text(kTxtUpdateDone).arg(before, Q(r.after));
        case Status::EngineNotOurs:
            return Text(kTxtUpdateEngineNotOurs);
        case Status::UpToDate:
            return Text(kTxtUpdateCurrent).arg(before);
        case Status::NotNewer:
            return Text(kTxtUpdateNotNewer).arg(Q(r.after), before);
        case Status::NoMirror:
            return Text(kTxtUpdateNoMirror);
        case Status::BadMirror:
        case Status::DownloadFailed:
            return Text(kTxtUpdateDownloadFailed).arg(Q(r.detail));
        case Status::Cancelled:
            return Text(kTxtUpdateCancelled);
        case Status::NotVerified:
        case Status::BadSet:
            return Text(kTxtUpdateNotVerified);
        case Status::Busy:
            return Text(kTxtUpdateBusy);
        case Status::NoSignature:
            // detail holds the full signature path; only its file name is shown.
            return Text(kTxtOfflineNoSignature).arg(QFileInfo(Q(r.detail)).fileName());
        case Status::Unreadable:
        case Status::InstallFailed:
            break;
    }
    return Text(kTxtUpdateInstallFailed).arg(Q(r.detail));
}

void CUpdateWindow::Show_Result(const kyupdate::Result& r) {
    KYLOG_TRACE << "update ended: " << static_cast<int>(r.status) << " " << r.detail.c_str();
    const bool good = r.status == Status::Updated || r.status == Status::UpToDate ||
                      r.status == Status::EngineNotOurs;
    // The full bar is left visible only after a successful update.
    m_bar->setVisible(r.status == Status::Updated);
    m_bar->setRange(0, 100);
    m_bar->setValue(100);
    m_stage->clear();
    QString text = Result_Text(r);
    if (r.status == Status::Updated || r.status == Status::EngineNotOurs) {
        m_version->setText(Q(r.after));
        text += QStringLiteral("\n") + Text(kTxtUpdateBefore).arg(Q(r.before)) +
                QStringLiteral("    ") + Text(kTxtUpdateAfter).arg(Q(r.after));
    }
    m_result->setObjectName(
        CControlSetting::Get_Object_Name(good ? kTxtValueObject : kTxtErrorObject));
    // The object name changed, so the style is applied again to pick up the selector for the new
    // name.
    m_result->style()->unpolish(m_result);
    m_result->style()->polish(m_result);
    m_result->setText(text);
    m_cancel->setEnabled(false);
    // The button is enabled again so another update can be started.
    m_start->setEnabled(m_mode == MODE_FILE || !m_mirror.isEmpty());
}

void CUpdateWindow::closeEvent(QCloseEvent* event) {
    // A download in flight stops; an install in flight is one short step and finishes.
    m_progress.cancel = true;
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // The worker has been joined, so the base class closes with no thread running.
    CProgramWindow::closeEvent(event);
}
