/*
 * Implements the frameless, modal chooser dialog on top of the kyfb path logic. Open_Folder lists
 * a folder into m_entries and rebuilds the tree, whose items point back into m_entries by index.
 * Ticking an item updates m_selection; Refresh_Checks then redraws every tick from the selection,
 * and Refresh_Chosen rebuilds the list of chosen paths. m_filling is raised around every
 * programmatic change, so onItemChanged ignores the signals those changes cause. Texts start as
 * built-in defaults that Set_Text can replace by id, and Apply_Texts pushes them into every
 * widget.
 */
#include "product/file_browser/filebrowserdialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <cstring>

namespace {

constexpr int kWidth = 680;
constexpr int kHeight = 470;
constexpr int kTitleHeight = 41;
constexpr int kMargin = 16;
constexpr int kChosenWidth = 200;

// Indexed by the KY_FB_TEXT_* ids, so this order must match theirs for each default to land on the
// right widget.
const char* const kDefaults[KY_FB_TEXT_COUNT] = {
    "Choose files or folders",
    "Scan",
    "Cancel",
    "Parent folder",
    "Home folder",
    "Chosen (%1)",
    "Remove",
    "Name",
    "Size",
    "Modified",
    "This folder cannot be opened.",
    "Type a folder path and press Enter",
    "Tick the files and folders you want to scan.",
};

// Binary units with one decimal: 1023 gives "1023 B" and 1536 gives "1.5 KB".
QString Size_Text(uint64_t size) {
    const double kb = 1024.0;
    if (size < 1024) {
        return QStringLiteral("%1 B").arg(size);
    }
    if (size < 1024 * 1024) {
        return QString::asprintf("%.1f KB", double(size) / kb);
    }
    if (size < 1024ull * 1024 * 1024) {
        return QString::asprintf("%.1f MB", double(size) / kb / kb);
    }
    return QString::asprintf("%.1f GB", double(size) / kb / kb / kb);
}

}  // namespace

// Both conversions carry UTF-16 code units one to one, so lone surrogates in undecodable names
// survive the round trip.
QString CFileBrowserDialog::To_QString(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
}

std::u16string CFileBrowserDialog::From_QString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

CFileBrowserDialog::CFileBrowserDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    for (uint32_t i = 0; i < KY_FB_TEXT_COUNT; ++i) {
        m_texts[i] = QString::fromUtf8(kDefaults[i]);
    }
    setObjectName(QStringLiteral("FileBrowser"));
    setFixedSize(kWidth, kHeight);
    setModal(true);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("FileBrowserTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setGeometry(15, 0, kWidth - 80, kTitleHeight);
    m_close = new QPushButton(QStringLiteral("\u2715"), this);
    m_close->setObjectName(QStringLiteral("FileBrowserClose"));
    m_close->setGeometry(kWidth - 40, 6, 30, 28);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    const int top = kTitleHeight + 12;
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("FileBrowserTool"));
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setGeometry(kMargin, top, 30, 30);
    connect(m_up, &QToolButton::clicked, this, [this]() { Open_Folder(kyfb::Parent(m_folder)); });
    m_homeButton = new QToolButton(this);
    m_homeButton->setObjectName(QStringLiteral("FileBrowserTool"));
    m_homeButton->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    m_homeButton->setGeometry(kMargin + 36, top, 30, 30);
    connect(m_homeButton, &QToolButton::clicked, this, [this]() { Open_Folder(m_home); });
    m_location = new QLineEdit(this);
    m_location->setObjectName(QStringLiteral("FileBrowserLocation"));
    m_location->setGeometry(kMargin + 72, top, kWidth - 2 * kMargin - 72, 30);
    connect(m_location, &QLineEdit::returnPressed, this, &CFileBrowserDialog::onLocationEntered);

    const int listTop = top + 40;
    // With the fixed 470 px height, listTop is 93 and listHeight 317, which leaves 60 px at the
    // bottom for the message and buttons.
    const int listHeight = kHeight - listTop - 60;
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("FileBrowserTree"));
    m_tree->setColumnCount(3);
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The tree is 680 - 48 - 200 = 432 px wide, leaving a margin on each side and one between the
    // tree and the chosen column.
    m_tree->setGeometry(kMargin, listTop, kWidth - 3 * kMargin - kChosenWidth, listHeight);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(m_tree, &QTreeWidget::itemChanged, this, &CFileBrowserDialog::onItemChanged);
    connect(m_tree, &QTreeWidget::itemActivated, this, &CFileBrowserDialog::onItemActivated);

    const int chosenX = kWidth - kMargin - kChosenWidth;
    m_chosenCaption = new QLabel(this);
    m_chosenCaption->setObjectName(QStringLiteral("FileBrowserCaption"));
    m_chosenCaption->setTextFormat(Qt::PlainText);
    m_chosenCaption->setGeometry(chosenX, listTop, kChosenWidth, 22);
    m_chosenList = new QListWidget(this);
    m_chosenList->setObjectName(QStringLiteral("FileBrowserChosen"));
    m_chosenList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Long paths are cut in their middle (the name stays readable) and shown whole as
    // tool tips, rather than clipped at the edge behind a scroll bar.
    m_chosenList->setTextElideMode(Qt::ElideMiddle);
    m_chosenList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list starts below the 22 px caption plus a 4 px gap and stops 38 px short of the
    // column's end to leave room for the 32 px Remove button.
    m_chosenList->setGeometry(chosenX, listTop + 26, kChosenWidth, listHeight - 26 - 38);
    m_remove = new QPushButton(this);
    m_remove->setGeometry(chosenX, listTop + listHeight - 32, kChosenWidth, 32);
    connect(m_remove, &QPushButton::clicked, this, &CFileBrowserDialog::Remove_Selected);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("FileBrowserMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setGeometry(kMargin, kHeight - 48, kWidth - 2 * kMargin - 2 * 118, 36);
    m_message->setWordWrap(true);
    m_accept = new QPushButton(this);
    m_accept->setObjectName(QStringLiteral("PrimaryButton"));
    m_accept->setGeometry(kWidth - kMargin - 110, kHeight - 46, 110, 34);
    // Accept is neither default nor auto-default, so Return cannot press it; keyPressEvent also
    // swallows Return.
    m_accept->setDefault(false);
    m_accept->setAutoDefault(false);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(this);
    m_cancel->setGeometry(kWidth - kMargin - 228, kHeight - 46, 110, 34);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // An unset or empty HOME, or one that normalises to nothing, falls back to the root.
    const QByteArray home = qgetenv("HOME");
    m_home =
        kyfb::Normalize(kyfb::From_Bytes(home.isEmpty() ? std::string("/") : home.toStdString()));
    if (m_home.empty()) {
        m_home.assign(1, u'/');
    }
    // Texts are applied before the first listing, which reads the hint and error texts from
    // m_texts.
    Apply_Texts();
    Open_Folder(m_home);
}

bool CFileBrowserDialog::Set_Text(uint32_t id, const QString& text) {
    if (id >= KY_FB_TEXT_COUNT) {
        return false;
    }
    // Each change reapplies every text, so the chosen caption's count and the header labels update
    // at once.
    m_texts[id] = text;
    Apply_Texts();
    return true;
}

QString CFileBrowserDialog::Text(uint32_t id) const {
    return id < KY_FB_TEXT_COUNT ? m_texts[id] : QString();
}

void CFileBrowserDialog::Apply_Texts() {
    setWindowTitle(m_texts[KY_FB_TEXT_TITLE]);
    m_title->setText(m_texts[KY_FB_TEXT_TITLE]);
    m_accept->setText(m_texts[KY_FB_TEXT_ACCEPT]);
    m_cancel->setText(m_texts[KY_FB_TEXT_CANCEL]);
    m_up->setToolTip(m_texts[KY_FB_TEXT_UP]);
    m_homeButton->setToolTip(m_texts[KY_FB_TEXT_HOME]);
    m_remove->setText(m_texts[KY_FB_TEXT_REMOVE]);
    m_tree->setHeaderLabels(
        {m_texts[KY_FB_TEXT_COL_NAME], m_texts[KY_FB_TEXT_COL_SIZE], m_texts[KY_FB_TEXT_COL_TIME]});
    m_location->setPlaceholderText(m_texts[KY_FB_TEXT_LOCATION]);
    Refresh_Chosen();
}

bool CFileBrowserDialog::Open_Folder(const std::u16string& folder) {
    std::vector<kyfb::Entry> entries;
    const int error = kyfb::List_Folder(folder, false, entries);
    // A listing that failed partway but returned entries is still shown; only a failure with
    // nothing listed keeps the old folder. On failure the field is reset to the folder still
    // shown, which replaces a typed path that failed.
    if (error != 0 && entries.empty()) {
        m_message->setText(m_texts[KY_FB_TEXT_UNREADABLE]);
        m_message->setProperty("error", true);
        m_location->setText(To_QString(m_folder));
        return false;
    }
    // The normalised spelling is stored, so joins with entry names and selection lookups use the
    // same form that Add stores.
    m_folder = kyfb::Normalize(folder);
    m_entries = QVector<kyfb::Entry>(entries.begin(), entries.end());
    m_location->setText(To_QString(m_folder));
    m_up->setEnabled(m_folder != u"/");
    // m_filling stays raised while items are built and added, so the itemChanged signals they
    // cause are ignored.
    m_filling = true;
    m_tree->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    QList<QTreeWidgetItem*> items;
    items.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        const kyfb::Entry& entry = m_entries.at(i);
        auto* item = new QTreeWidgetItem();
        item->setText(0, To_QString(entry.name));
        item->setToolTip(0, To_QString(kyfb::Join(m_folder, entry.name)));
        item->setIcon(0, entry.folder ? folderIcon : fileIcon);
        item->setText(1, entry.folder ? QString() : Size_Text(entry.size));
        item->setText(2, QDateTime::fromSecsSinceEpoch(entry.mtime)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // Each item carries its index into m_entries, and the handlers look up the entry through
        // it.
        item->setData(0, Qt::UserRole, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        items.append(item);
    }
    m_tree->addTopLevelItems(items);
    m_filling = false;
    Refresh_Checks();
    // The hint is shown only while nothing is chosen.
    m_message->setText(m_selection.Empty() ? m_texts[KY_FB_TEXT_HINT] : QString());
    return true;
}

void CFileBrowserDialog::Refresh_Checks() {
    m_filling = true;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const kyfb::Entry& entry = m_entries.at(item->data(0, Qt::UserRole).toInt());
        const std::u16string path = kyfb::Join(m_folder, entry.name);
        const bool chosen = m_selection.Contains(path);
        // Covered means inside a chosen folder without being chosen itself, e.g. /a/b when /a is
        // chosen.
        const bool covered = !chosen && m_selection.Covered(path);
        Qt::CheckState state = Qt::Unchecked;
        if (chosen || covered) {
            state = Qt::Checked;
        } else if (entry.folder && m_selection.Has_Inside(path)) {
            state = Qt::PartiallyChecked;
        }
        item->setCheckState(0, state);
        // Inside a chosen folder: chosen with it, nothing to tick.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        // Covered files are shown disabled. Covered folders stay enabled so they can still be
        // opened, but they lose their tick box.
        if (!covered) {
            flags |= Qt::ItemIsEnabled;
        } else if (entry.folder) {
            flags |= Qt::ItemIsEnabled;
            flags &= ~Qt::ItemIsUserCheckable;
        }
        item->setFlags(flags);
    }
    m_filling = false;
}

void CFileBrowserDialog::Refresh_Chosen() {
    m_chosenList->clear();
    // Room for a vertical scroll bar is kept, so rows do not change when one appears.
    const int rowWidth = m_chosenList->width() - 2 * m_chosenList->frameWidth() -
                         m_chosenList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2;
    for (const std::u16string& path : m_selection.Paths()) {
        auto* item = new QListWidgetItem(To_QString(path), m_chosenList);
        item->setToolTip(To_QString(path));
        item->setSizeHint(QSize(rowWidth, m_chosenList->fontMetrics().height() + 6));
    }
    QString caption = m_texts[KY_FB_TEXT_CHOSEN];
    if (caption.contains(QStringLiteral("%1"))) {
        // E.g. "Chosen (%1)" with three paths reads "Chosen (3)"; a replacement text without %1 is
        // shown as it is.
        caption = caption.arg(m_selection.Paths().size());
    }
    m_chosenCaption->setText(caption);
    // Scan and Remove can be used only while something is chosen.
    m_accept->setEnabled(!m_selection.Empty());
    m_remove->setEnabled(!m_selection.Empty());
}

// Matches by the name shown in the current folder. A missing name, or a covered item that cannot
// be ticked, gives false. Because m_filling is down, setting the state runs onItemChanged just as
// a user tick would.
bool CFileBrowserDialog::Set_Checked(const std::u16string& name, bool checked) {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (From_QString(item->text(0)) == name) {
            if (!(item->flags() & Qt::ItemIsUserCheckable)) {
                return false;
            }
            item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void CFileBrowserDialog::onItemChanged(QTreeWidgetItem* item, int column) {
    // Changes made while filling, and changes to other columns, are not user ticks.
    if (m_filling || column != 0) {
        return;
    }
    const kyfb::Entry& entry = m_entries.at(item->data(0, Qt::UserRole).toInt());
    const std::u16string path = kyfb::Join(m_folder, entry.name);
    // Any state other than Checked removes the exact path; a path that was not chosen is left
    // alone.
    if (item->checkState(0) == Qt::Checked) {
        m_selection.Add(path);
    } else {
        m_selection.Remove(path);
    }
    // Every mark is redrawn from the selection, since Add may have refused the path or dropped
    // others it covers.
    Refresh_Checks();
    Refresh_Chosen();
    m_message->setText(m_selection.Empty() ? m_texts[KY_FB_TEXT_HINT] : QString());
}

void CFileBrowserDialog::onItemActivated(QTreeWidgetItem* item, int) {
    const kyfb::Entry& entry = m_entries.at(item->data(0, Qt::UserRole).toInt());
    // Only folders, links to folders included, open on activation; activating a file does nothing.
    if (entry.folder) {
        Open_Folder(kyfb::Join(m_folder, entry.name));
    }
}

void CFileBrowserDialog::onLocationEntered() {
    const std::u16string target =
        kyfb::Resolve_Typed(From_QString(m_location->text()), m_folder, m_home);
    // Covers an empty or unusable typed path as well as a failed open, and shows the same message
    // Open_Folder sets.
    if (target.empty() || !Open_Folder(target)) {
        m_message->setText(m_texts[KY_FB_TEXT_UNREADABLE]);
    }
}

void CFileBrowserDialog::Remove_Selected() {
    const QList<QListWidgetItem*> selected = m_chosenList->selectedItems();
    for (QListWidgetItem* item : selected) {
        // Each list row shows its path's exact text, so the text converts back to the stored path.
        m_selection.Remove(From_QString(item->text()));
    }
    // Removing a folder enables again the items it covered.
    Refresh_Checks();
    Refresh_Chosen();
}

void CFileBrowserDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), kTitleHeight), QColor(QStringLiteral("#F5F6FA")));
    painter.fillRect(QRect(0, kTitleHeight, width(), height() - kTitleHeight), Qt::white);
    painter.setPen(QColor(QStringLiteral("#D5DAE3")));
    painter.setBrush(Qt::NoBrush);
    // The border is inset by one pixel so its right and bottom edges fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CFileBrowserDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The offset from the frame's top-left keeps the dialog from jumping to the cursor when it
        // is dragged.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void CFileBrowserDialog::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // Any left-button drag the dialog itself receives moves it, not only a drag in the title
        // strip.
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QDialog::mouseMoveEvent(event);
}

void CFileBrowserDialog::keyPressEvent(QKeyEvent* event) {
    // Return belongs to the location field; it must not accept the chooser.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
