// A row of the tray panel: an icon and a caption on a fill with a border, both of
// which change while the mouse is over the row.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include "base_ui/controls/clickablewidget.h"

class CTrayStyleButton : public CClickableWidget {
    Q_OBJECT

public:
    explicit CTrayStyleButton(QWidget* parent = nullptr);
    CTrayStyleButton(const QString& iconPath, const QString& text, QWidget* parent = nullptr);
    ~CTrayStyleButton() override;

    void setIcon(const QString& iconPath);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setNormalColors(const QColor& fill, const QColor& border);
    void setHoverColors(const QColor& fill, const QColor& border);
    void setTextColor(const QColor& color);
    void setTextPointSize(int pointSize);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void clickEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return QSize(152, 30); }

private:
    QPixmap m_icon;
    QString m_text;
    QColor m_fill;
    QColor m_border;
    QColor m_hoverFill;
    QColor m_hoverBorder;
    QColor m_textColor;
    int m_pointSize = 9;
};
