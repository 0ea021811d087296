// The skinned label: a QLabel styled through its object name that can also cut a
// text too long for its width (with the whole text as its tool tip) and report
// clicks (for labels that act as links).
#pragma once

#include <QLabel>
#include <QString>

class CSkinLabel : public QLabel {
    Q_OBJECT

public:
    explicit CSkinLabel(QWidget* parent = nullptr);
    explicit CSkinLabel(const QString& text, QWidget* parent = nullptr);
    ~CSkinLabel() override;

    // Qt::ElideNone (the default) shows the text as QLabel does.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }

    // The whole text; with an elide mode the label shows as much as fits.
    void setText(const QString& text);
    QString fullText() const { return m_fullText; }
    bool isElided() const { return m_elided; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshElided();

    QString m_fullText;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    bool m_elided = false;
    bool m_pressed = false;
    bool m_autoToolTip = false;
};
