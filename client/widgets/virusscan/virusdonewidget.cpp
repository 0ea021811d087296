/*
 * Shows the result page of a scan. The constructor builds the labels, the animated picture, the
 * "not scanned" link, the upload check box and the done button. onDealDoneWidgetShow fills them
 * from a ResultWidgetStruct, chooses the title, state text and picture, plays the picture once and
 * lays everything out again with Place. The upload box mirrors a config value: Get_Check_State
 * reads it, and the done button writes it back before emitting sigMainWidget. Both config calls
 * return at once while m_config is null.
 */
#include "client/widgets/virusscan/virusdonewidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include "base_ui/controls/commonbutton.h"
#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/virusscan/notscanneddialog.h"
#include "foundation/log.h"

namespace {

constexpr int kTextTitle = 650;
constexpr int kTextTitleStopped = 6043;
constexpr int kTextTime = 651;
constexpr int kTextFiles = 655;
constexpr int kTextDealt = 656;
constexpr int kTextUndealt = 658;
constexpr int kTextTrusted = 6029;
constexpr int kTextRisk = 682;
constexpr int kTextSafe = 686;
constexpr int kTextIncomplete = 6020;
constexpr int kTextNotScanned = 6044;
constexpr int kTextNotScannedView = 6045;
constexpr int kTextNotAllScanned = 6057;
constexpr int kTextDone = 653;
constexpr int kTextUpload = 654;
constexpr int kPixClean = 3032;
constexpr int kPixRisk = 3033;
constexpr int kPixStopped = 3034;
constexpr int kNumResultFrames = 1868;
constexpr int kPixPrimary = 3070;
// One frame every 200 ms (the label's pace), then the last one stays.
constexpr int kFrameMs = 200;

QLabel* Make_Label(QWidget* parent, const char* object) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(object));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

VirusDoneWidget::VirusDoneWidget(SystemHooks* hooks, QWidget* parent)
    : QWidget(parent), m_hooks(hooks) {
    resize(674, 530);
    // At least 1, so frames - 1 is never negative. Starting on the last frame keeps the picture
    // still until a result is shown.
    const int frames = qMax(1, CControlSetting::Get_Number(kNumResultFrames));
    m_picture = new CCustomizeGifLabel(CControlSetting::Get_Pixmap_Path(kPixClean), frames, this);
    m_picture->Set_Frame(frames - 1);
    m_pictureTimer = new QTimer(this);
    m_pictureTimer->setSingleShot(true);
    // When this single-shot timer fires, it pins the picture to its last frame.
    connect(m_pictureTimer, &QTimer::timeout, this,
            [this]() { m_picture->Set_Frame(m_picture->Frame_Count() - 1); });
    m_title = Make_Label(this, "ResultTitle");
    m_title->setText(CControlSetting::Get_Text(kTextTitle));
    m_state = Make_Label(this, "ResultStateSafe");
    m_state->setWordWrap(true);
    m_time = Make_Label(this, "ResultInfoLabel");
    m_files = Make_Label(this, "ResultInfoLabel");
    m_dealt = Make_Label(this, "ResultInfoLabel");
    m_undealt = Make_Label(this, "ResultInfoLabel");
    m_trusted = Make_Label(this, "ResultInfoLabel");
    m_notScanned = Make_Label(this, "ResultInfoLabel");
    // Replaces the object name Make_Label gave it, so this line takes its own style.
    m_notScanned->setObjectName(QStringLiteral("ResultNotScannedLabel"));
    m_notScannedLink = new CSkinLabel(this);
    m_notScannedLink->setObjectName(QStringLiteral("DetailLink"));
    m_notScannedLink->setTextFormat(Qt::PlainText);
    m_notScannedLink->setText(CControlSetting::Get_Text(kTextNotScannedView));
    m_notScannedLink->setCursor(Qt::PointingHandCursor);
    connect(m_notScannedLink, &CSkinLabel::clicked, this, &VirusDoneWidget::onShowNotScanned);
    m_upload = new QCheckBox(this);
    m_upload->setObjectName(QStringLiteral("ResultUploadCheck"));
    m_upload->setText(CControlSetting::Get_Text(kTextUpload));
    m_done = new CCommonButton(CControlSetting::Get_Pixmap_Path(kPixPrimary), 4, this);
    m_done->setText(CControlSetting::Get_Text(kTextDone));
    m_done->setTextColor(QColor(QStringLiteral("#FFFFFF")));
    m_done->setCursor(Qt::PointingHandCursor);
    connect(m_done, &CCommonButton::clicked, this, &VirusDoneWidget::onDealDoneClicked);
    Place();
}

VirusDoneWidget::~VirusDoneWidget() {
    KYLOG_TRACE << "relase virus done widget!";
}

// Lines start at y = 172 and step 30 px. Only trusted and not-scanned are skipped when hidden, so
// the lines after them close up. With trusted hidden, not-scanned sits at 172 + 4*30 = 292 instead
// of 322.
void VirusDoneWidget::Place() {
    const int x = 64;
    m_picture->move(x, 56);
    // The text column starts 28 px right of the picture, which counts as at least 72 px wide.
    const int textX = x + qMax(72, m_picture->width()) + 28;
    const int textWidth = width() - textX - 40;
    m_title->setGeometry(textX, 58, textWidth, 30);
    m_state->setGeometry(textX, 94, textWidth, 40);
    int y = 172;
    for (QLabel* label : {m_time, m_files, m_dealt, m_undealt, m_trusted, m_notScanned}) {
        if (label->isHidden() && (label == m_trusted || label == m_notScanned)) {
            continue;
        }
        label->setGeometry(textX, y, textWidth, 24);
        y += 30;
    }
    // The link follows its line's text.
    m_notScanned->adjustSize();
    // adjustSize fits the width to the text, then the height goes back to 24. The link is placed
    // 16 px past its right edge and centred within those 24 px.
    m_notScanned->resize(m_notScanned->width(), 24);
    m_notScannedLink->adjustSize();
    m_notScannedLink->move(m_notScanned->geometry().right() + 16,
                           m_notScanned->y() + (24 - m_notScannedLink->height()) / 2);
    m_upload->adjustSize();
    m_upload->move(textX, 372);
    m_done->move(textX, 420);
}

void VirusDoneWidget::Get_Check_State() {
    if (m_config == nullptr) {
        return;
    }
    int upload = 0;
    // If the read fails, the check box keeps whatever state it had.
    if (!m_config->GetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, upload)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_SCAN_UPLOAD failed.";
        return;
    }
    m_upload->setChecked(upload != 0);
}

void VirusDoneWidget::Set_Check_State() {
    if (m_config == nullptr) {
        return;
    }
    if (m_config->SetConfigInfo(ENUM_CONFIG_SCAN_UPLOAD, m_upload->isChecked() ? 1 : 0)) {
        KYLOG_DEBUG << "SetConfigInfo ENUM_CONFIG_SCAN_UPLOAD success.";
    } else {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_SCAN_UPLOAD fails.";
    }
}

void VirusDoneWidget::onDealDoneWidgetShow(const ResultWidgetStruct& result) {
    KYLOG_TRACE << "Show Deal Done Widget";
    KYLOG_DEBUG << "sum file number" << result.fileCount.toStdU16String();
    KYLOG_DEBUG << "dealvirus number" << result.dealNum;
    KYLOG_DEBUG << "undeal virus number" << result.unDealNum;
    KYLOG_DEBUG << "not scanned number " << result.notScanned;
    m_result = result;
    const auto line = [](int caption, const QString& value) {
        return QStringLiteral("%1 %2").arg(CControlSetting::Get_Text(caption), value);
    };
    m_time->setText(line(kTextTime, result.scanTime));
    m_files->setText(line(kTextFiles, result.fileCount));
    m_dealt->setText(line(kTextDealt, QString::number(result.dealNum)));
    m_undealt->setText(line(kTextUndealt, QString::number(result.unDealNum)));
    m_trusted->setText(line(kTextTrusted, QString::number(result.trustNum)));
    m_trusted->setVisible(result.trustNum > 0);
    m_notScanned->setText(line(kTextNotScanned, QString::number(result.notScanned)));
    m_notScanned->setVisible(result.notScanned > 0);
    m_notScannedLink->setVisible(result.notScanned > 0);
    // Any undealt threat makes it a risk. With none, an unfinished scan reads as stopped, and a
    // finished one with unscanned files reads as partial. Example: unDealNum 0, completed true,
    // notScanned 3 gives partial: the not-all-scanned text, the stopped picture and the normal
    // title. Only stopped changes the title.
    const bool risk = result.unDealNum >= 1;
    // A scan that did not finish, or did not judge every file, never reads as a clean
    // bill of health.
    const bool stopped = !risk && !result.completed;
    const bool partial = !risk && result.completed && result.notScanned > 0;
    int state = risk ? kTextRisk : kTextSafe;
    int picture = risk ? kPixRisk : kPixClean;
    if (stopped || partial) {
        state = stopped ? kTextIncomplete : kTextNotAllScanned;
        picture = kPixStopped;
    }
    m_title->setText(CControlSetting::Get_Text(stopped ? kTextTitleStopped : kTextTitle));
    m_state->setText(CControlSetting::Get_Text(state));
    m_state->setObjectName(risk                 ? QStringLiteral("ResultStateRisk")
                           : stopped || partial ? QStringLiteral("ResultStateWarn")
                                                : QStringLiteral("ResultStateSafe"));
    // Unpolish and polish make the style sheet re-apply its object-name selector after the name
    // changed just above.
    m_state->style()->unpolish(m_state);
    m_state->style()->polish(m_state);
    // The picture plays once, then holds its last frame.
    const int frames = qMax(1, CControlSetting::Get_Number(kNumResultFrames));
    m_picture->Set_Picture(CControlSetting::Get_Pixmap_Path(picture), frames);
    // The picture plays frames 0 to frames - 1 from the first one again on each call.
    m_picture->Set_Range(0, frames);
    m_picture->Set_Frame(0);
    m_picture->Start();
    // The timer fires half a frame after the last frame is due: 10 frames give 9*200 + 100 = 1900
    // ms, and then the last frame is pinned.
    m_pictureTimer->start((frames - 1) * kFrameMs + kFrameMs / 2);
    // Runs again because the texts and the visibility of the trusted and not-scanned lines may
    // have changed.
    Place();
}

void VirusDoneWidget::onShowNotScanned() {
    // Does nothing when every file was scanned, even if the link were clicked.
    if (m_result.notScanned <= 0) {
        return;
    }
    CNotScannedDialog dialog(m_result.notScannedFiles, m_result.notScanned, window());
    // Centres the dialog on the window only when the window is showing.
    if (window()->isVisible()) {
        dialog.move(window()->geometry().center() - dialog.rect().center());
    }
    m_hooks->Exec_Modal(dialog);
}

void VirusDoneWidget::onDealDoneClicked() {
    KYLOG_TRACE << "Click Button - DealDone";
    // The upload choice is written before sigMainWidget is emitted.
    Set_Check_State();
    emit sigMainWidget();
}
