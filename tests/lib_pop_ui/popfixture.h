// What the notice window tests share: the real resource files, a reply sender
// that records what it is given, and notices written the way services write them.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <string>
#include <vector>

#include "base_ui/tools/uiresources.h"

namespace PopFixture {

// Needs a QApplication to exist, since it sets the stylesheet on qApp.
inline bool LoadResources() {
    // The compiled resources come from the build tree, so the tests need KY_BUILD_DIR.
    const QString rcc = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/ressrc/chs/uircc/";
    if (!CKyUiResources::Register_Resource_Files(rcc)) {
        return false;
    }
    QString clientCss;
    QString baseCss;
    // A negative result from either loader counts as failure; the English client and base
    // stylesheets are joined and applied together.
    if (CKyUiResources::Load_Client_Xml(clientCss, ":/src_personal/xmls/English/") < 0 ||
        CKyUiResources::Load_Base_Xml(baseCss, ":/src_personal/base_ui_xml/English/") < 0) {
        return false;
    }
    qApp->setStyleSheet(clientCss + baseCss);
    return true;
}

// Every reply a window sends.
struct Replies {
    // Every reply text in the order the window sent it.
    std::vector<std::string> texts;
    bool result = true;  // what the sender answers
    // The returned function captures this, so the Replies object must outlive any window that is
    // given the sender.
    std::function<bool(const QByteArray&)> Sender() {
        return [this](const QByteArray& text) {
            texts.push_back(text.toStdString());
            return result;
        };
    }
    int Count() const { return static_cast<int>(texts.size()); }
    // An empty object when nothing was sent or when the last reply is not a JSON object.
    QJsonObject Last() const {
        return texts.empty()
                   ? QJsonObject()
                   : QJsonDocument::fromJson(QByteArray::fromStdString(texts.back())).object();
    }
    // The one Callback entry of the last reply (or entry `i`).
    QJsonObject Callback(int i = 0) const { return Last()["Callback"].toArray()[i].toObject(); }
};

// Compact form, the bytes a window receives as its notice.
inline QByteArray Bytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The ids are fixed at 10, 20 and 30 so replies can be checked by operate; a time of -1 is the
// default for every button.
inline QJsonObject Buttons(const QString& left, const QString& middle, const QString& right,
                           int leftTime = -1, int middleTime = -1, int rightTime = -1) {
    return QJsonObject{{"button_left_text", left},
                       {"button_left_time", leftTime},
                       {"button_left_id", 10},
                       {"button_middle_text", middle},
                       {"button_middle_time", middleTime},
                       {"button_middle_id", 20},
                       {"button_right_text", right},
                       {"button_right_time", rightTime},
                       {"button_right_id", 30}};
}

// The text goes out as base64 of its UTF-8 bytes; button_icon is 1 only when a button id of 0 or
// more is given, else -1.
inline QJsonObject Line(const QString& title, const QString& text, int buttonId = -1,
                        int clickId = -1) {
    return QJsonObject{{"descript_title", title},
                       {"descript", QString::fromLatin1(text.toUtf8().toBase64())},
                       {"button_icon", buttonId >= 0 ? 1 : -1},
                       {"button_id", buttonId},
                       {"descript_click_id", clickId}};
}

// A common notice of `type`.
inline QJsonObject Common(const QString& type, const QString& address, int index,
                          const QJsonObject& buttons = Buttons("Ignore", "NULL", "Quarantine"),
                          const QString& checkbox = "NULL") {
    // The literal string "NULL" in checkbox_text, as in the button defaults, is how a notice
    // leaves that element out.
    return QJsonObject{
        {"method", "pop"},
        {"type", type},
        {"address", address},
        {"index_id", index},
        {"title", QJsonObject{{"title", "Virus protection"},
                              {"first_title", "Found # threats"},
                              {"second_title", "Threats were found in files you opened."},
                              {"background_color", "red"},
                              {"checkbox_text", checkbox}}},
        {"content",
         QJsonArray{Line("File:", "/home/user/Downloads/a.exe"), Line("Threat:", "Test.EICAR")}},
        {"button", buttons}};
}

}  // namespace PopFixture
