// Applies pool entries to widgets, and reads the pools for everything else.
//
// Readers (plain functions of an id):
//   Get_Text         the string entry's text            missing id: empty
//   Get_Object_Name  the string entry's object          missing id: empty
//   Get_Number       the string entry's text as integer missing id: 0
//   Get_Text_Pos     (location-x, location-y)           missing id: (-1, -1)
//   Get_Pixmap_Path  the picture entry's image path     missing id: "error"
//   Get_Pixmap_Pos   the picture entry's location       missing id: (0, 0)
//
// Setters: this library links no widgets, so the setters are templates that the
// calling code instantiates with its own widget types. A null widget logs
// "invalid parameters." and changes nothing. Modes of the text setters:
//   0 move the widget to the entry's location (only when neither coordinate is -1)
//   1 set the object name (style sheets select on it)
//   2 set the text, then fit the widget to it
//   3 all three
// What each setter needs of its widget:
//   Set_Label_Text, Set_SkinLabel_Text, Set_Btn_Style: setObjectName(QString),
//     setText(QString), adjustSize(), move(QPoint)      (QLabel, QPushButton, ...)
//   Set_Check_Box_Text: setObjectName, setText           (QCheckBox, QRadioButton)
//   Set_Label_Pixmap: setPixmap(pixmap), resize(QSize), where the pixmap type is the
//     one its pixmap() returns                           (QLabel)
//   Set_Change_Btn_Icon_Style: setObjectName(QString) and
//     Set_Pixmap_Paths(QString normal, QString selected) (the skinned icon button)
#pragma once

#include <QPoint>
#include <QString>

#include <type_traits>

#include "foundation/log.h"

class CControlSetting {
public:
    static QString Get_Text(int id);
    static QString Get_Object_Name(int id);
    static int Get_Number(int id);
    static QPoint Get_Text_Pos(int id);
    static QString Get_Pixmap_Path(int id);
    static QPoint Get_Pixmap_Pos(int id);

    template <class Label>
    static void Set_Label_Text(Label* label, int id, int mode) {
        if (label == nullptr) {
            KYLOG_ERROR << "invalid parameters.";
            return;
        }
        Apply_Text_Entry(label, id, mode);
    }

    template <class SkinLabel>
    static void Set_SkinLabel_Text(SkinLabel* label, int id, int mode) {
        if (label == nullptr) {
            KYLOG_ERROR << "invalid parameters.";
            return;
        }
        Apply_Text_Entry(label, id, mode);
    }

    template <class Button>
    static void Set_Btn_Style(Button* button, int id, int mode) {
        if (button == nullptr) {
            KYLOG_ERROR << "invalid parameters.";
            return;
        }
        Apply_Text_Entry(button, id, mode);
    }

    template <class CheckBox>
    static void Set_Check_Box_Text(CheckBox* box, int id) {
        if (box == nullptr) {
            KYLOG_ERROR << "invalid parameters.";
            return;
        }
        box->setObjectName(Get_Object_Name(id));
        box->setText(Get_Text(id));
    }

    // objectId: string entry with the object name; normalId, selectedId: pictures.
    template <class IconButton>
    static void Set_Change_Btn_Icon_Style(IconButton* button, int objectId, int normalId,
                                          int selectedId) {
        if (button == nullptr) {
            KYLOG_ERROR << "p_btn_icon == NULL invalid parameters.";
            return;
        }
        button->setObjectName(Get_Object_Name(objectId));
        button->Set_Pixmap_Paths(Get_Pixmap_Path(normalId), Get_Pixmap_Path(selectedId));
    }

    template <class Label>
    static void Set_Label_Pixmap(Label* label, int pixmapId) {
        if (label == nullptr) {
            KYLOG_ERROR << "invalid parameters.";
            return;
        }
        using Pixmap = std::decay_t<decltype(label->pixmap())>;
        const Pixmap pixmap(Get_Pixmap_Path(pixmapId));
        label->setPixmap(pixmap);
        label->resize(pixmap.size());
    }

private:
    template <class Widget>
    static void Apply_Text_Entry(Widget* widget, int id, int mode) {
        if (mode == 1 || mode == 3) {
            widget->setObjectName(Get_Object_Name(id));
        }
        if (mode == 2 || mode == 3) {
            widget->setText(Get_Text(id));
            widget->adjustSize();
        }
        if (mode == 0 || mode == 3) {
            const QPoint pos = Get_Text_Pos(id);
            if (pos.x() != -1 && pos.y() != -1) {
                widget->move(pos);
            }
        }
    }
};
