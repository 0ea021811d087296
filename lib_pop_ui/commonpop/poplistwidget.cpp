/*
 * Builds the scrollable notice list. PopListWidget stacks one PopListItemWidget per notice above a
 * trailing stretch. Each entry has a header row: a kind marker, the first content line (a
 * cvirusitem), an optional expand control and a delete control. The remaining cvirusitem lines are
 * created the first time the entry expands. A click on a line's link, icon or caption emits that
 * line's operate code; PopListItemWidget passes it up, and PopListWidget adds the entry's current
 * position. The entry's delete control emits sig_delete, which PopListWidget re-emits with operate
 * 1.
 */
#include "lib_pop_ui/commonpop/poplistwidget.h"

#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "base_ui/controls/skinlabel.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/loadstyle.h"
#include "foundation/log.h"
#include "lib_pop_ui/commonpop/popwindowbase.h"

namespace {

constexpr int kPixActionDetail = 5105;
constexpr int kPixActionFolder = 5106;
constexpr int kPixExpand = 5107;
constexpr int kPixCollapse = 5108;
constexpr int kPixDelete = 5109;
constexpr int kLineHeight = PopListItemWidget::COLLAPSED_HEIGHT;
constexpr int kTitleRoom = 120;

// Falls back to the given colour name when the style has no valid colour under that key.
QColor StyleColor(const char* name, const char* fallback) {
    const QColor color(CLoadStyle::Get_Value(QLatin1String(name)));
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

QLabel* IconLabel(int pictureId, QWidget* parent) {
    auto* label = new QLabel(parent);
    CControlSetting::Set_Label_Pixmap(label, pictureId);
    // At least 12 by 12, so the label still has a click area when the pixmap is empty or smaller.
    label->setFixedSize(label->pixmap().size().expandedTo(QSize(12, 12)));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// A marker of the entry's kind (icon_type): threat, warning, anything else.
class KindMarker : public QWidget {
public:
    KindMarker(int kind, QWidget* parent) : QWidget(parent), m_kind(kind) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // icon_type 1 picks the danger colour, 2 the warning colour, and any other value the
        // primary colour. Every case shares the same fallback.
        const char* name = m_kind == 1   ? "danger_color"
                           : m_kind == 2 ? "warning_color"
                                         : "primary_color";
        painter.setBrush(StyleColor(name, "#1F6FEB"));
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    int m_kind;
};

}  // namespace

// ---- cvirusitem ----

cvirusitem::cvirusitem(const pop_content_info& line, QWidget* parent)
    : QWidget(parent), m_buttonId(line.button_id), m_hoverShade(line.IsMouseEnter) {
    // The line's shading comes only from autoFillBackground and the palette set in enterEvent.
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    const QString titleText = Pop_Text(line.descript_title);
    if (!titleText.isEmpty()) {
        m_title = new CSkinLabel(this);
        m_title->setObjectName(QStringLiteral("NoticeListTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setElideMode(Qt::ElideRight);
        m_title->setText(titleText);
        if (line.IsTitle) {
            QFont font = m_title->font();
            font.setBold(true);
            m_title->setFont(font);
        }
        // A short label stays whole; only a long one gives way to the description.
        m_title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        // Titles are capped at kTitleRoom (120) pixels and elided on the right beyond that.
        m_title->setMaximumWidth(kTitleRoom);
        layout->addWidget(m_title, 0, Qt::AlignTop);
    }

    m_descript = new CSkinLabel(this);
    m_descript->setObjectName(QStringLiteral("NoticeListText"));
    m_descript->setTextFormat(Qt::PlainText);
    if (line.MultiLine) {
        m_descript->setWordWrap(true);
    } else {
        // Cut to the room, the whole text in the tool tip (always: a cut text
        // without it would be lost).
        m_descript->setElideMode(Qt::ElideRight);
    }
    m_descript->setText(Pop_Text(line.descript));
    // A non-negative click code turns the description into a link in the primary colour that emits
    // that code. In that case text_color is never applied.
    if (line.descript_click_id >= 0) {
        const int code = line.descript_click_id;
        m_descript->setCursor(Qt::PointingHandCursor);
        QFont font = m_descript->font();
        font.setUnderline(line.underline);
        m_descript->setFont(font);
        m_descript->setStyleSheet(
            QStringLiteral("QLabel{color:%1;}").arg(StyleColor("primary_color", "#1F6FEB").name()));
        connect(m_descript, &CSkinLabel::clicked, this, [this, code]() {
            KYLOG_DEBUG << "operate id is" << code;
            emit sig_operate(code);
        });
    } else if (line.text_color != "NULL" && !line.text_color.empty()) {
        // Only a colour Qt knows by that name gets in, written back as Qt writes it.
        const QColor color(QString::fromStdString(line.text_color));
        if (color.isValid()) {
            m_descript->setStyleSheet(
                QStringLiteral("QLabel{color:%1;} QToolTip {background-color:white}")
                    .arg(color.name(QColor::HexArgb)));
        }
    }
    layout->addWidget(m_descript, 1, Qt::AlignTop);

    // button_icon 1 shows the detail picture and 2 the folder picture; other values show no icon.
    // Both the icon and the caption emit the same m_buttonId.
    if (line.button_icon == 1 || line.button_icon == 2) {
        m_actionIcon = IconLabel(line.button_icon == 1 ? kPixActionDetail : kPixActionFolder, this);
        m_actionIcon->installEventFilter(this);
        layout->addWidget(m_actionIcon, 0, Qt::AlignVCenter);
    }
    const QString actionText = Pop_Optional_Text(line.button_text);
    if (!actionText.isEmpty()) {
        m_actionText = new CSkinLabel(actionText, this);
        m_actionText->setTextFormat(Qt::PlainText);
        m_actionText->setCursor(Qt::PointingHandCursor);
        m_actionText->setStyleSheet(
            QStringLiteral("QLabel{color:%1;}").arg(StyleColor("primary_color", "#1F6FEB").name()));
        connect(m_actionText, &CSkinLabel::clicked, this, &cvirusitem::Emit_Button);
        layout->addWidget(m_actionText, 0, Qt::AlignVCenter);
        if (m_actionIcon != nullptr) {
            // With both present, the caption doubles as the icon's tool tip.
            m_actionIcon->setToolTip(actionText);
        }
    }
    const QString detail = Pop_Text(line.tooltip_vul_detail);
    if (!detail.isEmpty()) {
        setToolTip(detail);
    }
    setMinimumHeight(kLineHeight);
}

bool cvirusitem::eventFilter(QObject* watched, QEvent* event) {
    // The icon is a plain label, so its clicks are caught here. A release counts only with the
    // left button and inside the icon, so a press dragged off the icon does nothing.
    if (watched == m_actionIcon && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_actionIcon->rect().contains(mouse->position().toPoint())) {
            Emit_Button();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void cvirusitem::Emit_Button() {
    KYLOG_TRACE << "click icon button";
    KYLOG_DEBUG << "operate id is" << m_buttonId;
    emit sig_operate(m_buttonId);
}

void cvirusitem::enterEvent(QEnterEvent* event) {
    // The hover shade appears only for lines with IsMouseEnter. leaveEvent just turns autofill
    // off, which hides the shade while keeping the palette for the next enter.
    if (m_hoverShade) {
        setAutoFillBackground(true);
        QPalette shade = palette();
        shade.setColor(QPalette::Window, StyleColor("surface_alt", "#F5F6FA"));
        setPalette(shade);
    }
    QWidget::enterEvent(event);
}

void cvirusitem::leaveEvent(QEvent* event) {
    if (m_hoverShade) {
        setAutoFillBackground(false);
    }
    QWidget::leaveEvent(event);
}

// ---- PopStretchDetailButton ----

PopStretchDetailButton::PopStretchDetailButton(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(16, 16);
    setAlignment(Qt::AlignCenter);
    // Sets the expand pixmap without emitting sig_toggled. Only a click emits it.
    Set_Expanded(false);
}

void PopStretchDetailButton::Set_Expanded(bool expanded) {
    m_expanded = expanded;
    setPixmap(QPixmap(CControlSetting::Get_Pixmap_Path(expanded ? kPixCollapse : kPixExpand)));
}

void PopStretchDetailButton::mouseReleaseEvent(QMouseEvent* event) {
    // Toggles only on a left-button release inside the control, then reports the new state.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Set_Expanded(!m_expanded);
        emit sig_toggled(m_expanded);
    }
}

// ---- PopListItemWidget ----

PopListItemWidget::PopListItemWidget(const virus_info& info, QWidget* parent)
    : QWidget(parent), m_info(info) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 8, 0);
    m_layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(COLLAPSED_HEIGHT);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_marker = new KindMarker(info.icon_type, header);
    row->addWidget(m_marker, 0, Qt::AlignVCenter);
    // The first line stands for the entry while it is collapsed.
    pop_content_info first;
    if (!info.content.empty()) {
        // With no content, a default line stands in, so every entry has exactly one header line.
        first = info.content.front();
    }
    // Forced to a single line so the header keeps its fixed COLLAPSED_HEIGHT. Expanded lines keep
    // their own MultiLine.
    first.MultiLine = false;
    cvirusitem* line = new cvirusitem(first, header);
    connect(line, &cvirusitem::sig_operate, this, &PopListItemWidget::sig_operate);
    m_lines.append(line);
    row->addWidget(line, 1);
    // Only entries with more than one line get an expand control. Set_Expanded does nothing
    // without it.
    if (info.content.size() > 1) {
        m_stretch = new PopStretchDetailButton(header);
        connect(m_stretch, &PopStretchDetailButton::sig_toggled, this,
                &PopListItemWidget::Set_Expanded);
        row->addWidget(m_stretch, 0, Qt::AlignVCenter);
    }
    m_delete = IconLabel(kPixDelete, header);
    m_delete->setToolTip(QString());
    m_delete->installEventFilter(this);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    // With btn_del the delete control shows only while the entry is open.
    m_delete->setVisible(!info.btn_del || info.content.size() <= 1);
    m_layout->addWidget(header);
}

cvirusitem* PopListItemWidget::Add_Line(const pop_content_info& content) {
    auto* line = new cvirusitem(content, this);
    // Indented 14 pixels to set the expanded lines apart from the header.
    line->setContentsMargins(14, 0, 0, 0);
    connect(line, &cvirusitem::sig_operate, this, &PopListItemWidget::sig_operate);
    m_lines.append(line);
    m_layout->addWidget(line);
    return line;
}

void PopListItemWidget::Set_Expanded(bool expanded) {
    if (m_stretch == nullptr) {
        return;
    }
    if (expanded && m_lines.size() == 1) {
        for (std::size_t i = 1; i < m_info.content.size(); ++i) {
            Add_Line(m_info.content[i]);
        }
    }
    m_stretch->Set_Expanded(expanded);
    for (int i = 1; i < m_lines.size(); ++i) {
        m_lines[i]->setVisible(expanded);
    }
    // Keeps the btn_del rule set in the constructor: with btn_del, the delete control is visible
    // only while the entry is expanded.
    if (m_info.btn_del) {
        m_delete->setVisible(expanded);
    }
    // Activating the layout first makes sizeHint() include the lines just shown or hidden before
    // the height is reported.
    m_layout->activate();
    emit sig_resize(sizeHint().height());
}

bool PopListItemWidget::eventFilter(QObject* watched, QEvent* event) {
    // Same left-button, release-inside rule as the action icon in cvirusitem.
    if (watched == m_delete && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_delete->rect().contains(mouse->position().toPoint())) {
            emit sig_delete();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- PopListWidget ----

PopListWidget::PopListWidget(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_box = new QWidget();
    m_box->setObjectName(QStringLiteral("PopListBox"));
    m_box->setStyleSheet(QStringLiteral("QWidget#PopListBox{background:transparent;}"));
    m_layout = new QVBoxLayout(m_box);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The trailing stretch keeps the entries packed at the top when they do not fill the area.
    // Add_Entry therefore inserts before it.
    m_layout->addStretch(1);
    setWidget(m_box);
    viewport()->setAutoFillBackground(false);
}

void PopListWidget::Add_Entry(const virus_info& info) {
    auto* entry = new PopListItemWidget(info, m_box);
    m_entries.append(entry);
    // count() - 1 is the stretch's slot, so new entries go below the existing ones and above the
    // stretch.
    m_layout->insertWidget(m_layout->count() - 1, entry);
    // Positions are looked up when the signal goes: earlier entries may be gone.
    connect(entry, &PopListItemWidget::sig_operate, this, [this, entry](int operate) {
        // If the entry is no longer in m_entries (removed but not yet deleted), indexOf returns -1
        // and nothing is emitted.
        const int index = m_entries.indexOf(entry);
        if (index >= 0) {
            emit sig_operate(entry->Info(), operate, index);
        }
    });
    connect(entry, &PopListItemWidget::sig_delete, this, [this, entry]() {
        const int index = m_entries.indexOf(entry);
        if (index >= 0) {
            // A delete always carries operate 1, whatever the notice holds.
            emit sig_delete(entry->Info(), 1, index);
        }
    });
}

void PopListWidget::Remove_Entry(int index) {
    if (index < 0 || index >= m_entries.size()) {
        return;
    }
    PopListItemWidget* entry = m_entries.takeAt(index);
    m_layout->removeWidget(entry);
    // Hidden at once, because deletion waits for the event loop.
    entry->hide();
    // The entry may be the one whose control was clicked.
    entry->deleteLater();
}
