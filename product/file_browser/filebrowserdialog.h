// The chooser window of FileBrowser.so: a folder's entries with check boxes, the
// folder to show (up, home, or typed), the list of what is chosen, and accept or
// cancel. Its logic is chooser_core; the window only shows it. The window is styled
// by the caller's style sheet through its object names.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QVector>

#include <string>

#include "product/file_browser/chooser_core.h"
#include "sdk/file_browser.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class CFileBrowserDialog : public QDialog {
    Q_OBJECT

public:
    explicit CFileBrowserDialog(QWidget* parent = nullptr);

    // KY_FB_TEXT_*; false for an unknown id.
    bool Set_Text(uint32_t id, const QString& text);
    QString Text(uint32_t id) const;
    // Shows this folder; false (and a message) when it cannot be listed.
    bool Open_Folder(const std::u16string& folder);
    const std::u16string& Folder() const { return m_folder; }
    const kyfb::Selection& Chosen() const { return m_selection; }
    // Checks or unchecks a listed entry by name, as a click on its box does.
    bool Set_Checked(const std::u16string& name, bool checked);
    // Takes the selected rows of the chosen list out of it.
    void Remove_Selected();

    QTreeWidget* Tree() const { return m_tree; }
    QListWidget* Chosen_List() const { return m_chosenList; }
    QLineEdit* Location() const { return m_location; }
    QLabel* Message() const { return m_message; }
    QPushButton* Accept_Button() const { return m_accept; }
    QPushButton* Cancel_Button() const { return m_cancel; }
    QLabel* Chosen_Caption() const { return m_chosenCaption; }

    static QString To_QString(const std::u16string& text);
    static std::u16string From_QString(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onItemActivated(QTreeWidgetItem* item, int column);
    void onLocationEntered();

private:
    void Apply_Texts();
    void Refresh_Checks();
    void Refresh_Chosen();

    QString m_texts[KY_FB_TEXT_COUNT];
    std::u16string m_folder;
    std::u16string m_home;
    kyfb::Selection m_selection;
    QVector<kyfb::Entry> m_entries;
    bool m_filling = false;
    QPoint m_dragOffset;

    QLabel* m_title;
    QPushButton* m_close;
    QToolButton* m_up;
    QToolButton* m_homeButton;
    QLineEdit* m_location;
    QTreeWidget* m_tree;
    QLabel* m_chosenCaption;
    QListWidget* m_chosenList;
    QPushButton* m_remove;
    QLabel* m_message;
    QPushButton* m_cancel;
    QPushButton* m_accept;
};
