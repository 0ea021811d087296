// The start-up pieces of kytray beside main.
#pragma once

#include <QObject>
#include <QString>

// Loads the client's pools (texts, menu texts, pictures, safe tools, scan items)
// from the language folder of the UI settings and the style sheet into css.
// 0, or -1 at the first failure (logged at FATAL).
int loadZULXml(QString& css);

// Receives the forwarded commands on the GUI thread until the main window's
// receiveIpcMessage takes them: it logs each one.
class CForwardedCommandLog : public QObject {
    Q_OBJECT

public slots:
    void receiveIpcMessage(QString message);
};
