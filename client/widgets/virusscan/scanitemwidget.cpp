/*
 * Builds the strip of scan item labels and its animated move to a compact strip above the threat
 * list. CScanItemLabel shows a picture, a name and a busy ring, and it switches between normal,
 * scanning and safe states by changing its object name for the style sheet. CShowToolsWidget owns
 * the labels, centres them in one row and pages them with buttons when they don't fit.
 * CScanItemWidget fills the strip from the item pool and marks progress by key. On the first
 * threat it animates the labels, the strip and the list, then emits sig_AnimationFinish once, when
 * both finish or after 900 ms. CModeSelectBtn switches between standard and high mode.
 */
#include "client/widgets/virusscan/scanitemwidget.h"

#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTimer>

#include "base_ui/controls/customizegiflabel.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/virusscan/scanviruslist.h"
#include "foundation/log.h"

namespace {

constexpr int kPixBusy = 3051;  // item being scanned: a ring, frames from number 1867
constexpr int kNumBusyFrames = 1867;
constexpr int kPixPrev = 3042;
constexpr int kPixNext = 3043;
constexpr int kTextMode = 514;
constexpr int kTextStandard = 519;
constexpr int kTextHigh = 520;
constexpr int kTextStandardTip = 521;
constexpr int kTextHighTip = 522;

constexpr int kAnimationMs = 500;
constexpr int kSafetyMs = 900;
constexpr int kStripSpacing = 8;
constexpr int kCompactHeight = 34;
constexpr int kPageButton = 24;

// Gives the object names the style sheet selects on; any state other than scanning or safe uses
// the normal name.
const char* StateObject(int state) {
    switch (state) {
        case CScanItemLabel::STATE_SCAN:
            return "LabelScanItemScan";
        case CScanItemLabel::STATE_SAFE:
            return "LabelSafe";
        default:
            return "LabelScanItemNormal";
    }
}

// Qt does not re-evaluate style-sheet selectors when an object name changes, so the widget is
// unpolished and polished again to pick up the new rules.
void Restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace

// ---- CScanItemLabel ----

CScanItemLabel::CScanItemLabel(const QString& key, const QString& shown, const QString& picture,
                               QWidget* parent)
    : QLabel(parent), m_key(key), m_picturePath(picture) {
    setObjectName(QString::fromLatin1(StateObject(STATE_NORMAL)));
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("ScanItemName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(shown);
    setToolTip(shown);
    m_name->setWordWrap(true);
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_busy = new CCustomizeGifLabel(CControlSetting::Get_Pixmap_Path(kPixBusy),
                                    qMax(1, CControlSetting::Get_Number(kNumBusyFrames)), this);
    // The ring starts on its first frame and stays hidden until the label enters the scanning
    // state.
    m_busy->Set_Frame(0);
    m_busy->hide();
    resize(Full_Size());
    Place_Parts();
}

QSize CScanItemLabel::Full_Size() {
    return QSize(98, 88);
}

QSize CScanItemLabel::Compact_Size() {
    // A picture alone: names of several items never fit one row in either language.
    return QSize(40, 30);
}

void CScanItemLabel::Set_State(int state) {
    // When the state is unchanged, nothing is restyled and a running ring is not restarted.
    if (state == m_state) {
        return;
    }
    m_state = state;
    setObjectName(QString::fromLatin1(StateObject(state)));
    Restyle(this);
    if (state == STATE_SCAN) {
        m_busy->show();
        m_busy->Start();
    } else {
        // Leaving the scanning state rewinds the ring to frame 0, so the next scan starts it from
        // the beginning.
        m_busy->Set_Frame(0);
        m_busy->hide();
    }
}

void CScanItemLabel::Set_Compact(bool compact) {
    m_compact = compact;
    Place_Parts();
}

void CScanItemLabel::Place_Parts() {
    const int icon = m_compact ? 20 : 36;
    // Each size's pixmap is scaled from the file on first use and kept. An empty path leaves it
    // null, and the picture then shows nothing.
    QPixmap& pixmap = m_compact ? m_compactPixmap : m_fullPixmap;
    if (pixmap.isNull() && !m_picturePath.isEmpty()) {
        pixmap = QPixmap(m_picturePath)
                     .scaled(icon, icon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The pixmap is set only when the size switches or the picture has none yet; the "compact"
    // property records which size it holds.
    if (m_picture->property("compact").toBool() != m_compact || m_picture->pixmap().isNull()) {
        m_picture->setPixmap(pixmap);
        m_picture->setProperty("compact", m_compact);
    }
    if (m_compact) {
        // Compact mode centres a 20-pixel icon both ways and hides the name and the ring, even
        // while scanning.
        m_picture->setGeometry((width() - icon) / 2, (height() - icon) / 2, icon, icon);
        m_name->hide();
        m_busy->hide();
    } else {
        // Full mode puts a 36-pixel icon 8 pixels from the top and the name from y = 50 (8 + 36 +
        // 6). On the 88-pixel label the name is 36 high, and the ring is centred on the icon.
        m_picture->setGeometry((width() - icon) / 2, 8, icon, icon);
        m_name->setGeometry(4, 8 + icon + 6, width() - 8, height() - icon - 16);
        m_name->show();
        m_busy->move((width() - m_busy->width()) / 2, 8 + (icon - m_busy->height()) / 2);
        m_busy->setVisible(m_state == STATE_SCAN);
    }
    // Keeps the ring drawn above the picture.
    m_busy->raise();
}

void CScanItemLabel::Set_Move_Animation(const QRect& target) {
    // The animation is a child of the label and deletes itself when it stops. Its end emits
    // sig_LabelAnimationFinish, which CScanItemWidget counts.
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(geometry());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, this,
            &CScanItemLabel::sig_LabelAnimationFinish);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CScanItemLabel::Set_Scan_State() {
    Set_State(STATE_SCAN);
}

void CScanItemLabel::onResizeWindow() {
    Place_Parts();
}

void CScanItemLabel::Slt_Change_State() {
    Set_State(STATE_SAFE);
}

void CScanItemLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Compact once it is about as low as a compact label.
    const bool compact = height() < Full_Size().height() / 2;
    if (compact != m_compact) {
        Set_Compact(compact);
    } else {
        Place_Parts();
    }
}

// ---- CShowToolsWidget ----

CShowToolsWidget::CShowToolsWidget(QWidget* parent) : QWidget(parent) {
    m_prev = new CSwitchPageBtn(kPixPrev, this);
    m_next = new CSwitchPageBtn(kPixNext, this);
    connect(m_prev, &CSwitchPageBtn::clicked, this, &CShowToolsWidget::onPrevClicked);
    connect(m_next, &CSwitchPageBtn::clicked, this, &CShowToolsWidget::onNextClicked);
    m_prev->hide();
    m_next->hide();
}

void CShowToolsWidget::Set_Labels(const QList<CScanItemLabel*>& labels) {
    // Deletes the previous labels and takes over the new ones by reparenting them to the strip.
    // Paging restarts at the first label.
    qDeleteAll(m_labels);
    m_labels = labels;
    for (CScanItemLabel* label : m_labels) {
        label->setParent(this);
    }
    m_first = 0;
    Change_Tools_Window(m_compact);
}

// Returns one rect per label, null for labels off the current page, and the page size through
// `perPage` when given. The fit is (W + 8) / (w + 8); when the labels overflow, room for two
// 24-pixel page buttons plus spacing comes off first. For example, at width 600 with 98-wide
// labels, 608 / 106 = 5 fit. With 7 labels it pages and (600 - 64 + 8) / 106 = 5 per page, and the
// row is centred.
QList<QRect> CShowToolsWidget::Layout(const QSize& size, bool compact, int first,
                                      int* perPage) const {
    const QSize item = compact ? CScanItemLabel::Compact_Size() : CScanItemLabel::Full_Size();
    const int count = static_cast<int>(m_labels.size());
    int fit = qMax(1, (size.width() + kStripSpacing) / (item.width() + kStripSpacing));
    bool paged = count > fit;
    if (paged) {
        fit = qMax(1, (size.width() - 2 * (kPageButton + kStripSpacing) + kStripSpacing) /
                          (item.width() + kStripSpacing));
    }
    if (perPage != nullptr) {
        *perPage = fit;
    }
    // The last page may hold fewer labels: with 7 labels and first = 5, two are shown. On the
    // first page the row is 5 * 98 + 4 * 8 = 522 wide and starts at x = 39.
    const int shown = qMin(fit, count - first);
    const int total = shown * item.width() + qMax(0, shown - 1) * kStripSpacing;
    int x = (size.width() - total) / 2;
    const int y = (size.height() - item.height()) / 2;
    QList<QRect> rects;
    for (int i = 0; i < count; ++i) {
        if (i < first || i >= first + shown) {
            rects.append(QRect());
            continue;
        }
        rects.append(QRect(QPoint(x, y), item));
        x += item.width() + kStripSpacing;
    }
    return rects;
}

void CShowToolsWidget::Change_Tools_Window(bool compact) {
    m_compact = compact;
    // Stores the page size that the page buttons and Show_Label step by.
    const QList<QRect> rects = Layout(size(), compact, m_first, &m_perPage);
    m_ToolWidth = 0;
    for (int i = 0; i < m_labels.size(); ++i) {
        CScanItemLabel* label = m_labels.at(i);
        const QRect& rect = rects.at(i);
        label->setVisible(!rect.isNull());
        if (!rect.isNull()) {
            label->setGeometry(rect);
            // m_ToolWidth ends as the rightmost pixel of the labels shown and is only logged here.
            m_ToolWidth = qMax(m_ToolWidth, rect.right());
        }
    }
    KYLOG_DEBUG << "m_ToolWidth:" << m_ToolWidth;
    const bool paged = m_labels.size() > m_perPage;
    m_prev->setVisible(paged);
    m_next->setVisible(paged);
    if (paged) {
        const int y = (height() - m_prev->height()) / 2;
        m_prev->move(0, y);
        m_next->move(width() - m_next->width(), y);
        // Previous is enabled after the first page; next is enabled while labels remain beyond
        // this page.
        m_prev->Set_Enabled(m_first > 0);
        m_next->Set_Enabled(m_first + m_perPage < m_labels.size());
    }
}

QList<QRect> CShowToolsWidget::Compact_Geometry(const QSize& size) const {
    // Returns the rects a compact strip of this size would use at the current page, without moving
    // anything; Set_Virus_Change animates labels toward them.
    return Layout(size, true, m_first, nullptr);
}

void CShowToolsWidget::Show_Label(CScanItemLabel* label) {
    const int index = static_cast<int>(m_labels.indexOf(label));
    if (index < 0 || m_perPage <= 0) {
        return;
    }
    if (index < m_first || index >= m_first + m_perPage) {
        // Jumps to the page holding the label; with 5 per page, label 7 gives first = 5.
        m_first = (index / m_perPage) * m_perPage;
        Change_Tools_Window(m_compact);
    }
}

void CShowToolsWidget::onPrevClicked() {
    if (m_first > 0) {
        // Steps back one page but never below label 0.
        m_first = qMax(0, m_first - m_perPage);
        Change_Tools_Window(m_compact);
    }
}

void CShowToolsWidget::onNextClicked() {
    if (m_first + m_perPage < m_labels.size()) {
        m_first += m_perPage;
        Change_Tools_Window(m_compact);
    }
}

void CShowToolsWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize keeps the current page and recomputes the fit.
    Change_Tools_Window(m_compact);
}

// ---- CScanItemWidget ----

CScanItemWidget::CScanItemWidget(CThreatBook* book, QWidget* parent) : QWidget(parent) {
    m_tools = new CShowToolsWidget(this);
    m_list = new CScanVirusListWidget(book, this);
    m_list->hide();
    // This single-shot timer ends the transition when the animations don't report in time.
    m_safetyTimer = new QTimer(this);
    m_safetyTimer->setSingleShot(true);
    connect(m_safetyTimer, &QTimer::timeout, this, &CScanItemWidget::slt_scanAnimationTimerout);
    connect(m_list, &CScanVirusListWidget::sig_virusTrustBtnClicked, this,
            &CScanItemWidget::sigTrustBtnClicked);
}

CScanItemWidget::~CScanItemWidget() = default;

QList<CScanItemLabel*> CScanItemWidget::Labels() const {
    return m_tools->Labels();
}

// Creates one label per name of each ScanItem, in order. A name the pool lacks still gets a label
// that shows its key and has no picture. Returns false without touching the strip when the pool is
// missing, and false after clearing the strip when no names were given.
bool CScanItemWidget::Init_Scan_Item_Show(const std::vector<ScanItem>& items) {
    CKyScanItemPool* pool = CKyScanItemPool::Get();
    if (pool == nullptr) {
        KYLOG_ERROR << "CKyScanItemPool::Get() == NULL.";
        return false;
    }
    QList<CScanItemLabel*> labels;
    for (const ScanItem& item : items) {
        for (const AString& name : item.items) {
            const QString key = CommonUtils::FromAString(name);
            ToolItem tool;
            QString shown = key;
            QString picture;
            if (pool->GetItemByKey(key, tool)) {
                shown = QString::fromUtf8(tool.showText);
                picture = QString::fromUtf8(tool.imgPath);
            } else {
                KYLOG_WARN << "scan item without a picture:" << CommonUtils::ToAString(key);
            }
            labels.append(new CScanItemLabel(key, shown, picture, m_tools));
        }
    }
    // Resets first, so an earlier transition is stopped and the full strip restored before the new
    // labels are laid out.
    Reset();
    m_tools->Set_Labels(labels);
    for (CScanItemLabel* label : labels) {
        label->show();
    }
    return !labels.isEmpty();
}

// Finds the label by key and marks every label before it safe, treating progress as running in
// label order. A label past the first is brought into view by paging. A label already safe stays
// safe and is only logged.
void CScanItemWidget::Set_Item_Start(const QString& name) {
    const QList<CScanItemLabel*>& labels = m_tools->Labels();
    int found = -1;
    for (int i = 0; i < labels.size(); ++i) {
        if (labels.at(i)->Key() == name) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        KYLOG_ERROR << " canot find btntool name is " << CommonUtils::ToAString(name);
        return;
    }
    for (int i = 0; i < found; ++i) {
        labels.at(i)->Set_State(CScanItemLabel::STATE_SAFE);
    }
    CScanItemLabel* label = labels.at(found);
    if (found > 0) {
        m_tools->Show_Label(label);
    }
    if (label->State() == CScanItemLabel::STATE_SAFE) {
        KYLOG_WARN << "this scan is over;"
                   << "item name:" << CommonUtils::ToAString(name);
        return;
    }
    label->Set_State(CScanItemLabel::STATE_SCAN);
}

void CScanItemWidget::Set_All_Done() {
    for (CScanItemLabel* label : m_tools->Labels()) {
        label->Set_State(CScanItemLabel::STATE_SAFE);
    }
}

QRect CScanItemWidget::Strip_Full_Rect() const {
    // The full strip is at most 140 pixels high.
    return QRect(0, 0, width(), qMin(height(), 140));
}

QRect CScanItemWidget::Strip_Compact_Rect() const {
    return QRect(0, 0, width(), kCompactHeight);
}

QRect CScanItemWidget::List_Rect() const {
    // The list fills the space below the 34-pixel compact strip after a 6-pixel gap, starting at y
    // = 40.
    return QRect(0, kCompactHeight + 6, width(), height() - kCompactHeight - 6);
}

void CScanItemWidget::Set_Virus_Change() {
    KYLOG_TRACE << "Set_Virus_Change";
    // Runs once until Reset: while the list is already shown, later threats change nothing.
    if (m_listShown) {
        return;
    }
    m_listShown = true;
    m_labelAnimationDone = false;
    m_moveAnimationDone = false;
    // Reopens the completion flags that Reset set to true, so Finish_Once waits for this
    // transition.
    m_finishEmitted = false;
    m_forced = false;

    // The labels go where a compact strip puts them; the strip and the list move.
    const QRect compactStrip = Strip_Compact_Rect();
    const QList<QRect> targets = m_tools->Compact_Geometry(compactStrip.size());
    const QList<CScanItemLabel*>& labels = m_tools->Labels();
    // Counts only the visible labels that will move, and each one reports back once.
    // UniqueConnection stops a label from being connected twice on a later transition.
    m_labelsPending = 0;
    for (int i = 0; i < labels.size(); ++i) {
        if (!labels.at(i)->isVisible() || targets.at(i).isNull()) {
            continue;
        }
        ++m_labelsPending;
        connect(labels.at(i), &CScanItemLabel::sig_LabelAnimationFinish, this,
                &CScanItemWidget::slt_scanLabelAniFinish, Qt::UniqueConnection);
        labels.at(i)->Set_Move_Animation(targets.at(i));
    }
    // With no label to move, the label part counts as done at once.
    if (m_labelsPending == 0) {
        m_labelAnimationDone = true;
    }

    auto* group = new QParallelAnimationGroup(this);
    auto* strip = new QPropertyAnimation(m_tools, "geometry", group);
    strip->setDuration(kAnimationMs);
    strip->setStartValue(m_tools->geometry());
    strip->setEndValue(compactStrip);
    group->addAnimation(strip);
    const QRect listTarget = List_Rect();
    // The list starts one widget height below its target and slides up into place.
    m_list->setGeometry(listTarget.translated(0, height()));
    m_list->show();
    auto* list = new QPropertyAnimation(m_list, "geometry", group);
    list->setDuration(kAnimationMs);
    list->setStartValue(m_list->geometry());
    list->setEndValue(listTarget);
    list->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(list);
    connect(group, &QParallelAnimationGroup::finished, this,
            &CScanItemWidget::slt_scanAnimationFinish);
    // The group is kept so that the timeout and Reset can stop it while it runs; it deletes itself
    // when it stops.
    m_group = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // The timer is set to 900 ms, 400 ms longer than the 500 ms animations.
    m_safetyTimer->start(kSafetyMs);
}

void CScanItemWidget::slt_scanLabelAniFinish() {
    // Ignores late signals after the label part is done or forced; only the last label's finish
    // completes the label part.
    if (m_labelAnimationDone || --m_labelsPending > 0) {
        return;
    }
    KYLOG_DEBUG << "SCAN LABEL ANIMATION AUTO FINISH";
    m_labelAnimationDone = true;
    Finish_Once();
}

void CScanItemWidget::slt_scanAnimationFinish() {
    if (m_moveAnimationDone) {
        return;
    }
    KYLOG_DEBUG << "ANIMATION AUTO FINISH";
    m_moveAnimationDone = true;
    Finish_Once();
}

void CScanItemWidget::slt_scanAnimationTimerout() {
    // Does nothing when both parts finished or the end was already forced.
    if ((m_labelAnimationDone && m_moveAnimationDone) || m_forced) {
        return;
    }
    KYLOG_DEBUG << "SCAN ANIMATION FINISH TIMER";
    m_forced = true;
    // Stops the group and jumps to the final layout. Label finish signals that arrive later are
    // ignored because both flags are now set.
    if (!m_group.isNull()) {
        m_group->stop();
        m_group->deleteLater();
    }
    Place_Final();
    m_labelAnimationDone = true;
    m_moveAnimationDone = true;
    Finish_Once();
}

void CScanItemWidget::Finish_Once() {
    // Runs once per transition, and only after both parts are done. Stopping the timer keeps it
    // from forcing a transition that already ended.
    if (!m_labelAnimationDone || !m_moveAnimationDone || m_finishEmitted) {
        return;
    }
    m_finishEmitted = true;
    m_safetyTimer->stop();
    // Whatever the animation left: the final layout, fitted to the size now.
    Place_Final();
    emit sig_AnimationFinish();
}

// Lays out the strip and list for the current mode and size at once, with no animation.
void CScanItemWidget::Place_Final() {
    if (m_listShown) {
        m_tools->setGeometry(Strip_Compact_Rect());
        m_tools->Change_Tools_Window(true);
        m_list->setGeometry(List_Rect());
        m_list->show();
    } else {
        m_tools->setGeometry(Strip_Full_Rect());
        m_tools->Change_Tools_Window(false);
        m_list->hide();
    }
}

// Sets every completion flag to true so no pending finish fires. It also hides the list and clears
// its results through Place_Final and resetScanResultState.
void CScanItemWidget::Reset() {
    if (!m_group.isNull()) {
        m_group->stop();
        m_group->deleteLater();
    }
    m_safetyTimer->stop();
    m_listShown = false;
    m_labelAnimationDone = m_moveAnimationDone = m_finishEmitted = true;
    m_forced = false;
    m_list->resetScanResultState();
    Place_Final();
}

void CScanItemWidget::resizeWindow() {
    Place_Final();
}

void CScanItemWidget::slt_finishTakeVirus() {
    m_list->setFinishedDeal(true);
}

void CScanItemWidget::slt_setAutoState() {
    KYLOG_DEBUG << "AutoState";
    m_autoState = true;
}

void CScanItemWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // During a transition the animations own the geometry, so the layout follows a resize only
    // after the finish was emitted or after Reset.
    if (m_finishEmitted) {
        Place_Final();
    }
}

// ---- mode switch ----

CSingleModeBtn::CSingleModeBtn(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    Set_On(false);
}

void CSingleModeBtn::Set_On(bool on) {
    m_on = on;
    setObjectName(on ? QStringLiteral("ModeBtnOn") : QStringLiteral("ModeBtnOff"));
    Restyle(this);
}

void CSingleModeBtn::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a left-button release inside the label, so releasing after dragging out of it
    // does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

CModeSelectBtn::CModeSelectBtn(QWidget* parent) : QWidget(parent) {
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("ScanInfoLabel"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setText(CControlSetting::Get_Text(kTextMode));
    m_normal = new CSingleModeBtn(CControlSetting::Get_Text(kTextStandard), this);
    m_normal->setToolTip(CControlSetting::Get_Text(kTextStandardTip));
    m_high = new CSingleModeBtn(CControlSetting::Get_Text(kTextHigh), this);
    m_high->setToolTip(CControlSetting::Get_Text(kTextHighTip));
    connect(m_normal, &CSingleModeBtn::clicked, this, &CModeSelectBtn::slt_normButClicked);
    connect(m_high, &CSingleModeBtn::clicked, this, &CModeSelectBtn::slt_highButClicked);
    // Sized to the longer caption of either language.
    m_caption->adjustSize();
    // Both buttons take the wider caption plus 20, so they match in size whichever text is longer.
    // The widget is 24 pixels high and holds the caption followed by the two buttons side by side.
    const int buttonWidth = qMax(m_normal->sizeHint().width(), m_high->sizeHint().width()) + 20;
    m_caption->move(0, (24 - m_caption->height()) / 2);
    const int x = m_caption->width() + 8;
    m_normal->setGeometry(x, 0, buttonWidth, 24);
    m_high->setGeometry(x + buttonWidth, 0, buttonWidth, 24);
    resize(x + 2 * buttonWidth, 24);
    // Starts in high mode without emitting a signal.
    Set_High(true);
}

void CModeSelectBtn::Set_High(bool high) {
    m_high->Set_On(high);
    m_normal->Set_On(!high);
}

bool CModeSelectBtn::Is_High() const {
    return m_high->Is_On();
}

void CModeSelectBtn::slt_highButClicked() {
    // Clicking the mode that is already on does nothing; a real change emits sig_highBtnClicked
    // with the new mode.
    if (!Is_High()) {
        Set_High(true);
        emit sig_highBtnClicked(true);
    }
}

void CModeSelectBtn::slt_normButClicked() {
    if (Is_High()) {
        Set_High(false);
        emit sig_highBtnClicked(false);
    }
}
