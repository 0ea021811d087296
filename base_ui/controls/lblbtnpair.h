// A caption followed by a link-like button ("Client ID: ... Reset"). The button shows
// a pointing hand and the link colour while enabled; disabled it is grey, shows the
// arrow and ignores clicks.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class CSkinLabel;

class CLblBtnPair : public QWidget {
    Q_OBJECT

public:
    explicit CLblBtnPair(QWidget* parent = nullptr);
    CLblBtnPair(const QString& labelText, const QString& buttonText, QWidget* parent = nullptr);
    ~CLblBtnPair() override;

    void setLabelText(const QString& text);
    QString labelText() const;
    void setButtonText(const QString& text);
    QString buttonText() const;
    void setButtonEnabled(bool enabled);
    bool isButtonEnabled() const { return m_enabled; }
    void setLinkColors(const QColor& normal, const QColor& hover, const QColor& disabled);
    void setSpacing(int spacing);

    CSkinLabel* label() const { return m_label; }
    CSkinLabel* button() const { return m_button; }

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLinkStyle();

    CSkinLabel* m_label;
    CSkinLabel* m_button;
    QColor m_normal;
    QColor m_hover;
    QColor m_disabled;
    bool m_enabled = true;
    bool m_hovered = false;
};
