// The threat list: threats grouped by type, shown a page at a time. Only the rows of
// the page shown have widgets, so thousands of threats cost one page of widgets; the
// rows themselves live in the scan's threat book. Threats arrive while the scan runs:
// the list redraws at most every few dozen milliseconds.
//
// Every file name, threat name and type is shown as plain text: they come from the
// scanned files and their names are chosen by whoever wrote them.
#pragma once

#include <QHash>
#include <QLabel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QTimer;
class CSkinLabel;
class CThreatBook;

// Previous and next page: a picture of 4 frames (normal, hover, pressed, disabled).
class CSwitchPageBtn : public QWidget {
    Q_OBJECT

public:
    CSwitchPageBtn(int pictureId, QWidget* parent = nullptr);
    void Set_Enabled(bool enabled);
    bool Is_Enabled() const { return m_enabled; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_strip;
    int m_frame = 0;
    bool m_enabled = true;
    bool m_hover = false;
    bool m_pressed = false;
};

// The header of one threat type: fold button, check box, type and count.
class CThreatItem : public QWidget {
    Q_OBJECT

public:
    explicit CThreatItem(QWidget* parent = nullptr);
    void Set_Group(const QString& type, int count, Qt::CheckState check, bool folded, bool enabled);
    const QString& Type() const { return m_type; }
    QCheckBox* Check_Box() const { return m_check; }

signals:
    void sig_fold(QString type, bool folded);
    void sig_threatTitleCheckBoxClicked(QString type, bool checked);

public slots:
    void slt_foldBtnclicked();
    void slt_checkBoxClicked();

private:
    QString m_type;
    bool m_folded = false;
    QLabel* m_foldButton;
    QCheckBox* m_check;
    QLabel* m_title;
};

// One threat: check box, file, threat name, size, and its actions.
class CVirusItem : public QWidget {
    Q_OBJECT

public:
    explicit CVirusItem(QWidget* parent = nullptr);
    // `note` replaces the size (a failed disposal or trust says so there).
    void Set_Row(int index, const QString& path, const QString& name, const QString& size,
                 const QString& note, bool checked, bool enabled, bool trustEnabled);
    int Index() const { return m_index; }
    QCheckBox* Check_Box() const { return m_check; }
    CSkinLabel* Path_Label() const { return m_path; }
    QLabel* Name_Label() const { return m_name; }
    QLabel* Size_Label() const { return m_size; }
    QWidget* Trust_Button() const { return m_trust; }
    QWidget* Detail_Button() const { return m_detail; }
    QWidget* Folder_Button() const { return m_folder; }

    // "%.2fKB" and up, empty below a kilobyte and for what is not a number.
    static QString Size_Text(const QString& bytes);

signals:
    void sig_checkBoxClick(int index, bool checked);
    void sig_trustBtnClicked(int index);
    void sig_detailBtnClicked(int index);
    void sig_folderBtnClicked(int index);

public slots:
    void slt_checkBoxClicked();
    void slt_trustBtnClicked();
    void slt_openDirBtnClicked();

private:
    int m_index = -1;
    QCheckBox* m_check;
    CSkinLabel* m_path;
    QLabel* m_name;
    QLabel* m_size;
    QLabel* m_trust;
    QLabel* m_detail;
    QLabel* m_folder;
};

class CScanVirusListWidget : public QWidget {
    Q_OBJECT

public:
    CScanVirusListWidget(CThreatBook* book, QWidget* parent = nullptr);

    // A new threat of the book (its type groups it).
    void Add_Row(int index);
    // The book changed (outcomes, checks): redraw soon.
    void Schedule_Refresh();
    // Redraw now.
    void Refresh();
    // A new scan.
    void resetScanResultState();
    // Whether the user may act on rows (check, trust); false once the list is closed.
    void setFinishedDeal(bool finished);
    // Trust allowed (not while the disposal runs).
    void Set_Trust_Enabled(bool enabled);
    bool Is_Finished() const { return m_finished; }

    // Listed rows in the order shown (groups in order of first threat), and the
    // checked ones among them.
    QVector<int> Rows_In_Order() const;
    QVector<int> Checked_In_Order() const;
    int Checked_Count() const;
    int Row_Count() const;

    int Page() const { return m_page; }
    int Page_Count() const { return m_pageCount; }
    // Shows the page holding this row.
    void Show_Row(int index);
    static constexpr int kLinesPerPage = 7;

    // The widgets of the page shown (tests, screens).
    QList<CVirusItem*> Shown_Rows() const;
    QList<CThreatItem*> Shown_Groups() const;
    QCheckBox* All_Check_Box() const { return m_allCheck; }
    CSwitchPageBtn* Prev_Button() const { return m_prev; }
    CSwitchPageBtn* Next_Button() const { return m_next; }

signals:
    void sig_virusTrustBtnClicked(int index);
    void sig_virusDetailBtnClicked(int index);
    void sig_virusFolderBtnClicked(int index);
    void sig_checkChanged();

public slots:
    void slt_prePageBtnClicked();
    void slt_nextPageBtnClicked();
    void slt_foldBtnClicked(QString type, bool folded);
    void slt_checkBoxClicked();
    void slt_threatTitleCheckBoxClicked(QString type, bool checked);
    void slt_virusCheckBoxClicked(int index, bool checked);
    void slt_virusTrustBtnClicked(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Line {
        bool group = false;
        QString type;
        int index = -1;  // row
    };
    QVector<QVector<int>> Groups() const;
    QVector<Line> Flatten(const QVector<QVector<int>>& groups) const;

    CThreatBook* m_book;
    QStringList m_types;  // in order of first threat
    QHash<QString, int> m_typeIndex;
    QVector<int> m_typeOfRow;  // row index -> type index
    QSet<QString> m_folded;
    QWidget* m_header;
    QCheckBox* m_allCheck;
    QList<QLabel*> m_columns;
    QWidget* m_body;
    QList<CThreatItem*> m_groupWidgets;
    QList<CVirusItem*> m_rowWidgets;
    QLabel* m_pageLabel;
    CSwitchPageBtn* m_prev;
    CSwitchPageBtn* m_next;
    QTimer* m_refreshTimer;
    int m_page = 0;
    int m_pageCount = 1;
    bool m_finished = false;
    bool m_trustEnabled = true;
};
