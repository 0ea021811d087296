// The screens that kytray-screens renders. Each is a function that builds one
// top-level widget (not shown yet); the renderer shows it, lets it settle, grabs it
// into "<name>.png" and deletes it.
//
//   KY_SCREEN(msgbox_info, 300) {          // name of the PNG, settle time in ms
//       auto* box = new CInfoMessageBox(0, CControlSetting::Get_Text(518));
//       return box;
//   }
//
// The pools and the style sheet of the chosen language are loaded before any screen
// is built. Hover(w) and Press(w) put a control into that state once it is shown.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

struct KyScreen {
    QString name;
    QWidget* (*build)() = nullptr;
    int settleMs = 300;
};

class KyScreens {
public:
    static bool Add(const QString& name, QWidget* (*build)(), int settleMs);
    static const QList<KyScreen>& All();

    // The language being rendered, and its folder of client description files
    // (":/src_personal/xmls/English/" ...), for screens that load files themselves.
    static void Set_English(bool english);
    static bool Is_English();
    static QString Xml_Language_Folder();

    // Sends the control what the mouse would, right after it is shown.
    static void Hover(QWidget* widget);
    static void Press(QWidget* widget);
};

// A plain sheet for showing controls side by side: a title, then captioned rows.
class KyScreenBoard : public QWidget {
public:
    explicit KyScreenBoard(const QString& title, int width = 0);
    // One row: a caption on the left, then the widgets (each owned by the board).
    void AddRow(const QString& caption, const QList<QWidget*>& widgets, int spacing = 16);
    void AddWidget(QWidget* widget);

private:
    QVBoxLayout* m_layout;
};

#define KY_SCREEN(ident, settleMs)                                                \
    static QWidget* KyScreenBuild_##ident();                                      \
    [[maybe_unused]] static const bool kyScreenRegistered_##ident =               \
        KyScreens::Add(QStringLiteral(#ident), &KyScreenBuild_##ident, settleMs); \
    static QWidget* KyScreenBuild_##ident()
