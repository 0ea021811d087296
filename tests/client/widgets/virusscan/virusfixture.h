// What the virus page's tests share: the real resource files, settings held in the
// test, fake hooks that record what the page asks of the program (and answer its
// boxes), and the scripted scan adapter.
#pragma once

#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QMap>

#include <memory>

#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/uiresources.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/virusscan/virushooks.h"
#include "tests/fakes/hooks/fake_hooks.h"

namespace VirusTest {

inline bool LoadResources(const QString& language = QStringLiteral("English")) {
    const QString rcc = qEnvironmentVariable("KY_BUILD_DIR") + "/bin/ressrc/chs/uircc/";
    if (!CKyUiResources::Register_Resource_Files(rcc)) {
        return false;
    }
    QString clientCss;
    QString baseCss;
    if (CKyUiResources::Load_Client_Xml(
            clientCss, QStringLiteral(":/src_personal/xmls/%1/").arg(language)) < 0 ||
        CKyUiResources::Load_Base_Xml(
            baseCss, QStringLiteral(":/src_personal/base_ui_xml/%1/").arg(language)) < 0) {
        return false;
    }
    qApp->setStyleSheet(clientCss + baseCss);
    return true;
}

// Settings held in the test: integers by identifier; reads of others fail.
class FakeConfig : public IConfigInterface {
public:
    QMap<int, int> ints;
    QMap<int, QString> texts;
    QList<QPair<int, int>> writes;

    bool GetConfigInfo(__ENUM_CONFIG_INFO_STRING__ id, AString& value) override {
        if (!texts.contains(id)) {
            return false;
        }
        value = texts.value(id).toStdU16String();
        return true;
    }
    bool GetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int& value) override {
        if (!ints.contains(id)) {
            return false;
        }
        value = ints.value(id);
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT_STRING__, int, const AString&) override {
        return true;
    }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_STRING__, const AString&) override { return true; }
    bool SetConfigInfo(__ENUM_CONFIG_INFO_INT__ id, int value) override {
        ints[id] = value;
        writes << qMakePair(static_cast<int>(id), value);
        return true;
    }
    bool CheckPasswd(__ENUM_CONFIG_PASSWD_TYPE__, const AString&) override { return false; }
    bool Reserved() override { return false; }
};

// The text a box shows (its main text; the prompt of a password box).
inline QString Box_Text(QDialog* dialog) {
    auto* box = qobject_cast<CInfoMessageBox*>(dialog);
    if (box == nullptr) {
        return QString();
    }
    if (box->Prompt_Label() != nullptr) {
        return box->Prompt_Label()->text();
    }
    return box->Content_Label() != nullptr ? box->Content_Label()->fullText() : QString();
}

// The one-button boxes shown (not run modally) and still open.
inline QStringList Open_Notices() {
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CInfoMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
            texts << Box_Text(box);
        }
    }
    return texts;
}

inline void Close_Notices() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<CInfoMessageBox*>(widget)) {
            box->close();
        }
    }
}

// The program around the page, as the page sees it: every hook call recorded, boxes
// answered from a script (none scripted: rejected), chosen paths from a queue.
class PageHooks : public FakeSystemHooks {
public:
    QStringList asked;  // texts of the boxes run modally
    // Runs while the chooser is open (a forwarded request arriving meanwhile).
    std::function<void()> duringChoice;

    PageHooks() {
        onModal = [this](QDialog& dialog) { asked << Box_Text(&dialog); };
    }
    QStringList Choose_Paths(const PathChoice& choice) override {
        if (duringChoice) {
            duringChoice();
        }
        return FakeSystemHooks::Choose_Paths(choice);
    }
    int Count(const QString& call) const { return static_cast<int>(calls.count(call)); }
    QStringList Shown_Files() const {
        QStringList out;
        for (const QString& call : calls) {
            if (call.startsWith(QLatin1String("folder(")) && call.endsWith(QLatin1Char(')'))) {
                out << call.mid(7, call.size() - 8);
            }
        }
        return out;
    }

    VirusPageContext Context(IConfigInterface* config, const QString& adapter,
                             const QString& programDir) {
        VirusPageContext context;
        context.config = config;
        context.hooks = this;
        context.adapterPath = adapter;
        context.programDir = programDir;
        return context;
    }
};

inline QString Text(int id) {
    return CControlSetting::Get_Text(id);
}

}  // namespace VirusTest
