// The start-up pieces of kytray beside main.
#pragma once

#include <QString>

class SingleApplication;
class SystemHooks;

// Loads the client's pools (texts, menu texts, pictures, safe tools, scan items)
// from the language folder of the UI settings and the style sheet into css.
// 0, or -1 at the first failure (logged at FATAL).
[[nodiscard]] int loadZULXml(QString& css);

// An instance runs in another logon session: a self-closing notice says so. Its
// text and style come from the base resource files, registered here.
void showOtherSessionNotice(SingleApplication& app, SystemHooks& hooks);
