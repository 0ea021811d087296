// Test seam for modal boxes. Answers queued here are taken, one per exec(), by the
// boxes that consult the seam (CInfoMessageBox); such a box then answers at once
// without showing itself, so no test waits on a modal loop. With the queue empty the
// boxes run as usual.
//
//   CModalTestSeam::Push_Answer(QDialog::Accepted);   // the next box is confirmed
//   CModalTestSeam::Push_Password("secret");           // the next password prompt gets
//                                                      // "secret" typed and confirmed
// GUI thread only.
#pragma once

#include <QString>

#include <functional>

class QDialog;

class CModalTestSeam {
public:
    struct Answer {
        int result = 0;
        bool typesPassword = false;
        QString password;
    };

    // The next box ends with this result (its close code, if the test wants one).
    static void Push_Answer(int result);
    // The next password prompt receives this text and its confirm button is pressed
    // once; the owner's verdict decides: accepted, or rejected as if the user then
    // cancelled. Other boxes treat it as Push_Answer(0).
    static void Push_Password(const QString& password);

    static int Pending();
    static void Clear();

    // Called with every box that takes an answer, before it answers, so a test can
    // read what the box asked.
    static void Set_Observer(std::function<void(QDialog*)> observer);

    // For the boxes: false when nothing is queued.
    static bool Take(Answer& out);
    static void Notify(QDialog* box);
};
