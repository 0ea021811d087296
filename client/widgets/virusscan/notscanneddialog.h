// The files a scan could not judge and why: one row each, the path and the reason in
// the page's own words (the adapter's words in the row's tool tip). Paths are shown as
// plain text on one line: a file name may hold anything its writer chose.
#pragma once

#include <QString>
#include <QVector>

#include "base_ui/dialogs/skindialog.h"
#include "client/widgets/virusscan/virusscantypes.h"

class QLabel;
class QTreeWidget;
class CCommonButton;

class CNotScannedDialog : public CSkinDialog {
    Q_OBJECT

public:
    // `total` counts every file not scanned; `files` may hold only the first of them.
    CNotScannedDialog(const QVector<NotScannedFile>& files, int total, QWidget* parent = nullptr);

    // The page's text for a KY_NOT_SCANNED_* reason.
    static QString Reason_Text(uint32_t reason);
    // A path for one line of text: control characters become U+FFFD.
    static QString One_Line(const QString& text);

private:
    QLabel* m_note;
    QTreeWidget* m_list;
    CCommonButton* m_closeButton;
    CCommonButton* m_okButton;
};
