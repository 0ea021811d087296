/*
 * Builds one row: a title and a wrapped description on the left and, only for switchable items, a
 * switch on the right. The switch's clicks are re-emitted together with the row's config id. The
 * owning page sets the switch's position and clickability through Set_State and
 * Set_Switch_Enabled; a row without a switch ignores both calls.
 */
#include "client/widgets/realtimeprotect/realtimeprotectitem.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base_ui/controls/switchbutton.h"
#include "base_ui/tools/controlsetting.h"

namespace {

constexpr int kPixSwitch = 3060;
// How a switch the user cannot move looks.
constexpr qreal kLockedOpacity = 0.45;

}  // namespace

const char* const CRealtimeProtectItem::TITLE_NAME = "RealProtectItemTitle";
const char* const CRealtimeProtectItem::CONTENT_NAME = "RealProtectItemContent";
const char* const CRealtimeProtectItem::SWITCH_NAME = "RealProtectItemSwitch";

CRealtimeProtectItem::CRealtimeProtectItem(const RealtimeItem& item, QWidget* parent)
    : QWidget(parent), m_item(item) {
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* title = new QLabel(item.title, this);
    title->setObjectName(QLatin1String(TITLE_NAME));
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    auto* content = new QLabel(item.text, this);
    content->setObjectName(QLatin1String(CONTENT_NAME));
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    texts->addWidget(content);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(24);
    // The text column takes all the stretch, which pushes the switch to the right edge.
    row->addLayout(texts, 1);
    if (item.switchable) {
        m_switch = new CSwitchButton(CControlSetting::Get_Pixmap_Path(kPixSwitch), this);
        m_switch->setObjectName(QLatin1String(SWITCH_NAME));
        // The switch is fixed at its current size so the layout does not stretch it.
        m_switch->setFixedSize(m_switch->size());
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        connect(m_switch, qOverload<bool>(&CSwitchButton::clicked), this,
                &CRealtimeProtectItem::OnClicked);
    }
}

bool CRealtimeProtectItem::Is_On() const {
    return m_switch == nullptr || m_switch->getState();
}

void CRealtimeProtectItem::Set_State(bool on) {
    if (m_switch != nullptr) {
        m_switch->setState(on);
    }
}

void CRealtimeProtectItem::Set_Switch_Enabled(bool enabled) {
    if (m_switch == nullptr) {
        return;
    }
    m_switch->setClickEnabled(enabled);
    if (enabled) {
        // Setting a null effect removes the fade; Qt deletes the effect it replaces.
        m_switch->setGraphicsEffect(nullptr);
    } else if (m_switch->graphicsEffect() == nullptr) {
        auto* faded = new QGraphicsOpacityEffect(m_switch);
        faded->setOpacity(kLockedOpacity);
        m_switch->setGraphicsEffect(faded);
    }
}

bool CRealtimeProtectItem::Is_Switch_Enabled() const {
    return m_switch != nullptr && m_switch->isClickEnabled();
}

void CRealtimeProtectItem::OnClicked(bool state) {
    // The enum id is sent as an int; the page matches it back to this row through Row().
    emit sigClickSwitch(static_cast<int>(m_item.configId), state);
}
