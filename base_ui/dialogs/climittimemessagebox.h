// A small notice that closes itself: a text from the string pool followed by the
// seconds left, "(6s)" down to "(1s)", and a close button. Skinned through the
// object names "LimitTimeMessageBox", "LimitTimeTextLabel" and "LimitTimeCloseButton".
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;

class CLimitTimeMessageBox : public QDialog {
    Q_OBJECT

public:
    static constexpr int DEFAULT_TEXT_ID = 1000003;
    static constexpr int DEFAULT_LIMIT_TIME = 7;

    explicit CLimitTimeMessageBox(QWidget* parent = nullptr, int textId = DEFAULT_TEXT_ID);

    // The countdown the box starts with when it opens.
    void setLimitTime(int seconds);
    int limitTime() const { return m_count; }
    // 1000 ms between ticks unless changed.
    void setTickInterval(int ms);
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onTick();

private:
    QLabel* m_textLabel;
    QPushButton* m_closeButton;
    QTimer m_timer;
    QString m_baseText;
    int m_count = DEFAULT_LIMIT_TIME;
    int m_interval = 1000;
};
