/*
 * Keeps an ordered list of button and page pairs and acts as a page switcher. A button's clicked
 * signal drives setSelected, which checks that button, unchecks the rest and shows only its page.
 * updateLayout places the buttons marked as shown in the bar, one after another from
 * m_startOffset. Buttons are found by Get_Id through a linear search, and the first match wins.
 */
#include "base_ui/controls/tabbar.h"

#include <QPainter>

#include "base_ui/controls/changebuttonicon.h"
#include "foundation/log.h"

STabBar::STabBar(QWidget* parent) : QWidget(parent), m_background(QStringLiteral("#465eab")) {}

STabBar::~STabBar() = default;

int STabBar::insert_data(SChangeButtonIcon* button, QWidget* page) {
    if (button == nullptr) {
        KYLOG_WARN << " p_button_icon == NULL,invalid parameters.";
        return -1;
    }
    // Checkable is applied only here, so setCheckable must be called before the buttons are
    // inserted.
    if (m_checkable) {
        button->setCheckable(true);
    }
    m_items.append(qMakePair(button, page));
    connect(button, &SChangeButtonIcon::clicked, this, &STabBar::setSelected);
    return 0;
}

void STabBar::remove_data(size_t id) {
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].first->Get_Id() != id) {
            continue;
        }
        // The page is deleted along with the button, not only hidden.
        m_items[i].first->deleteLater();
        if (m_items[i].second != nullptr) {
            m_items[i].second->deleteLater();
        }
        m_items.removeAt(i);
        return;
    }
}

void STabBar::setBackgroundColor(int red, int green, int blue, int alpha) {
    m_background = QColor(red, green, blue, alpha);
    update();
}

void STabBar::setTransparent(bool transparent) {
    m_transparent = transparent;
    if (transparent) {
        setStyleSheet(QStringLiteral("background:transparent;"));
    }
    update();
}

SChangeButtonIcon* STabBar::button(size_t id) const {
    for (const auto& item : m_items) {
        if (item.first->Get_Id() == id) {
            return item.first;
        }
    }
    return nullptr;
}

bool STabBar::isItemVisible(size_t id) const {
    const SChangeButtonIcon* found = button(id);
    return found != nullptr && found->Is_Shown_In_Bar();
}

bool STabBar::setItemVisible(size_t id, bool visible) {
    SChangeButtonIcon* found = button(id);
    if (found == nullptr) {
        return false;
    }
    found->Set_Shown_In_Bar(visible);
    return true;
}

void STabBar::setSelected(size_t id) {
    // The id is stored and emitted as an int even if no pair has it; in that case every page is
    // hidden.
    m_currentId = static_cast<int>(id);
    for (const auto& item : m_items) {
        if (item.first->Get_Id() != id) {
            item.first->setChecked(false);
            if (item.second != nullptr) {
                item.second->hide();
            }
        } else {
            item.first->setChecked(true);
            if (item.second != nullptr) {
                item.second->show();
                item.second->update();
            }
        }
    }
    // Emitted also when the id was already selected.
    emit sigSelectChanged(static_cast<int>(id));
}

void STabBar::updateLayout() {
    int pos = m_startOffset;
    // With align end, a 400-pixel row of 3 buttons 80 pixels wide with spacing 10 starts pos at
    // 400 - 3 * 90 = 130, so the buttons land at 130, 220 and 310. The first button's width stands
    // for all.
    if (!m_vertical && m_alignEnd && !m_items.isEmpty()) {
        // Counts every item, hidden ones too.
        pos += width() - m_items.size() * (m_items.first().first->width() + m_spacing);
    }
    for (const auto& item : m_items) {
        SChangeButtonIcon* b = item.first;
        // Hidden buttons take no room, because pos is not advanced for them.
        if (!b->Is_Shown_In_Bar()) {
            b->hide();
            continue;
        }
        b->show();
        if (m_vertical) {
            // A column centres each button across the bar's width.
            b->move((width() - b->width()) / 2, pos);
            pos += b->height() + m_spacing;
        } else {
            b->move(pos, 0);
            pos += b->width() + m_spacing;
        }
    }
    update();
}

void STabBar::paintEvent(QPaintEvent*) {
    if (m_transparent) {
        return;
    }
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRect(rect());
}
