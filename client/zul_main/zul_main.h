// The start-up pieces of kytray beside main.
#pragma once

#include <QString>

// Loads the client's pools (texts, menu texts, pictures, safe tools, scan items)
// from the language folder of the UI settings and the style sheet into css.
// 0, or -1 at the first failure (logged at FATAL).
int loadZULXml(QString& css);
