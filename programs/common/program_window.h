// The window of a product program: the skinned frame of the product's boxes with the
// main window's blue title band (program icon, title, minimise and close), a body
// for the program's content, and the state panel every list shows when it is empty
// or cannot be read. A second start of the program raises it (onRaise).
#pragma once

#include <QString>
#include <QStringList>

#include "base_ui/dialogs/skindialog.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class CCommonButton;

// The file choosers a program asks; tests and screens replace them.
class CProgramChooser {
public:
    virtual ~CProgramChooser() = default;
    virtual QStringList Choose_Files(QWidget* parent, const QString& title);
    virtual QString Choose_Folder(QWidget* parent, const QString& title);
    virtual QString Choose_File(QWidget* parent, const QString& title, const QString& filter);
    virtual QString Choose_Save_File(QWidget* parent, const QString& title,
                                     const QString& suggested);
};

class CProgramWindow : public CSkinDialog {
    Q_OBJECT

public:
    static constexpr int TITLE_HEIGHT = 40;

    CProgramWindow(int titleTextId, int iconPictureId, const QSize& size,
                   QWidget* parent = nullptr);

    // The content area's layout (below the title band).
    QVBoxLayout* Body_Layout() const { return m_bodyLayout; }
    QLabel* Title_Label() const { return m_titleLabel; }

    // A page that stands for the content while there is nothing to show: a picture and
    // a text (empty list), or the reason the list cannot be read (error).
    QWidget* Create_State_Page(int pictureId, QLabel** textLabel);

    // Boxes of the product (CInfoMessageBox), centred on this window.
    void Show_Notice(const QString& text, const QString& detail = QString(), int iconKind = 2);
    bool Ask(const QString& text, const QString& detail = QString());

    CProgramChooser* Chooser() const { return m_chooser; }
    void Set_Chooser(CProgramChooser* chooser);

    // A text of the programs' pool.
    static QString Text(int id);
    // A plain push button styled as the product's (primary or plain).
    static class QPushButton* Make_Button(int textId, bool primary, QWidget* parent);
    // Bytes as "12.4 MB"; seconds since 1970 as local "yyyy-MM-dd hh:mm:ss".
    static QString Size_Text(qint64 bytes);
    static QString Time_Text(qint64 seconds);

public slots:
    // A second start of the program asked to see it.
    void onRaise();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_titleLabel = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    CProgramChooser m_defaultChooser;
    CProgramChooser* m_chooser = &m_defaultChooser;
};
