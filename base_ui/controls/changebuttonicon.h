// The skinned check button of the tab bars: an id, a picture for the normal and one
// for the selected look, a caption, and a soft hover highlight. Two looks:
//   STYLE_FILL       side bar: a filled pill in the accent colour when checked
//   STYLE_UNDERLINE  category tabs: accent caption with a bar under it when checked
// A click checks a checkable button (it never unchecks itself; the bar does) and
// emits clicked(id).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <cstddef>

#include "base_ui/controls/clickablewidget.h"

class QVariantAnimation;

class SChangeButtonIcon : public CClickableWidget {
    Q_OBJECT

public:
    enum Style { STYLE_FILL = 0, STYLE_UNDERLINE = 1 };

    explicit SChangeButtonIcon(size_t id, const QString& text = QString(),
                               QWidget* parent = nullptr);
    ~SChangeButtonIcon() override;

    size_t Get_Id() const { return m_id; }

    // Pictures from the picture pool; a selected path that does not load falls back
    // to the normal picture.
    void Set_Pixmap_Paths(const QString& normal, const QString& selected);
    // accent: the checked fill (or caption and bar); normal: the caption otherwise.
    void Set_Colors(const QColor& accent, const QColor& normal);
    void Set_Style(Style style);
    void Set_Font_Pixel_Size(int pixelSize);

    void setText(const QString& text);
    QString text() const { return m_text; }

    void setCheckable(bool checkable) { m_checkable = checkable; }
    bool isCheckable() const { return m_checkable; }
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }

    // Whether the tab bar shows this button at its next layout pass.
    bool Is_Shown_In_Bar() const { return m_shownInBar; }
    void Set_Shown_In_Bar(bool shown) { m_shownInBar = shown; }

    bool Is_Hovered() const { return isHovered(); }
    qreal Hover_Level() const { return m_hoverLevel; }

signals:
    void clicked(size_t id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void clickEvent(QMouseEvent* event) override;
    void hoverChanged() override;

private:
    size_t m_id;
    QString m_text;
    QPixmap m_normal;
    QPixmap m_selected;
    QColor m_accent;
    QColor m_normalColor;
    Style m_style = STYLE_FILL;
    int m_fontPixelSize = 14;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_shownInBar = true;
    qreal m_hoverLevel = 0.0;
    QVariantAnimation* m_hoverAnimation = nullptr;
};
