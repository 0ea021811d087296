/*
 * Builds the privacy monitor page and keeps it current. The first of Init_Monitor, showEvent or
 * Show_Report builds the labels, list and empty box once. A worker thread started by showEvent
 * then calls kyprivacy::Probe and posts each report to the GUI thread, where Show_Report refills
 * the list, status and notes and Lay_Out places everything again. m_lock guards m_shown and
 * m_stopping, which showEvent, hideEvent and the destructor set and the worker waits on. Texts and
 * pictures come from the library's own pools, which Load_Texts fills once from the host's resource
 * files.
 */
#include "product/privacy_monitor/monitorwidget.h"

#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QTreeWidget>
#include <QVariant>

#include <chrono>
#include <utility>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kystringpool.h"
#include "base_ui/tools/uiresources.h"
#include "foundation/log.h"

namespace {

// Ids into the string pool that Load_Texts fills; kTextNone is also the entry Load_Texts reads to
// tell whether the pool is already filled.
constexpr int kTextNone = 4410;
constexpr int kTextInUse = 4411;
constexpr int kTextColDevice = 4412;
constexpr int kTextColProgram = 4413;
constexpr int kTextColUser = 4414;
constexpr int kTextColPid = 4415;
constexpr int kTextCamera = 4416;
constexpr int kTextMicrophone = 4417;
constexpr int kTextSoundServer = 4418;
constexpr int kTextSoundServerNote = 4419;
constexpr int kTextNotExamined = 4420;
constexpr int kTextHidePid = 4421;
constexpr int kTextUnreadable = 4422;
constexpr int kTextChecked = 4423;
constexpr int kTextChecking = 4424;
constexpr int kTextEmptyHint = 4425;
// Id into the pixmap pool, turned into a file path by CControlSetting::Get_Pixmap_Path for the
// empty-state picture.
constexpr int kPixEmpty = 4410;

// Below the host page's back button and title.
constexpr int kTop = 60;
// Inset on both sides, so the parts get the widget's width minus 60.
constexpr int kMargin = 30;
// Lay_Out stacks these rows from the top: the status line at 0, the checked-time line at 24, and
// the list at 24 + 18 + 14 = 56.
constexpr int kStatusHeight = 24;
constexpr int kCheckedHeight = 18;
// A visible note gets at least this height, even when heightForWidth reports less.
constexpr int kNoteLineHeight = 18;

// Every user-facing string goes through here, so the page shows whichever language Load_Texts put
// into the pool.
QString Text(int id) {
    return CControlSetting::Get_Text(id);
}

// Probe fields are raw bytes from proc and sysfs; passing the length reads all of them as UTF-8.
QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Plain text only: names come from processes and devices, which anyone may name.
QLabel* PlainLabel(const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

const char* const CPrivacyMonitorWidget::STATUS_NAME = "MonitorStatus";
const char* const CPrivacyMonitorWidget::CHECKED_NAME = "MonitorChecked";
const char* const CPrivacyMonitorWidget::LIST_NAME = "MonitorList";
const char* const CPrivacyMonitorWidget::EMPTY_NAME = "MonitorEmpty";
const char* const CPrivacyMonitorWidget::NOTE_NAME = "MonitorNote";

// Only stores the probe options. No child widget or thread exists until Init_Monitor, Show_Report
// or showEvent runs.
CPrivacyMonitorWidget::CPrivacyMonitorWidget(const kyprivacy::ProbeOptions& options,
                                             QWidget* parent)
    : IAntivirusMonitorWidget(parent), m_options(options) {
    setObjectName(QStringLiteral("PrivacyMonitor"));
}

// m_stopping is set under the lock before the notify, so the worker sees it at its next predicate
// check in either wait. The join blocks until any Probe call still running has returned.
CPrivacyMonitorWidget::~CPrivacyMonitorWidget() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // Results the worker posted before it ended die with this object (QObject drops
    // the events posted to it).
}

// The widget covers the parent below its top kTop pixels: an 800x600 parent gives (0, 60, 800,
// 540). A parent shorter than 60 gives height 0, never a negative height.
void CPrivacyMonitorWidget::Set_Parent_Widget(QWidget* parent) {
    setParent(parent);
    if (parent != nullptr) {
        setGeometry(0, kTop, parent->width(), qMax(0, parent->height() - kTop));
    }
}

void CPrivacyMonitorWidget::Load_Texts() {
    // A library has pools of its own: fill them from the host's resource files the
    // first time, in the host's language.
    StringPoolItem probe;
    // A non-empty kTextNone means the pools were filled earlier, so the files are read only on the
    // first call that finds it empty.
    CKyStringPool::GetItem(kTextNone, probe);
    if (!probe.text.isEmpty()) {
        return;
    }
    // The host can name its language folder through the property on the parent. With no parent or
    // an empty value, the default language folder is used.
    QString folder;
    if (parentWidget() != nullptr) {
        folder = parentWidget()->property(ANTIVIRUS_MONITOR_LANGUAGE_PROPERTY).toString();
    }
    if (folder.isEmpty()) {
        folder = CKyUiResources::Xml_Language_Folder();
    }
    // The folder is joined to the file name with no separator, so it must already end in one. A
    // failed load is only logged, and the widget is still built.
    if (CKyStringPool::LoadXml(folder + QStringLiteral("vemo_client_ui_text.xml")) < 0) {
        KYLOG_ERROR << "load monitor texts failed.";
    }
    if (CKyPixmapPool::LoadXml(CKyUiResources::Xml_Public_Folder() +
                               QStringLiteral("vemo_client_ui_image.xml")) < 0) {
        KYLOG_ERROR << "load monitor pictures failed.";
    }
}

// Builds the children at most once. m_built is set before anything else, so the Lay_Out call at
// the end does not return early.
void CPrivacyMonitorWidget::Init_Monitor() {
    if (m_built) {
        return;
    }
    m_built = true;
    Load_Texts();

    m_statusDot = PlainLabel("MonitorStatusDot", this);
    m_statusLabel = PlainLabel(STATUS_NAME, this);
    // This text stays until the first report arrives from the worker.
    m_statusLabel->setText(Text(kTextChecking));
    m_checkedLabel = PlainLabel(CHECKED_NAME, this);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QLatin1String(LIST_NAME));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    // The list is for display only: no selection and no focus.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHeaderLabels(
        {Text(kTextColDevice), Text(kTextColProgram), Text(kTextColUser), Text(kTextColPid)});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsMovable(false);
    // The list and the empty box both start hidden; Show_Report shows exactly one of them.
    m_list->hide();

    m_emptyBox = new QWidget(this);
    m_emptyBox->setObjectName(QLatin1String(EMPTY_NAME));
    m_emptyBox->hide();
    m_emptyPicture = new QLabel(m_emptyBox);
    m_emptyPicture->setObjectName(QStringLiteral("MonitorEmptyPicture"));
    m_emptyPicture->setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(kPixEmpty)));
    // Sizes the label to its pixmap, and Lay_Out uses that size to centre it.
    m_emptyPicture->adjustSize();
    m_emptyText = PlainLabel("MonitorEmptyText", m_emptyBox);
    m_emptyText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyText->setWordWrap(true);

    m_noteLabel = PlainLabel(NOTE_NAME, this);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Hidden, so Lay_Out reserves no note space until Show_Report has notes to show.
    m_noteLabel->hide();
    Lay_Out();
}

// Places every part from the current size. It runs after building, on each resize and after each
// report, because the note height depends on the note text.
void CPrivacyMonitorWidget::Lay_Out() {
    // Before Init_Monitor the child pointers are null, so resizes that arrive earlier do nothing.
    if (!m_built) {
        return;
    }
    const int innerWidth = qMax(0, width() - 2 * kMargin);
    m_statusDot->setGeometry(kMargin, 8, 10, 10);
    m_statusLabel->setGeometry(kMargin + 18, 0, qMax(0, innerWidth - 18), kStatusHeight);
    m_checkedLabel->setGeometry(kMargin + 18, kStatusHeight, qMax(0, innerWidth - 18),
                                kCheckedHeight);

    // The notes take the lines they need at the bottom; the list the rest.
    int noteHeight = 0;
    // isVisibleTo(this) rather than isVisible, so note space is still reserved while the whole
    // page is hidden.
    if (m_noteLabel->isVisibleTo(this)) {
        noteHeight = qMax(kNoteLineHeight, m_noteLabel->heightForWidth(innerWidth));
    }
    const int listTop = kStatusHeight + kCheckedHeight + 14;
    const int bottom = height() - 16;
    // With height 600 and no notes: bottom 584, list 56 to 584, height 528. A two-line note of 36
    // takes 36 + 10 more, leaving 482.
    const int listHeight = qMax(0, bottom - listTop - (noteHeight > 0 ? noteHeight + 10 : 0));
    m_list->setGeometry(kMargin, listTop, innerWidth, listHeight);
    m_emptyBox->setGeometry(kMargin, listTop, innerWidth, listHeight);
    // The picture's bottom edge sits at the middle of the list area, with the hint text 12 pixels
    // below it.
    const int pictureTop = qMax(0, listHeight / 2 - m_emptyPicture->height());
    m_emptyPicture->move((innerWidth - m_emptyPicture->width()) / 2, pictureTop);
    m_emptyText->setGeometry(0, pictureTop + m_emptyPicture->height() + 12, innerWidth, 40);
    m_noteLabel->setGeometry(kMargin, bottom - noteHeight, innerWidth, noteHeight);

    // Device and program share what the user and process id columns leave.
    const int pidWidth = 90;
    const int userWidth = 110;
    const int rest = qMax(0, innerWidth - pidWidth - userWidth - 4);
    // With innerWidth 740, rest is 536: the device column gets 536 * 11 / 20 = 294 and program
    // gets 242, so any rounding remainder goes to program.
    m_list->setColumnWidth(0, rest * 11 / 20);
    m_list->setColumnWidth(1, rest - rest * 11 / 20);
    m_list->setColumnWidth(2, userWidth);
    m_list->setColumnWidth(3, pidWidth);
}

// Also runs for the setGeometry in Set_Parent_Widget, so the first placement happens there.
void CPrivacyMonitorWidget::resizeEvent(QResizeEvent* event) {
    IAntivirusMonitorWidget::resizeEvent(event);
    Lay_Out();
}

// Runs on the GUI thread, from the worker's queued calls or directly. The list is rebuilt from
// scratch, so programs that have released a device drop out on the next report.
void CPrivacyMonitorWidget::Show_Report(const kyprivacy::ProbeReport& report,
                                        const QDateTime& when) {
    if (!m_built) {
        Init_Monitor();
    }
    m_list->clear();
    bool soundServer = false;
    for (const kyprivacy::DeviceUse& use : report.uses) {
        const QString kind =
            Text(use.kind == kyprivacy::DeviceKind::Camera ? kTextCamera : kTextMicrophone);
        const QString device = FromBytes(use.device);
        // With no device name, the path the device was opened by is shown instead.
        const QString name = use.deviceName.empty() ? device : FromBytes(use.deviceName);
        QString program = FromBytes(use.program);
        if (use.server != kyprivacy::SoundServer::None) {
            soundServer = true;
            // For example, program pipewire with server PipeWire shows "pipewire (" + the pooled
            // text filled with "PipeWire" + ")".
            program +=
                QStringLiteral(" (") +
                Text(kTextSoundServer).arg(QLatin1String(kyprivacy::ServerName(use.server))) +
                QLatin1Char(')');
        }
        // The item is appended as a top-level row; the list owns it, and clear() deletes it on the
        // next report.
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, kind + QStringLiteral(" · ") + name);
        item->setToolTip(0, kind + QStringLiteral(" · ") + name + QLatin1Char('\n') + device);
        item->setText(1, program);
        item->setToolTip(
            1, use.exe.empty() ? program : program + QLatin1Char('\n') + FromBytes(use.exe));
        item->setText(2, FromBytes(use.user));
        item->setToolTip(2, FromBytes(use.user));
        item->setText(3, QString::number(use.pid));
    }

    const bool inUse = !report.uses.empty();
    // Distinct programs: one process holding a camera and a microphone counts once.
    QList<int> pids;
    for (const kyprivacy::DeviceUse& use : report.uses) {
        if (!pids.contains(use.pid)) {
            pids.append(use.pid);
        }
    }
    // An unreadable proc comes first; Probe returns such a report with no rows.
    if (!report.readable) {
        m_statusLabel->setText(Text(kTextUnreadable));
    } else if (inUse) {
        m_statusLabel->setText(Text(kTextInUse).arg(pids.size()));
    } else {
        m_statusLabel->setText(Text(kTextNone));
    }
    // Nothing found is only "clear" when every process could be looked at.
    const char* state = inUse                                                            ? "inuse"
                        : (report.notExamined > 0 || report.hidePid || !report.readable) ? "partial"
                                                                                         : "clear";
    // The state property drives the style sheet. Unpolishing and polishing again makes Qt apply
    // the property-dependent rules to the new value.
    for (QWidget* widget :
         {static_cast<QWidget*>(m_statusDot), static_cast<QWidget*>(m_statusLabel)}) {
        widget->setProperty("state", QLatin1String(state));
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    // Only the time of day is shown, not the date.
    m_checkedLabel->setText(Text(kTextChecked).arg(when.toString(QStringLiteral("HH:mm:ss"))));

    QStringList notes;
    if (soundServer) {
        notes << Text(kTextSoundServerNote);
    }
    if (report.notExamined > 0) {
        notes << Text(kTextNotExamined).arg(report.notExamined);
    }
    if (report.hidePid) {
        notes << Text(kTextHidePid);
    }
    // One note per line; an empty list hides the label and frees its space.
    m_noteLabel->setText(notes.join(QLatin1Char('\n')));
    m_noteLabel->setVisible(!notes.isEmpty());
    m_list->setVisible(inUse);
    // With proc unreadable, the empty box shows only its picture; the status line carries the
    // unreadable text.
    m_emptyText->setText(report.readable ? Text(kTextEmptyHint) : QString());
    m_emptyBox->setVisible(!inUse);
    // Runs after the visibility changes, so the note and list heights match what is now shown.
    Lay_Out();
}

// The worker is started on the first show only. Later shows set m_shown and notify, which ends the
// worker's timed wait early so it probes at once.
void CPrivacyMonitorWidget::showEvent(QShowEvent* event) {
    IAntivirusMonitorWidget::showEvent(event);
    if (!m_built) {
        Init_Monitor();
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_shown = true;
    }
    // The worker leaves its loop only on m_stopping, so after the first show it stays joinable and
    // no second thread is made.
    if (!m_worker.joinable()) {
        m_worker = std::thread(&CPrivacyMonitorWidget::Worker_Loop, this);
    }
    m_wake.notify_all();
}

// No notify here. A worker in its timed wait sleeps out the rest of the interval, then blocks in
// the first wait until the next show.
void CPrivacyMonitorWidget::hideEvent(QHideEvent* event) {
    IAntivirusMonitorWidget::hideEvent(event);
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown = false;
}

// The lock is held only around the flags. It is released for Probe and the post, so showEvent,
// hideEvent and the destructor never wait on a probe.
void CPrivacyMonitorWidget::Worker_Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        // Blocks while the widget is hidden; returns at once when it is shown or stopping.
        m_wake.wait(lock, [this]() { return m_stopping || m_shown; });
        if (m_stopping) {
            return;
        }
        lock.unlock();
        kyprivacy::ProbeReport report = kyprivacy::Probe(m_options);
        const QDateTime when = QDateTime::currentDateTime();
        // Handed to the GUI thread; dropped there if this widget is gone by then.
        QMetaObject::invokeMethod(
            this, [this, report = std::move(report), when]() { Show_Report(report, when); },
            Qt::QueuedConnection);
        lock.lock();
        // The next look in two seconds; a hide in between stops the polling, a show
        // starts it again at once.
        const bool wasShown = m_shown;
        // wasShown is m_shown after the probe. If the widget is still shown, the next probe comes
        // after POLL_INTERVAL_MS. If it was hidden meanwhile, the wait lasts until the next show,
        // whose notify ends it at once.
        m_wake.wait_for(lock, std::chrono::milliseconds(POLL_INTERVAL_MS),
                        [this, wasShown]() { return m_stopping || m_shown != wasShown; });
    }
}
