// antivirusMonitor.so, the privacy tool: a widget showing which programs hold the
// camera or the microphone open. A widget library: it runs inside the host's
// QApplication, on its GUI thread.
//
// One export, "getInterface": no arguments, a new tool widget (or null without a
// QApplication). The host then calls the widget's second operation with its page and
// its first one, shows and hides the widget as it likes, and deletes it before it
// unloads the library (the widget's worker ends in its destructor):
//
//   auto create = reinterpret_cast<PFN_AntivirusMonitor_GetInterface>(
//       library.Resolve(ANTIVIRUS_MONITOR_EXPORT));
//   IAntivirusMonitorWidget* tool = create();
//   page->setProperty(ANTIVIRUS_MONITOR_LANGUAGE_PROPERTY, languageFolder);
//   tool->Set_Parent_Widget(page);
//   tool->Init_Monitor();
//   ...
//   delete tool;       // before library.Unload()
//
// The widget polls while it is shown and stops while hidden.
#pragma once

#include <QWidget>

class IAntivirusMonitorWidget : public QWidget {
public:
    using QWidget::QWidget;
    ~IAntivirusMonitorWidget() override = default;

    // First operation: builds the widget's contents (texts of the host's language).
    virtual void Init_Monitor() = 0;
    // Second operation: the widget becomes a child of `parent` and fills its area.
    virtual void Set_Parent_Widget(QWidget* parent) = 0;
};

// The export's name and type.
constexpr const char* ANTIVIRUS_MONITOR_EXPORT = "getInterface";
extern "C" {
typedef IAntivirusMonitorWidget* (*PFN_AntivirusMonitor_GetInterface)();
}

// A dynamic property the host may set on the parent before the second operation: the
// resource folder of its client texts (":/src_personal/xmls/English/"). Without it
// the library follows the UI settings file beside the program, as the client does.
constexpr const char* ANTIVIRUS_MONITOR_LANGUAGE_PROPERTY = "kyXmlLanguageFolder";
