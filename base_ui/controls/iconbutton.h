// A tool button: a picture (normal, and another while hovered) with its caption
// beside it, on a rounded card whose fill and caption colour change on hover.
// clicked(QPoint) carries the global position of the click, so that a grid of
// buttons can tell which one was hit.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include "base_ui/controls/clickablewidget.h"

class CIconButton : public CClickableWidget {
    Q_OBJECT

public:
    // Colours in the order the tool grids hand them over: caption, hovered caption,
    // card fill, hovered card fill. Invalid colours keep the defaults.
    CIconButton(const QString& normalPicture, const QString& hoverPicture, const QString& text,
                const QColor& textColor, const QColor& hoverTextColor, const QColor& background,
                const QColor& hoverBackground, QWidget* parent = nullptr);
    explicit CIconButton(QWidget* parent = nullptr);
    ~CIconButton() override;

    void setPictures(const QString& normalPicture, const QString& hoverPicture);
    void setColors(const QColor& textColor, const QColor& hoverTextColor, const QColor& background,
                   const QColor& hoverBackground);
    void setText(const QString& text);
    QString text() const { return m_text; }

signals:
    void clicked(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void clickEvent(QMouseEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hover;
    QString m_text;
    QColor m_textColor;
    QColor m_hoverTextColor;
    QColor m_background;
    QColor m_hoverBackground;
};
