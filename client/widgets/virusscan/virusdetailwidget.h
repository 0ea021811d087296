// The details of one threat: its name, and in a scrolling block the file, type,
// size, when it was found, how it would be handled, the engine and the file's hash;
// a link shows the file in the file manager. Every text is plain: file names are
// chosen by whoever wrote the file.
#pragma once

#include <QString>

#include <functional>

#include "base_ui/dialogs/skindialog.h"
#include "client/widgets/virusscan/threatbook.h"

class QLabel;
class QPlainTextEdit;
class CCommonButton;

class virusdetailwidget : public CSkinDialog {
    Q_OBJECT

public:
    // `showFile` is called with the path to show.
    virusdetailwidget(const ThreatRow& row, std::function<void(const QString&)> showFile,
                      QWidget* parent = nullptr);
    ~virusdetailwidget() override;

    QLabel* Name_Label() const { return m_name; }
    QPlainTextEdit* Info() const { return m_info; }
    QLabel* Folder_Link() const { return m_folderLink; }

    // The file to show for a row's path: the path itself, or for an archive member
    // that does not exist as such, the container before "=>".
    static QString Shown_Path(const QString& path);
    // Text of a handling class: 664 + class, 664 outside 0..3.
    static QString Handle_Text(int handleType);

signals:
    void clicked();

public slots:
    void onLabelOpenDir();

private:
    ThreatRow m_row;
    std::function<void(const QString&)> m_showFile;
    QLabel* m_name;
    QPlainTextEdit* m_info;
    QLabel* m_folderLink;
    CCommonButton* m_closeButton;
    CCommonButton* m_okButton;
};
