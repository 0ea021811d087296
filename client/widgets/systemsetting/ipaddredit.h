// The four-part IPv4 editor of the server switch dialog. Each part takes up to three
// digits and hands the cursor on as a person typing an address expects:
//   "." in a filled part, Right at its end, or a part that can take no further
//   digit (two digits from 26 to 99, or three digits) moves on to the next part;
//   Backspace or Left at the start of a part moves back to the previous one;
//   three digits worth 256 or more become "255".
// Gaining focus selects the whole part.
#pragma once

#include <QLineEdit>
#include <QList>
#include <QWidget>

class IpPartAddrEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit IpPartAddrEdit(QWidget* parent = nullptr);

    void Set_Neighbours(IpPartAddrEdit* previous, IpPartAddrEdit* next);
    IpPartAddrEdit* Previous() const { return m_previous; }
    IpPartAddrEdit* Next() const { return m_next; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void textRangeCheck(const QString& text);

private:
    // Moves the focus to `part` with its text selected.
    static void Enter(IpPartAddrEdit* part);

    IpPartAddrEdit* m_previous = nullptr;
    IpPartAddrEdit* m_next = nullptr;
};

class IpAddrEdit : public QWidget {
    Q_OBJECT

public:
    explicit IpAddrEdit(QWidget* parent = nullptr);

    // The four parts joined with ".", as typed.
    QString text() const;
    // Fills the parts from "a.b.c.d"; anything else clears them.
    void setText(const QString& address);
    void clear();
    QList<IpPartAddrEdit*> Parts() const { return m_parts; }

    static const char* const LEFT_NAME;   // "IP_LineEdit_Left_Side"
    static const char* const MID_NAME;    // "IP_LineEdit_Mid"
    static const char* const RIGHT_NAME;  // "IP_LineEdit_Right_Side"
    static const char* const DOT_NAME;    // "IP_Label"

signals:
    void textChanged(const QString& text);

private:
    QList<IpPartAddrEdit*> m_parts;
};
