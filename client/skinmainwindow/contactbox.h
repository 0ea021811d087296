// The title menu's "contact administrator" box: the administrator's telephone
// number and e-mail address as the settings give them, in the message box's skin.
// exec() answers at once when a test answer is queued (CModalTestSeam).
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class CCommonButton;

class CContactBox : public QDialog {
    Q_OBJECT

public:
    CContactBox(const QString& phone, const QString& email, QWidget* parent = nullptr);
    ~CContactBox() override;

    int exec() override;

    QLabel* Phone_Label() const { return m_phoneLabel; }
    QLabel* Email_Label() const { return m_emailLabel; }
    CCommonButton* Confirm_Button() const { return m_confirmButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* Add_Row(const QString& caption, const QString& value, int y);

    QPoint m_dragOffset;
    QLabel* m_phoneLabel = nullptr;
    QLabel* m_emailLabel = nullptr;
    CCommonButton* m_confirmButton = nullptr;
    CCommonButton* m_closeButton = nullptr;
};
