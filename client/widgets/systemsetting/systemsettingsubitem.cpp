/*
 * Builds one settings tab from its SystemSettingItem list and keeps it in step with the settings
 * interface that the guard holds. The constructor lays out each entry as a row (check box, radio
 * group, server address, number field, text or schedule row) and files its widgets by identifier
 * in m_checks, m_radios, m_inputs and m_rows. configWindows refreshes the tab in a fixed order:
 * values, then media limits, then locks, then the managed notice and each control's enabled state.
 * Clicks and finished edits each write one value. They put the control back to the stored value
 * when the write fails or is refused, and emit sigConfigChanged on success.
 */
#include "client/widgets/systemsetting/systemsettingsubitem.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariant>

#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/systemhooks.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "client/widgets/systemsetting/schedulerows.h"
#include "client/widgets/systemsetting/serveripswitchwidget.h"
#include "foundation/log.h"

using CommonUtils::FromAString;
using CommonUtils::ToAString;

namespace {

// Text identifiers passed to CControlSetting::Get_Text.
constexpr int kTextManaged = 4005;
constexpr int kTextPasswordOff = 4008;
constexpr int kTextPasswordServer = 4009;
constexpr int kTextCompatConfirm = 4010;
constexpr int kTextUsbConfirm = 4011;
constexpr int kTextUsbPassword = 4012;
constexpr int kTextChooseTitle = 4013;
constexpr int kTextChooseFirst = 4014;
constexpr int kTextAuthConfirm = 4015;
constexpr int kTextAuthDone = 4016;
constexpr int kTextAuthFailed = 4017;
constexpr int kTextAuthAdd = 4018;
constexpr int kTextAuthInsert = 4019;
constexpr int kTextUsbTool = 4021;
constexpr int kTextMediaTool = 4022;
constexpr int kTextIsolation = 4023;
constexpr int kTextDepth = 4024;
constexpr int kTextMegabytes = 4025;
constexpr int kTextChange = 4027;
constexpr int kTextSizeRange = 4028;
constexpr int kTextNumberRange = 4029;
constexpr int kTextNotSet = 4203;

// Icon codes passed with CSettingGuard::Notice.
constexpr int kIconSuccess = 0;
constexpr int kIconWarning = 1;
constexpr int kIconError = 3;

// The scan depths offered; the list shows those within the entry's range.
constexpr int kDepths[] = {5, 10, 15, 20, 30, 40, 50};
// What the authorisation record calls an authorised file.
constexpr int kAuthorized = 1;
// Left indent, in pixels, of a check row's descriptions and of a radio group's options.
constexpr int kIndent = 26;

// Object names use the identifier's name when ConfigIdName knows it, and its number otherwise.
QString Name_Of(__ENUM_CONFIG_INFO_INT__ id) {
    const char* name = ConfigIdName(id);
    return name != nullptr ? QLatin1String(name) : QString::number(int(id));
}

// Accepts up to count digits and nothing else, including an empty field. For count 4, the largest
// number that can be typed is 9999.
QRegularExpressionValidator* Digits(int count, QObject* parent) {
    return new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,%1}").arg(count)), parent);
}

QPushButton* Tool_Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

const char* const CSystemSettingSubitem::DEPTH_LIST_NAME = "SettingDepthList";
const char* const CSystemSettingSubitem::ARCHIVE_SIZE_NAME = "SettingArchiveSize";
const char* const CSystemSettingSubitem::USB_TOOL_NAME = "SettingUsbTool";
const char* const CSystemSettingSubitem::MEDIA_TOOL_NAME = "SettingMediaTool";
const char* const CSystemSettingSubitem::AUTH_PATH_NAME = "SettingAuthorizationPath";
const char* const CSystemSettingSubitem::AUTH_ADD_NAME = "SettingAuthorizationAdd";
const char* const CSystemSettingSubitem::AUTH_INSERT_NAME = "SettingAuthorizationInsert";
const char* const CSystemSettingSubitem::SERVER_ADDRESS_NAME = "SettingServerAddress";
const char* const CSystemSettingSubitem::SERVER_CHANGE_NAME = "SettingServerChange";
const char* const CSystemSettingSubitem::MANAGED_NOTICE_NAME = "SystemSettingManagedNotice";

QString CSystemSettingSubitem::Check_Name(__ENUM_CONFIG_INFO_INT__ id) {
    return QStringLiteral("SettingCheck_") + Name_Of(id);
}

// For example, index 2 of a group gives "SettingRadio_" followed by the name and "_2".
QString CSystemSettingSubitem::Radio_Name(__ENUM_CONFIG_INFO_INT__ id, int index) {
    return QStringLiteral("SettingRadio_%1_%2").arg(Name_Of(id)).arg(index);
}

QString CSystemSettingSubitem::Input_Name(__ENUM_CONFIG_INFO_INT__ id) {
    return QStringLiteral("SettingInput_") + Name_Of(id);
}

CSystemSettingSubitem::CSystemSettingSubitem(int pageType, const QList<SystemSettingItem>& items,
                                             CSettingGuard* guard, CSettingWorkers* workers,
                                             QWidget* parent)
    : QWidget(parent), m_pageType(pageType), m_guard(guard), m_workers(workers) {
    // A frameless scroll area holds the managed notice, then one card with every entry's row, then
    // a stretch that keeps the card at the top.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SettingScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("SettingScrollContent"));
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(24, 12, 24, 16);
    page->setSpacing(10);
    // Hidden until updateServerLock finds a lock, a limit or a disabled page.
    m_managedNotice = new QLabel(CControlSetting::Get_Text(kTextManaged), content);
    m_managedNotice->setObjectName(QLatin1String(MANAGED_NOTICE_NAME));
    m_managedNotice->setTextFormat(Qt::PlainText);
    m_managedNotice->setWordWrap(true);
    m_managedNotice->hide();
    page->addWidget(m_managedNotice);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("SettingCard"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 8, 20, 8);
    rows->setSpacing(0);
    // Rows are built in file order. Nothing is read here, so the controls show stored values only
    // after configWindows.
    for (const SystemSettingItem& item : items) {
        Build_Entry(item, rows);
    }
    page->addWidget(card);
    page->addStretch(1);
    scroll->setWidget(content);
}

IConfigInterface* CSystemSettingSubitem::Config() const {
    // Null when there is no guard. Every reader and writer checks for this: reads then fail, and
    // writes are put back.
    return m_guard != nullptr ? m_guard->Config() : nullptr;
}

QLabel* CSystemSettingSubitem::Description(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("SettingItemDescription"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // An empty description takes no space in the row.
    label->setVisible(!text.isEmpty());
    return label;
}

void CSystemSettingSubitem::Build_Entry(const SystemSettingItem& item, QVBoxLayout* rows) {
    QWidget* row = nullptr;
    switch (item.kind) {
        case SystemSettingItem::KIND_CHECK:
            row = Build_Check(item);
            break;
        case SystemSettingItem::KIND_RADIO_HORIZONTAL:
        case SystemSettingItem::KIND_RADIO_VERTICAL:
            row = Build_Radio(item);
            break;
        case SystemSettingItem::KIND_SERVER:
            row = Build_Server(item);
            break;
        case SystemSettingItem::KIND_INPUT:
            row = Build_Input(item);
            break;
        case SystemSettingItem::KIND_SCHEDULE:
            row = Build_Schedule(item);
            break;
        default:
            row = Build_Text(item);
            break;
    }
    // The first row gets no separator; every later row gets one line above it.
    if (!m_rows.isEmpty()) {
        auto* line = new QFrame(rows->parentWidget());
        line->setObjectName(QStringLiteral("SettingSeparator"));
        line->setFixedHeight(1);
        rows->addWidget(line);
        // The separator is hidden and shown with the row under it.
        row->setProperty("separator", QVariant::fromValue<QObject*>(line));
    }
    rows->addWidget(row);
    // The authorisation row has no identifier and is filed under -1. A later row with the same key
    // replaces the earlier one in m_rows.
    m_rows.insert(item.authorization ? -1 : int(item.configId), row);
}

QWidget* CSystemSettingSubitem::Build_Check(const SystemSettingItem& item) {
    auto* row = new QWidget(this);
    QVBoxLayout* column = Row_Column(row, 4);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* box = new QCheckBox(item.title, row);
    box->setObjectName(Check_Name(item.configId));
    box->setCursor(Qt::PointingHandCursor);
    line->addWidget(box);
    const int id = int(item.configId);
    // The identifier is captured by value; the slot finds the entry again through m_checks.
    connect(box, &QCheckBox::clicked, this,
            [this, id](bool state) { onClickIndexCheckbox(state, id); });
    // The item is copied in, so select, unSelect and enable are at hand when the box is read or
    // clicked.
    m_checks.insert(id, CheckEntry{box, item});

    // Three check boxes carry a companion control on their line. The matching member pointer stays
    // null on tabs without it, and later code tests that pointer.
    switch (item.configId) {
        case ENUM_CONFIG_SCAN_PACKAGE: {
            auto* caption = new QLabel(CControlSetting::Get_Text(kTextDepth), row);
            caption->setObjectName(QStringLiteral("SettingItemCaption"));
            line->addSpacing(8);
            line->addWidget(caption);
            m_depthList = new QComboBox(row);
            m_depthList->setObjectName(QLatin1String(DEPTH_LIST_NAME));
            // Only depths between downline and upline are offered. With downline 5 and upline 20,
            // the list is 5, 10, 15, 20. Each item's data is the depth itself.
            for (int depth : kDepths) {
                if (depth >= item.downline && depth <= item.upline) {
                    m_depthList->addItem(QString::number(depth), depth);
                }
            }
            m_depthList->setFixedWidth(80);
            line->addWidget(m_depthList);
            // activated fires only when the user chooses, not when Read_Depth sets the index, so
            // reading never writes back.
            connect(m_depthList, qOverload<int>(&QComboBox::activated), this,
                    &CSystemSettingSubitem::onClickLayerCount);
            break;
        }
        case ENUM_CONFIG_SCAN_SKIP_PACKAGE: {
            // The item's range is kept for onClickScanSkipEdit.
            m_sizeItem = item;
            m_sizeEdit = new QLineEdit(row);
            m_sizeEdit->setObjectName(QLatin1String(ARCHIVE_SIZE_NAME));
            m_sizeEdit->setFixedWidth(72);
            m_sizeEdit->setAlignment(Qt::AlignCenter);
            m_sizeEdit->setContextMenuPolicy(Qt::NoContextMenu);
            // Digits only; the range is checked when editing ends, so that a number
            // outside it is answered rather than silently kept unsaved.
            m_sizeEdit->setValidator(Digits(4, m_sizeEdit));
            line->addWidget(m_sizeEdit);
            auto* unit = new QLabel(CControlSetting::Get_Text(kTextMegabytes), row);
            unit->setObjectName(QStringLiteral("SettingItemCaption"));
            line->addWidget(unit);
            // editingFinished also fires when focus leaves the field; Number_Finished does not
            // write an unchanged value.
            connect(m_sizeEdit, &QLineEdit::editingFinished, this,
                    &CSystemSettingSubitem::onClickScanSkipEdit);
            break;
        }
        case ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE:
            m_usbTool = Tool_Button(CControlSetting::Get_Text(kTextUsbTool), USB_TOOL_NAME, row);
            line->addSpacing(8);
            line->addWidget(m_usbTool);
            connect(m_usbTool, &QPushButton::clicked, this,
                    &CSystemSettingSubitem::onLimitedSelectUsbClicked);
            break;
        case ENUM_CONFIG_MEDIUM_RUN:
            m_mediaTool =
                Tool_Button(CControlSetting::Get_Text(kTextMediaTool), MEDIA_TOOL_NAME, row);
            line->addSpacing(8);
            line->addWidget(m_mediaTool);
            connect(m_mediaTool, &QPushButton::clicked, this,
                    &CSystemSettingSubitem::onMediaManagementClicked);
            break;
        default:
            break;
    }
    line->addStretch(1);
    column->addLayout(line);
    auto* description = Description(item.text, row);
    description->setContentsMargins(kIndent, 0, 0, 0);
    column->addWidget(description);
    // The isolation entry gets a second, fixed explanation under its own description.
    if (item.configId == ENUM_CONFIG_DEFEND_INFO_ISOLATION_STATE) {
        auto* explanation = Description(CControlSetting::Get_Text(kTextIsolation), row);
        explanation->setContentsMargins(kIndent, 0, 0, 0);
        column->addWidget(explanation);
    }
    return row;
}

// A setting's row: its parts stacked, 10 px above and below.
QVBoxLayout* CSystemSettingSubitem::Row_Column(QWidget* row, int spacing) {
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(spacing);
    return column;
}

QLabel* CSystemSettingSubitem::Title(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("SettingItemTitle"));
    title->setTextFormat(Qt::PlainText);
    return title;
}

QWidget* CSystemSettingSubitem::Build_Radio(const SystemSettingItem& item) {
    auto* row = new QWidget(this);
    QVBoxLayout* column = Row_Column(row, 8);
    QLabel* title = Title(item.title, row);
    title->setWordWrap(true);
    column->addWidget(title);
    QBoxLayout* options = nullptr;
    if (item.kind == SystemSettingItem::KIND_RADIO_HORIZONTAL) {
        options = new QHBoxLayout;
        options->setSpacing(24);
    } else {
        options = new QVBoxLayout;
        options->setSpacing(8);
    }
    options->setContentsMargins(kIndent, 0, 0, 0);
    // The group is exclusive, and each button's id is its option index, which is the value both
    // written and read.
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    const QStringList captions = item.Options();
    for (int index = 0; index < captions.size(); ++index) {
        auto* radio = new QRadioButton(captions[index], row);
        radio->setObjectName(Radio_Name(item.configId, index));
        radio->setCursor(Qt::PointingHandCursor);
        group->addButton(radio, index);
        options->addWidget(radio);
    }
    if (item.kind == SystemSettingItem::KIND_RADIO_HORIZONTAL) {
        options->addStretch(1);
    }
    column->addLayout(options);
    const int id = int(item.configId);
    // idClicked fires only on user clicks, so the setChecked calls in Read_Radio write nothing.
    connect(group, &QButtonGroup::idClicked, this,
            [this, id](int index) { onDealRadioClicked(id, index); });
    m_radios.insert(id, RadioEntry{group, item});
    return row;
}

QWidget* CSystemSettingSubitem::Build_Server(const SystemSettingItem& item) {
    auto* row = new QWidget(this);
    QVBoxLayout* column = Row_Column(row, 4);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    QLabel* title = Title(item.title, row);
    line->addWidget(title);
    // Filled by configCommon and by onServerIpSwitchResult.
    m_serverAddress = new QLabel(row);
    m_serverAddress->setObjectName(QLatin1String(SERVER_ADDRESS_NAME));
    m_serverAddress->setTextFormat(Qt::PlainText);
    m_serverAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(m_serverAddress);
    line->addStretch(1);
    m_serverChange = Tool_Button(CControlSetting::Get_Text(kTextChange), SERVER_CHANGE_NAME, row);
    line->addWidget(m_serverChange);
    connect(m_serverChange, &QPushButton::clicked, this,
            &CSystemSettingSubitem::onServerIpSwitchClicked);
    column->addLayout(line);
    column->addWidget(Description(item.text, row));
    // Kept so that configCommon can hide the whole row when the address is not to be shown.
    m_serverRow = row;
    return row;
}

QWidget* CSystemSettingSubitem::Build_Input(const SystemSettingItem& item) {
    auto* row = new QWidget(this);
    QVBoxLayout* column = Row_Column(row, 4);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    QLabel* title = Title(item.title, row);
    line->addWidget(title);
    auto* field = new QLineEdit(row);
    field->setObjectName(Input_Name(item.configId));
    field->setFixedWidth(72);
    field->setAlignment(Qt::AlignCenter);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    // Nine digits stay below the largest int (999999999 against 2147483647), so toInt never
    // overflows on typed text.
    field->setValidator(Digits(9, field));
    line->addWidget(field);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(Description(item.text, row));
    const int id = int(item.configId);
    connect(field, &QLineEdit::editingFinished, this, [this, id]() { onInputEdited(id); });
    m_inputs.insert(id, InputEntry{field, item});
    return row;
}

QWidget* CSystemSettingSubitem::Build_Text(const SystemSettingItem& item) {
    auto* row = new QWidget(this);
    QVBoxLayout* column = Row_Column(row, 6);
    QLabel* title = Title(item.title, row);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(Description(item.text, row));
    if (item.authorization) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        m_authPath = new QLineEdit(row);
        m_authPath->setObjectName(QLatin1String(AUTH_PATH_NAME));
        m_authPath->setReadOnly(true);
        m_authPath->setContextMenuPolicy(Qt::NoContextMenu);
        line->addWidget(m_authPath, 1);
        m_authAdd = Tool_Button(CControlSetting::Get_Text(kTextAuthAdd), AUTH_ADD_NAME, row);
        line->addWidget(m_authAdd);
        m_authInsert =
            Tool_Button(CControlSetting::Get_Text(kTextAuthInsert), AUTH_INSERT_NAME, row);
        line->addWidget(m_authInsert);
        column->addLayout(line);
        connect(m_authAdd, &QPushButton::clicked, this,
                &CSystemSettingSubitem::onAddFileBtnClicked);
        connect(m_authInsert, &QPushButton::clicked, this,
                &CSystemSettingSubitem::onInsertPrivilegeClicked);
    }
    return row;
}

QWidget* CSystemSettingSubitem::Build_Schedule(const SystemSettingItem& item) {
    // All schedule entries share one CScheduleRows, made for the first of them. Its change signal
    // is passed on as this tab's own.
    if (m_schedule == nullptr) {
        m_schedule = new CScheduleRows(m_guard, this);
        connect(m_schedule, &CScheduleRows::sigConfigChanged, this,
                &CSystemSettingSubitem::sigConfigChanged);
    }
    return m_schedule->Build_Row(item.configId, item.title, item.text, this);
}

// ---- reading ----

bool CSystemSettingSubitem::Read_Int(__ENUM_CONFIG_INFO_INT__ id, int& value) {
    // A missing interface and a failed read look the same to callers, which log and leave their
    // control as it was.
    return Config() != nullptr && Config()->GetConfigInfo(id, value);
}

void CSystemSettingSubitem::Read_Check(CheckEntry& entry) {
    int value = 0;
    const int id = int(entry.item.configId);
    if (!Read_Int(entry.item.configId, value)) {
        KYLOG_ERROR << "GetConfigInfo fails.id:" << id;
        return;
    }
    KYLOG_TRACE << "get CheckBtn id:" << id << " status:" << value;
    // The box is checked only when the stored value equals select; any other value, not just
    // unSelect, shows as unchecked.
    entry.box->setChecked(value == entry.item.select);
}

void CSystemSettingSubitem::Read_Radio(RadioEntry& entry) {
    int value = 0;
    const int id = int(entry.item.configId);
    if (!Read_Int(entry.item.configId, value)) {
        KYLOG_ERROR << "GetConfigInfo fails.id:" << id;
        return;
    }
    KYLOG_TRACE << "get RadioBtn id:" << id << " index:" << value;
    // The stored value is an option index. button() is null for an index that no option has, such
    // as 5 in a three-option group.
    if (QAbstractButton* button = entry.group->button(value)) {
        button->setChecked(true);
    } else {
        // A value no option stands for: none is shown chosen.
        entry.group->setExclusive(false);
        for (QAbstractButton* other : entry.group->buttons()) {
            other->setChecked(false);
        }
        entry.group->setExclusive(true);
    }
}

void CSystemSettingSubitem::Read_Depth() {
    int depth = 0;
    if (!Read_Int(ENUM_CONFIG_MALWARE_SCAN_LAYER, depth)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_MALWARE_SCAN_LAYER fails.";
        return;
    }
    // For example, a stored 25 is not found in the list 5, 10, 15, 20, 30. The loop stops at 30
    // (index 4), and 25 is inserted there.
    int index = m_depthList->findData(depth);
    if (index < 0) {
        // A depth set elsewhere is shown as it is, in its place in the list.
        index = 0;
        while (index < m_depthList->count() && m_depthList->itemData(index).toInt() < depth) {
            ++index;
        }
        m_depthList->insertItem(index, QString::number(depth), depth);
    }
    m_depthList->setCurrentIndex(index);
}

void CSystemSettingSubitem::Read_Archive_Size() {
    int size = 1;
    if (!Read_Int(ENUM_CONFIG_SCAN_PACKAGE_SIZE, size)) {
        KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_SCAN_PACKAGE_SIZE fails.";
        return;
    }
    // Comparing first avoids an unneeded setText, which would move the cursor and clear the
    // field's undo history.
    const QString text = QString::number(size);
    if (text != m_sizeEdit->text()) {
        KYLOG_TRACE << "before text:" << ToAString(m_sizeEdit->text())
                    << " new text:" << ToAString(text);
        m_sizeEdit->setText(text);
    }
}

void CSystemSettingSubitem::Read_Input(InputEntry& entry) {
    int value = 0;
    if (!Read_Int(entry.item.configId, value)) {
        KYLOG_ERROR << "GetConfigInfo fails.id:" << int(entry.item.configId);
        return;
    }
    entry.field->setText(QString::number(value));
}

void CSystemSettingSubitem::configCommon() {
    for (CheckEntry& entry : m_checks) {
        Read_Check(entry);
    }
    for (RadioEntry& entry : m_radios) {
        Read_Radio(entry);
    }
    for (InputEntry& entry : m_inputs) {
        Read_Input(entry);
    }
    // The server row is hidden when ENUM_CONFIG_BASIC_SERVICE_IP_SHOW is 0. If that read fails,
    // show stays 1 and the row is shown.
    if (m_serverRow != nullptr) {
        int show = 1;
        if (!Read_Int(ENUM_CONFIG_BASIC_SERVICE_IP_SHOW, show)) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_SERVICE_IP_SHOW fails.";
        }
        m_serverRow->setVisible(show != 0);
        AString address;
        if (show != 0 && Config() != nullptr &&
            Config()->GetConfigInfo(ENUM_CONFIG_BASIC_CLOUD_IP, address)) {
            // When this read fails, m_serverStored keeps its last value, so the label keeps the
            // previous address rather than going blank.
            m_serverStored = FromAString(address);
            KYLOG_TRACE << "show server ip:" << address;
        } else if (show != 0) {
            KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_CLOUD_IP fails.";
        }
        m_serverAddress->setText(m_serverStored.isEmpty() ? CControlSetting::Get_Text(kTextNotSet)
                                                          : m_serverStored);
        // The "empty" property lets the style sheet mark the not-set text.
        m_serverAddress->setProperty("empty", m_serverStored.isEmpty());
    }
    if (m_sizeEdit != nullptr) {
        Read_Archive_Size();
    }
    if (m_depthList != nullptr) {
        Read_Depth();
    }
    if (m_schedule != nullptr) {
        m_schedule->Read();
    }
    // Only the base, scan and schedule tabs have a disable flag, and the schedule tab uses the
    // scan flag. On other tabs the flag is cleared here; on the media tab, serverManageDevice sets
    // it afterwards.
    m_pageDisabled = false;
    if (m_pageType == PAGE_BASE || m_pageType == PAGE_SCAN || m_pageType == PAGE_SCHEDULE) {
        const __ENUM_CONFIG_INFO_INT__ flag = m_pageType == PAGE_BASE
                                                  ? ENUM_CONFIG_BASIC_BASE_PAGE_DISABLE
                                                  : ENUM_CONFIG_SCAN_PAGE_DISABLE;
        int disabled = 0;
        if (!Read_Int(flag, disabled)) {
            KYLOG_ERROR << "GetConfigInfo " << ConfigIdName(flag) << " fails.";
        }
        m_pageDisabled = disabled != 0;
    }
}

void CSystemSettingSubitem::serverManageDevice() {
    auto read = [this](__ENUM_CONFIG_INFO_INT__ id, int& value) {
        if (!Read_Int(id, value)) {
            KYLOG_ERROR << "GetConfigInfo " << ConfigIdName(id) << " fails.";
            return false;
        }
        return true;
    };
    int value = 0;
    // A failed read counts as no limit, because the result is combined with &&.
    m_mediaLimited = read(ENUM_CONFIG_BASIC_MEDIUM_LIMIT, value) && value != 0;
    m_usbLimited = read(ENUM_CONFIG_BASIC_USB_LIMIT, value) && value != 0;
    // The USB row and its separator are hidden together when
    // ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_SHOW is 0; a failed read keeps them shown.
    if (m_rows.contains(ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE)) {
        int show = 1;
        read(ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_SHOW, show);
        QWidget* row = m_rows.value(ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE);
        row->setVisible(show != 0);
        if (auto* line = row->property("separator").value<QObject*>()) {
            static_cast<QWidget*>(line)->setVisible(show != 0);
        }
    }
    // configWindows calls this after configCommon, so this replaces the value configCommon left.
    // Only the exact value 1 disables the page.
    m_pageDisabled = read(ENUM_CONFIG_SCAN_USER_LIMIT_STATE, value) && value == 1;
}

void CSystemSettingSubitem::updateWindowsLock() {
    // A failed read passes current back, so the lock keeps its last state.
    auto allowed = [this](__ENUM_CONFIG_INFO_INT__ id, const char* failure, bool current) {
        int value = 1;
        if (!Read_Int(id, value)) {
            KYLOG_ERROR << failure;
            return current;
        }
        // 1: the user may change it.
        return value != 1;
    };
    switch (m_pageType) {
        case PAGE_BASE:
            m_baseLocked = allowed(ENUM_CONFIG_OPT_BASE_SETTING,
                                   "get ENUM_CONFIG_OPT_BASE_SETTING fail.", m_baseLocked);
            break;
        // The scan and schedule tabs keep the virus-kill lock in m_baseLocked.
        case PAGE_SCAN:
        case PAGE_SCHEDULE:
            m_baseLocked = allowed(ENUM_CONFIG_OPT_VIRUS_KILL,
                                   "get ENUM_CONFIG_OPT_VIRUS_KILL fail.", m_baseLocked);
            break;
        case PAGE_PROTECT:
            m_fileLocked = allowed(ENUM_CONFIG_OPT_FILE_DEFEND,
                                   "get ENUM_CONFIG_OPT_FILE_DEFEND fail.", m_fileLocked);
            m_systemLocked = allowed(ENUM_CONFIG_OPT_SYSTEM_DEFEND,
                                     "get ENUM_CONFIG_OPT_SYSTEM_DEFEND fail.", m_systemLocked);
            break;
        default:
            // The removable-media page answers to its limits, not to a lock.
            break;
    }
}

bool CSystemSettingSubitem::Is_Governed(__ENUM_CONFIG_INFO_INT__ id) const {
    switch (m_pageType) {
        case PAGE_BASE:
            // On the base tab, self-protection and compatibility mode stay outside the base lock.
            return m_baseLocked && id != ENUM_CONFIG_DEFEND_SELF_PROTECT &&
                   id != ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE;
        case PAGE_SCAN:
        case PAGE_SCHEDULE:
            return m_baseLocked;
        case PAGE_PROTECT:
            // On the protection tab, the file lock covers three settings and the system lock three
            // others; no other setting there is governed.
            switch (id) {
                case ENUM_CONFIG_DEFEND_FILE_POSSITION:
                case ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT:
                case ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE:
                    return m_fileLocked;
                case ENUM_CONFIG_OTHER_SETTING_USCSCANSHOW:
                case ENUM_CONFIG_MEDIUM_USB_RUN:
                case ENUM_CONFIG_MEDIUM_SETTING_DEVICE_QUICK_SCAN:
                    return m_systemLocked;
                default:
                    return false;
            }
        case PAGE_MEDIA:
            // On the media tab, the USB port answers to the USB limit and every other setting to
            // the media limit.
            switch (id) {
                case ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE:
                    return m_usbLimited;
                default:
                    return m_mediaLimited;
            }
        default:
            return false;
    }
}

void CSystemSettingSubitem::updateServerLock() {
    // The notice is shown when any of the six flags holds.
    const bool show = m_pageDisabled || m_baseLocked || m_fileLocked || m_systemLocked ||
                      m_mediaLimited || m_usbLimited;
    KYLOG_TRACE << "update server lock.show:" << int(show);
    m_managedNotice->setVisible(show);
}

void CSystemSettingSubitem::Apply_Enabled() {
    auto allowed = [this](__ENUM_CONFIG_INFO_INT__ id, const SystemSettingItem& item) {
        // A control is usable only when the page is not disabled, no lock or limit governs it, and
        // its entry's enable attribute is not 0.
        return !m_pageDisabled && !Is_Governed(id) && item.enable != 0;
    };
    for (CheckEntry& entry : m_checks) {
        entry.box->setEnabled(allowed(entry.item.configId, entry.item));
    }
    for (RadioEntry& entry : m_radios) {
        const bool enabled = allowed(entry.item.configId, entry.item);
        for (QAbstractButton* button : entry.group->buttons()) {
            button->setEnabled(enabled);
        }
    }
    for (InputEntry& entry : m_inputs) {
        entry.field->setEnabled(allowed(entry.item.configId, entry.item));
    }
    // The depth and the size follow their check boxes.
    if (m_depthList != nullptr) {
        // This entry exists, because Build_Check files it in the same call that creates the list.
        // onClickIndexCheckbox reruns this method after each click, so checking the box frees the
        // list at once.
        const CheckEntry entry = m_checks.value(ENUM_CONFIG_SCAN_PACKAGE);
        m_depthList->setEnabled(entry.box->isEnabled() && entry.box->isChecked());
    }
    if (m_sizeEdit != nullptr) {
        const CheckEntry entry = m_checks.value(ENUM_CONFIG_SCAN_SKIP_PACKAGE);
        m_sizeEdit->setEnabled(entry.box->isEnabled() && entry.box->isChecked());
    }
    if (m_usbTool != nullptr) {
        // The tools answer only to the page flag and their own limit, not to the check box beside
        // them.
        m_usbTool->setEnabled(!m_pageDisabled && !m_usbLimited);
    }
    if (m_mediaTool != nullptr) {
        m_mediaTool->setEnabled(!m_pageDisabled && !m_mediaLimited);
    }
    if (m_authAdd != nullptr) {
        const bool enabled = !m_pageDisabled && !m_mediaLimited;
        m_authAdd->setEnabled(enabled);
        m_authInsert->setEnabled(enabled);
    }
    if (m_serverChange != nullptr) {
        // The change button is governed as ENUM_CONFIG_BASIC_SERVICE_IP_SHOW, so on the base tab
        // the base lock applies to it.
        m_serverChange->setEnabled(!m_pageDisabled &&
                                   !Is_Governed(ENUM_CONFIG_BASIC_SERVICE_IP_SHOW));
    }
    if (m_schedule != nullptr) {
        // All schedule rows are enabled together, under whatever governs the scan-kind setting.
        m_schedule->Set_Enabled(!m_pageDisabled && !Is_Governed(ENUM_CONFIG_SCHEDULE_SCAN_KIND));
    }
}

void CSystemSettingSubitem::configWindows() {
    // Order matters: the reads set m_pageDisabled and the lock and limit flags that the last two
    // steps use.
    configCommon();
    if (m_pageType == PAGE_MEDIA) {
        serverManageDevice();
    }
    updateWindowsLock();
    updateServerLock();
    Apply_Enabled();
}

void CSystemSettingSubitem::Set_Realtime_Visible(bool visible) {
    m_realtimeVisible = visible;
    for (__ENUM_CONFIG_INFO_INT__ id :
         {ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT, ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE}) {
        // value() is null for a row this tab lacks, and that row is skipped.
        if (QWidget* row = m_rows.value(id)) {
            row->setVisible(visible);
            if (auto* line = row->property("separator").value<QObject*>()) {
                static_cast<QWidget*>(line)->setVisible(visible);
            }
        }
    }
}

// ---- writing ----

void CSystemSettingSubitem::onClickIndexCheckbox(bool state, int configId) {
    auto found = m_checks.find(configId);
    if (found == m_checks.end()) {
        return;
    }
    // These three may need a confirmation or a password first; every other box is written straight
    // away.
    switch (found->item.configId) {
        case ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE:
        case ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE:
        case ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT:
            relateWindows(*found, state);
            break;
        default:
            relateCommon(*found, state);
            break;
    }
    // Rerun after every click, whether it succeeded or not, so companion controls follow the box's
    // final state.
    Apply_Enabled();
}

bool CSystemSettingSubitem::relateCommon(CheckEntry& entry, bool state) {
    // For example, with select 1 and unSelect 0, checking writes 1 and unchecking writes 0.
    const int value = state ? entry.item.select : entry.item.unSelect;
    const int id = int(entry.item.configId);
    if (Config() == nullptr || !Config()->SetConfigInfo(entry.item.configId, value)) {
        KYLOG_ERROR << "SetConfigInfo fails.id:" << id;
        // The box shows what is stored.
        entry.box->setChecked(!state);
        return false;
    }
    KYLOG_TRACE << "set config id:" << id << " value:" << value;
    // The size is reread when its check box changes, so the field shows the stored value.
    if (entry.item.configId == ENUM_CONFIG_SCAN_SKIP_PACKAGE && m_sizeEdit != nullptr) {
        Read_Archive_Size();
    }
    emit sigConfigChanged(entry.item.configId);
    return true;
}

void CSystemSettingSubitem::relateWindows(CheckEntry& entry, bool state) {
    const __ENUM_CONFIG_INFO_INT__ id = entry.item.configId;
    bool go = true;
    // Only turning compatibility on, turning real-time protection off and any change of the USB
    // port are guarded; the opposite changes go straight to relateCommon.
    if (id == ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE && state) {
        // Compatibility mode steps real-time protection aside.
        go = m_guard != nullptr && m_guard->Confirm(CControlSetting::Get_Text(kTextCompatConfirm));
        if (!go) {
            KYLOG_TRACE << "user refuse set compatible.";
        } else {
            // The protection-change check runs only after the user has confirmed.
            go = m_guard->Allow_Protection_Change(CControlSetting::Get_Text(kTextPasswordOff));
        }
    } else if (id == ENUM_CONFIG_DEFEND_REAL_TIME_PROTECT && !state) {
        go = m_guard != nullptr &&
             m_guard->Allow_Protection_Change(CControlSetting::Get_Text(kTextPasswordOff));
    } else if (id == ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE) {
        if (m_guard == nullptr) {
            go = false;
        } else if (m_guard->Password_Required(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_USB)) {
            go = m_guard->Ask_Password(CControlSetting::Get_Text(kTextUsbPassword));
        } else {
            go = m_guard->Confirm(CControlSetting::Get_Text(kTextUsbConfirm));
        }
    }
    if (!go) {
        // Refused: nothing is written, not even another setting; the box goes back.
        entry.box->setChecked(!state);
        return;
    }
    // relateCommon has already logged and put back the box; the USB port gets a second, named log
    // line.
    if (!relateCommon(entry, state) && id == ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_MEDIUM_SETTING_USB_PORT_STATE fails.";
    }
}

void CSystemSettingSubitem::onDealRadioClicked(int configId, int index) {
    auto found = m_radios.find(configId);
    if (found == m_radios.end()) {
        return;
    }
    // index is the button id, so the option index is written as the value.
    if (Config() == nullptr || !Config()->SetConfigInfo(found->item.configId, index)) {
        KYLOG_ERROR << "SetConfigInfo fails,ID:" << configId;
        // Rereading restores the stored choice when it can be read; otherwise the clicked button
        // stays chosen.
        Read_Radio(*found);
        return;
    }
    KYLOG_TRACE << "set config id:" << configId << " value:" << index;
    emit sigConfigChanged(found->item.configId);
}

void CSystemSettingSubitem::onClickLayerCount(int index) {
    if (m_depthList == nullptr || index < 0 || index >= m_depthList->count()) {
        KYLOG_ERROR << "onClickLayerCount index outof line.";
        return;
    }
    // The depth the entry shows, whatever the list left out before it.
    const int depth = m_depthList->itemData(index).toInt();
    KYLOG_TRACE << "set ENUM_CONFIG_MALWARE_SCAN_LAYER,m_id is " << depth;
    if (Config() == nullptr || !Config()->SetConfigInfo(ENUM_CONFIG_MALWARE_SCAN_LAYER, depth)) {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_MALWARE_SCAN_LAYER fails.";
        // Rereading puts the list back on the stored depth.
        Read_Depth();
        return;
    }
    emit sigConfigChanged(ENUM_CONFIG_MALWARE_SCAN_LAYER);
}

void CSystemSettingSubitem::Number_Finished(QLineEdit* field, __ENUM_CONFIG_INFO_INT__ id, int low,
                                            int high, const QString& notice) {
    // A box shown from here takes the focus, which ends the editing once more.
    if (m_inNumberEdit || field == nullptr) {
        return;
    }
    // The rollback clears the flag on every return.
    QScopedValueRollback<bool> busy(m_inNumberEdit, true);
    int stored = 0;
    // known says whether the stored value can be put back; without it, a rejected entry stays in
    // the field.
    const bool known = Read_Int(id, stored);
    const QString text = field->text().trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // For example, with the range 1 to 500, "0" or "900" is replaced by the stored value and
    // answered with the notice naming 1 and 500. An empty field is put back without a notice.
    if (text.isEmpty() || !ok || value < low || value > high) {
        if (known) {
            field->setText(QString::number(stored));
        }
        if (!text.isEmpty() && m_guard != nullptr) {
            m_guard->Notice(notice.arg(low).arg(high), kIconWarning);
        }
        return;
    }
    // An unchanged value is not written, so leaving the field without an edit emits nothing.
    if (known && value == stored) {
        return;
    }
    if (Config() == nullptr || !Config()->SetConfigInfo(id, value)) {
        KYLOG_ERROR << "SetConfigInfo " << ConfigIdName(id) << " fails.";
        if (known) {
            field->setText(QString::number(stored));
        }
        return;
    }
    emit sigConfigChanged(id);
}

void CSystemSettingSubitem::onClickScanSkipEdit() {
    if (m_sizeEdit == nullptr) {
        return;
    }
    KYLOG_TRACE << "set package size:" << ToAString(m_sizeEdit->text());
    // The range is the item's downline and upline, kept by Build_Check.
    Number_Finished(m_sizeEdit, ENUM_CONFIG_SCAN_PACKAGE_SIZE, m_sizeItem.downline,
                    m_sizeItem.upline, CControlSetting::Get_Text(kTextSizeRange));
}

void CSystemSettingSubitem::onInputEdited(int configId) {
    auto found = m_inputs.find(configId);
    if (found == m_inputs.end()) {
        return;
    }
    Number_Finished(found->field, found->item.configId, found->item.downline, found->item.upline,
                    CControlSetting::Get_Text(kTextNumberRange));
}

void CSystemSettingSubitem::onLimitedSelectUsbClicked() {
    KYLOG_TRACE << "Liminted usb clicked!";
    // The tool runs apart from this tab, which is not reread afterwards.
    if (m_guard != nullptr) {
        (void)m_guard->Start_Tool(QStringLiteral("terminalControl"));
    }
}

void CSystemSettingSubitem::onMediaManagementClicked() {
    KYLOG_TRACE << "Media Management clicked!";
    if (m_guard != nullptr) {
        (void)m_guard->Start_Tool(QStringLiteral("media_management_ui"));
    }
}

void CSystemSettingSubitem::onAddFileBtnClicked() {
    KYLOG_TRACE << "Click Button - Add File";
    if (m_guard == nullptr || m_guard->Hooks() == nullptr || m_authPath == nullptr) {
        return;
    }
    // Asks the guard's hooks for one existing file, starting at the root folder.
    PathChoice choice;
    choice.kind = PathChoice::EXISTING_FILE;
    choice.parent = window();
    choice.title = CControlSetting::Get_Text(kTextChooseTitle);
    choice.startFolder = QStringLiteral("/");
    const QStringList chosen = m_guard->Hooks()->Choose_Paths(choice);
    // A cancelled choice leaves the field as it was.
    if (chosen.isEmpty()) {
        return;
    }
    QString path = chosen.first();
    // Only the first chosen path is used, with backslashes turned into slashes.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_authPath->setText(path);
    m_authPath->setToolTip(path);
    // The field shows the start of a long path, and the tooltip shows all of it.
    m_authPath->setCursorPosition(0);
}

void CSystemSettingSubitem::onInsertPrivilegeClicked() {
    if (m_guard == nullptr || m_authPath == nullptr) {
        return;
    }
    const QString path = m_authPath->text();
    KYLOG_TRACE << "insert file name is : " << ToAString(path);
    if (path.isEmpty()) {
        m_guard->Notice(CControlSetting::Get_Text(kTextChooseFirst), kIconWarning);
        return;
    }
    if (!m_guard->Confirm(CControlSetting::Get_Text(kTextAuthConfirm))) {
        return;
    }
    // The path is written as text, with the value kAuthorized, under
    // ENUM_CONFIG_MEDIUM_AUTHORIZATION.
    if (Config() != nullptr &&
        Config()->SetConfigInfo(ENUM_CONFIG_MEDIUM_AUTHORIZATION, kAuthorized, ToAString(path))) {
        m_guard->Notice(CControlSetting::Get_Text(kTextAuthDone), kIconSuccess);
    } else {
        KYLOG_ERROR << "SetConfigInfo ENUM_CONFIG_MEDIUM_AUTHORIZATION fails.";
        m_guard->Notice(CControlSetting::Get_Text(kTextAuthFailed), kIconError);
    }
    // The field is cleared on success and failure alike, and then the whole tab is reread.
    m_authPath->clear();
    m_authPath->setToolTip(QString());
    configWindows();
}

void CSystemSettingSubitem::onServerIpSwitchClicked() {
    if (m_guard == nullptr || m_guard->Hooks() == nullptr) {
        return;
    }
    // Another server could take the client's protection over: guarded as lowering it.
    if (!m_guard->Allow_Protection_Change(CControlSetting::Get_Text(kTextPasswordServer))) {
        return;
    }
    QWidget* top = window();
    CServerIpSwitchWidget dialog(m_guard, m_workers,
                                 top != nullptr && top->isVisible() ? top : nullptr);
    dialog.Set_Current_Address(m_serverStored);
    if (top != nullptr && top->isVisible()) {
        dialog.move(top->geometry().center() - dialog.rect().center());
    }
    connect(&dialog, &CServerIpSwitchWidget::sigServerIpSwitchResult, this,
            &CSystemSettingSubitem::onServerIpSwitchResult);
    // The dialog lives on this stack until Exec_Modal returns. Its threads belong to m_workers, so
    // they can outlast it.
    m_guard->Hooks()->Exec_Modal(dialog);
}

void CSystemSettingSubitem::onServerIpSwitchResult(QString address) {
    KYLOG_TRACE << "switch ip:" << ToAString(address);
    // The new address is shown at once, without rereading the settings.
    m_serverStored = address;
    if (m_serverAddress != nullptr) {
        m_serverAddress->setText(address);
        m_serverAddress->setProperty("empty", false);
    }
}
