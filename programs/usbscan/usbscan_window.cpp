/*
 * Builds KyUsbScan's window as a QStackedWidget of three pages: the chooser table of removable
 * volumes, a page shown when none is mounted, and the scan page. Refresh_Volumes fills the chooser
 * from kyusb::Removable_Volumes and picks the chooser or the empty page. Scan_Volume checks a
 * device name again, creates a kyusb::VolumeScan over the shared IScanDispatch and starts it on
 * the volume's mount points. A 200 ms timer then runs onPollTimer, which copies the scan's
 * progress into the widgets and fills the threat table until the progress reports finished. At
 * most one VolumeScan lives in m_scan; resetting it lets the old scan go, whether for another
 * volume, a new scan or the destructor.
 */
#include "programs/usbscan/usbscan_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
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

// The scan is polled five times a second.
constexpr int kPollMs = 200;
// Hidden per-row data: in the volume table the device name on column 0, in the threat table the
// threat's index in the scan's Threats(). Both tables sort, so a row number cannot be used to find
// either.
constexpr int kNameRole = Qt::UserRole + 1;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The object name chosen from CControlSetting picks the style. Plain text keeps labels, models and
// file paths read from the disk from being taken as markup.
QLabel* StyledLabel(int objectTextId) {
    auto* label = new QLabel;
    label->setObjectName(CControlSetting::Get_Object_Name(objectTextId));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CUsbScanWindow::CUsbScanWindow(IScanDispatch* scan, const QString& adapterError,
                               const kyusb::Roots& roots, QWidget* parent)
    : CProgramWindow(kTxtUsbTitle, kPixToolUsb, QSize(760, 540), parent),
      m_scanInterface(scan),
      m_adapterError(adapterError),
      m_roots(roots) {
    m_stack = new QStackedWidget;

    // The chooser.
    auto* chooser = new QWidget;
    auto* chooserLayout = new QVBoxLayout(chooser);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    chooserLayout->setSpacing(12);
    QLabel* intro = StyledLabel(kTxtValueObject);
    intro->setText(Text(kTxtUsbChoose));
    chooserLayout->addWidget(intro);
    m_volumes = CProgramTable::Create({Text(kTxtUsbColVolume), Text(kTxtUsbColDevice),
                                       Text(kTxtUsbColSize), Text(kTxtUsbColMounted)},
                                      {190, 100, 90, 0});
    m_volumes->setSelectionMode(QAbstractItemView::SingleSelection);
    chooserLayout->addWidget(m_volumes, 1);
    auto* chooserButtons = new QHBoxLayout;
    chooserButtons->addStretch(1);
    QPushButton* refresh = Make_Button(kTxtUsbRefresh, false, this);
    m_scanButton = Make_Button(kTxtUsbScan, true, this);
    chooserButtons->addWidget(refresh);
    chooserButtons->addWidget(m_scanButton);
    chooserLayout->addLayout(chooserButtons);
    m_stack->addWidget(chooser);

    // No removable volume mounted.
    auto* none = new QWidget;
    auto* noneLayout = new QVBoxLayout(none);
    noneLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* noneText = nullptr;
    // Create_State_Page hands its text label back through noneText, so that label can only be
    // filled after the call.
    noneLayout->addWidget(Create_State_Page(kPixStateClean, &noneText), 1);
    noneText->setText(Text(kTxtUsbNoVolume));
    auto* noneButtons = new QHBoxLayout;
    noneButtons->addStretch(1);
    QPushButton* refreshNone = Make_Button(kTxtUsbRefresh, true, this);
    noneButtons->addWidget(refreshNone);
    noneButtons->addStretch(1);
    noneLayout->addLayout(noneButtons);
    m_stack->addWidget(none);

    // The scan.
    auto* scanPage = new QWidget;
    auto* scanLayout = new QVBoxLayout(scanPage);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    scanLayout->setSpacing(10);
    m_scanTitle = StyledLabel(kTxtValueObject);
    scanLayout->addWidget(m_scanTitle);
    m_progress = new QProgressBar;
    // The range matches progress.permille; a value of 437 fills 43.7 % of the bar.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    scanLayout->addWidget(m_progress);
    m_current = StyledLabel(kTxtLabelObject);
    m_current->setMinimumWidth(1);  // a long path must not widen the window
    scanLayout->addWidget(m_current);
    m_counts = StyledLabel(kTxtLabelObject);
    scanLayout->addWidget(m_counts);
    m_threats = CProgramTable::Create(
        {Text(kTxtUsbColFile), Text(kTxtUsbColThreat), Text(kTxtUsbColState)}, {0, 190, 120});
    scanLayout->addWidget(m_threats, 1);
    m_status = StyledLabel(kTxtStatusObject);
    m_status->setWordWrap(true);
    scanLayout->addWidget(m_status);
    auto* scanButtons = new QHBoxLayout;
    scanButtons->addStretch(1);
    m_another = Make_Button(kTxtUsbAnother, false, this);
    m_stop = Make_Button(kTxtUsbStop, false, this);
    m_quarantine = Make_Button(kTxtUsbQuarantine, true, this);
    scanButtons->addWidget(m_another);
    scanButtons->addWidget(m_stop);
    scanButtons->addWidget(m_quarantine);
    scanLayout->addLayout(scanButtons);
    m_stack->addWidget(scanPage);

    Body_Layout()->addWidget(m_stack, 1);

    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &CUsbScanWindow::onPollTimer);
    connect(refresh, &QPushButton::clicked, this, &CUsbScanWindow::Refresh_Volumes);
    connect(refreshNone, &QPushButton::clicked, this, &CUsbScanWindow::Refresh_Volumes);
    connect(m_scanButton, &QPushButton::clicked, this, &CUsbScanWindow::onScanClicked);
    // A double-click goes through onScanClicked, which reads the selected row rather than the
    // clicked cell.
    connect(m_volumes, &QTableWidget::cellDoubleClicked, this, &CUsbScanWindow::onScanClicked);
    // Scan is enabled only while a row is selected.
    connect(m_volumes, &QTableWidget::itemSelectionChanged, this, [this]() {
        m_scanButton->setEnabled(!m_volumes->selectionModel()->selectedRows().isEmpty());
    });
    connect(m_stop, &QPushButton::clicked, this, &CUsbScanWindow::onStopClicked);
    connect(m_quarantine, &QPushButton::clicked, this, &CUsbScanWindow::onQuarantineClicked);
    connect(m_another, &QPushButton::clicked, this, &CUsbScanWindow::onAnotherClicked);
    // The first fill decides whether the window opens on the chooser or on the empty page.
    Refresh_Volumes();
}

CUsbScanWindow::~CUsbScanWindow() {
    m_poll->stop();
    m_scan.reset();  // stops and waits for the scan before the widgets go
}

// Gives the label, or the unnamed text when there is none, followed by the model in parentheses
// when one is known. Label "DATA" with model "Vendor Disk" gives "DATA (Vendor Disk)"; no label
// and no model gives the unnamed text alone.
QString CUsbScanWindow::Volume_Title(const kyusb::Volume& volume) {
    const QString label = volume.label.empty() ? Text(kTxtUsbUnnamed) : Q(volume.label);
    return volume.model.empty() ? label : label + QStringLiteral(" (") + Q(volume.model) + ')';
}

// Ok gives an empty string, which is what Scan_Volume takes to mean that nothing was refused.
QString CUsbScanWindow::Refusal_Text(kyusb::Check check, const QString& name) {
    switch (check) {
        case kyusb::Check::NotRemovable:
            return Text(kTxtUsbNotRemovable).arg(name);
        case kyusb::Check::NotMounted:
            return Text(kTxtUsbNotMounted).arg(name);
        case kyusb::Check::Ok:
            return QString();
        case kyusb::Check::BadName:
        case kyusb::Check::NoSuchDevice:
            break;
    }
    // A name of any length or bytes: shown cut, never as markup.
    return Text(kTxtUsbNoDevice).arg(name.left(64));
}

void CUsbScanWindow::Refresh_Volumes() {
    const std::vector<kyusb::Volume> volumes = kyusb::Removable_Volumes(m_roots);
    // Sorting is off while the table fills: on a sorted table each setItem can move its row, and
    // the later cells would then land in the wrong rows.
    m_volumes->setSortingEnabled(false);
    m_volumes->clearContents();
    m_volumes->setRowCount(static_cast<int>(volumes.size()));
    for (int i = 0; i < static_cast<int>(volumes.size()); ++i) {
        const kyusb::Volume& volume = volumes[static_cast<std::size_t>(i)];
        QStringList mounts;
        for (const std::string& mount : volume.mountPoints) {
            mounts << Q(mount);
        }
        // The device name rides on the title cell, which is the column onScanClicked reads through
        // selectedRows(0).
        auto* title = CProgramTable::Item(Volume_Title(volume));
        title->setData(kNameRole, Q(volume.name));
        m_volumes->setItem(i, 0, title);
        m_volumes->setItem(i, 1, CProgramTable::Item(Q(volume.name)));
        m_volumes->setItem(
            i, 2,
            CProgramTable::Sort_Item(Size_Text(static_cast<qint64>(volume.sizeBytes)),
                                     static_cast<qint64>(volume.sizeBytes)));
        m_volumes->setItem(
            i, 3,
            CProgramTable::Item(mounts.join(QStringLiteral(", ")), mounts.join(QLatin1Char('\n'))));
    }
    m_volumes->setSortingEnabled(true);
    if (!volumes.empty()) {
        // After sorting is back on, row 0 is the first row in sorted order; selecting it lets Scan
        // be pressed straight away.
        m_volumes->selectRow(0);
    }
    m_scanButton->setEnabled(!volumes.empty());
    // The page changes unless a scan object exists and the scan page is showing. onAnotherClicked
    // resets m_scan first, so that path still returns to the chooser.
    if (m_scan == nullptr || m_stack->currentIndex() != PAGE_SCAN) {
        m_stack->setCurrentIndex(volumes.empty() ? PAGE_NO_VOLUME : PAGE_CHOOSER);
    }
}

// The refusal comes from the first check that fails: Check_Volume (listed by the kernel,
// removable, mounted), then a loaded adapter, then no scan still running. A scan that has finished
// does not block a new one and is replaced.
bool CUsbScanWindow::Scan_Volume(const QString& name, QString* refusal) {
    kyusb::Volume volume;
    const kyusb::Check check = kyusb::Check_Volume(m_roots, name.toStdString(), volume);
    QString why;
    if (check != kyusb::Check::Ok) {
        why = Refusal_Text(check, name);
    } else if (m_scanInterface == nullptr) {
        why = Text(kTxtAdapterMissing).arg(m_adapterError);
    } else if (m_scan != nullptr && !m_scan->Progress().finished) {
        why = Text(kTxtUsbBusy);
    }
    if (why.isEmpty()) {
        // The old scan is let go before the new one is made, so two scans never exist at once and
        // the old scan's log is written before the next begins.
        m_scan.reset();
        m_scan = std::make_unique<kyusb::VolumeScan>(*m_scanInterface);
        if (m_scan->Start(volume.mountPoints) != 0) {
            why = Text(kTxtUsbNotStarted);
        }
    }
    if (!why.isEmpty()) {
        // Every refusal is logged; the text reaches the caller only when refusal is not null.
        KYLOG_ERROR << "volume scan refused: " << why.toStdString().c_str();
        if (refusal != nullptr) {
            *refusal = why;
        }
        return false;
    }
    // The title is kept so that onPollTimer can put it back in place of the "scanning" text when
    // the scan ends.
    m_volumeTitle = Volume_Title(volume);
    m_scanTitle->setText(Text(kTxtUsbScanning).arg(m_volumeTitle));
    // The threat table starts with zero rows, so onPollTimer's comparison with progress.threats
    // refills it as soon as the first threat is counted.
    m_threats->clearContents();
    m_threats->setRowCount(0);
    m_status->clear();
    m_progress->setValue(0);
    // Only Stop shows while scanning; Another and Quarantine appear once the scan is finished.
    m_stop->setVisible(true);
    m_quarantine->setVisible(false);
    m_another->setVisible(false);
    m_stack->setCurrentIndex(PAGE_SCAN);
    m_poll->start();
    // One poll straight away, so the page shows the scan's state without waiting 200 ms for the
    // timer.
    onPollTimer();
    return true;
}

int CUsbScanWindow::Current_Page() const {
    return m_stack->currentIndex();
}

void CUsbScanWindow::onScanClicked() {
    const QList<QModelIndex> rows = m_volumes->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        return;
    }
    QString refusal;
    // On a refusal the notice is shown and the list is read again, so a volume that has gone or
    // been unmounted drops out of the chooser.
    if (!Scan_Volume(rows.first().data(kNameRole).toString(), &refusal)) {
        Show_Notice(refusal, QString(), 1);
        Refresh_Volumes();
    }
}

void CUsbScanWindow::onStopClicked() {
    if (m_scan != nullptr) {
        m_scan->Stop();
    }
}

void CUsbScanWindow::onQuarantineClicked() {
    if (m_scan == nullptr) {
        return;
    }
    // The rows chosen, or every threat not moved yet when none is.
    std::vector<std::size_t> indexes;
    // Each selected row gives its index into Threats() through kNameRole, so the right threat is
    // found whatever order the table is sorted in.
    for (const QModelIndex& index : m_threats->selectionModel()->selectedRows(0)) {
        indexes.push_back(static_cast<std::size_t>(index.data(kNameRole).toInt()));
    }
    if (indexes.empty()) {
        for (std::size_t i = 0; i < m_scan->Threats().size(); ++i) {
            indexes.push_back(i);
        }
    }
    m_scan->Quarantine(indexes);
    // A redraw shows the new states and hides Quarantine once no threat is left to move.
    Show_Threats();
}

void CUsbScanWindow::onAnotherClicked() {
    m_scan.reset();
    m_stack->setCurrentIndex(PAGE_CHOOSER);
    Refresh_Volumes();
}

void CUsbScanWindow::Show_Threats() {
    const std::vector<kyusb::FoundThreat> threats = m_scan->Threats();
    m_threats->setSortingEnabled(false);
    m_threats->setRowCount(static_cast<int>(threats.size()));
    bool left = false;
    for (int i = 0; i < static_cast<int>(threats.size()); ++i) {
        const kyusb::FoundThreat& threat = threats[static_cast<std::size_t>(i)];
        const int stateText = threat.state == kyusb::ThreatState::Quarantined ? kTxtUsbQuarantined
                              : threat.state == kyusb::ThreatState::Failed    ? kTxtUsbFailed
                                                                              : kTxtUsbFound;
        // Both Found and Failed count as left, so a failed move can be tried again.
        left = left || threat.state != kyusb::ThreatState::Quarantined;
        auto* path = CProgramTable::Item(Q(threat.path));
        // The row's position in Threats() is stored before sorting can move the row.
        path->setData(kNameRole, i);
        m_threats->setItem(i, 0, path);
        m_threats->setItem(i, 1, CProgramTable::Item(Q(threat.name)));
        m_threats->setItem(i, 2, CProgramTable::Item(Text(stateText)));
    }
    m_threats->setSortingEnabled(true);
    const bool finished = m_scan->Progress().finished;
    // Quarantine shows only after the scan has finished and while some threat is not quarantined:
    // with 3 threats, 2 quarantined and 1 failed, it stays visible.
    m_quarantine->setVisible(finished && left);
}

void CUsbScanWindow::onPollTimer() {
    // With no scan (for example after Another) the timer stops itself.
    if (m_scan == nullptr) {
        m_poll->stop();
        return;
    }
    const kyusb::ScanProgress progress = m_scan->Progress();
    m_progress->setValue(progress.permille);
    // A path that is too long is cut in the middle to the label's width; the full path stays in
    // the tooltip.
    m_current->setText(m_current->fontMetrics().elidedText(Q(progress.currentFile), Qt::ElideMiddle,
                                                           m_current->width()));
    m_current->setToolTip(Q(progress.currentFile));
    m_counts->setText(Text(kTxtUsbCounts).arg(progress.files).arg(progress.threats));
    // The threat table is refilled only when the count changes: with 2 rows shown and
    // progress.threats at 3, it is rebuilt on this tick.
    if (static_cast<std::size_t>(m_threats->rowCount()) != progress.threats) {
        Show_Threats();
    }
    if (!progress.finished) {
        return;
    }
    // The scan log is written when the scan is let go (another volume, the window
    // closed), so that it holds how each threat ended.
    m_poll->stop();
    m_stop->setVisible(false);
    m_another->setVisible(true);
    m_scanTitle->setText(m_volumeTitle);
    // Aborted is tested before stopped, and stopped before the threat count, so a lost or stopped
    // scan is never reported as clean.
    if (progress.aborted) {
        m_status->setText(Text(kTxtUsbLost));
    } else if (progress.stopped) {
        m_status->setText(Text(kTxtUsbStopped).arg(progress.files));
    } else if (progress.threats == 0) {
        m_status->setText(Text(kTxtUsbClean).arg(progress.files));
    } else {
        m_status->setText(Text(kTxtUsbThreats).arg(progress.files).arg(progress.threats));
    }
    // One last redraw after the finish, so Quarantine can appear even when the threat count did
    // not change.
    Show_Threats();
}

void CUsbScanWindow::closeEvent(QCloseEvent* event) {
    // Close only asks the scan to stop; the destructor's reset is what waits for it.
    if (m_scan != nullptr) {
        m_scan->Stop();
    }
    CProgramWindow::closeEvent(event);
}
