/*
 * Builds the system settings page: a tab bar across the top and one CSystemSettingSubitem for each
 * category that both the page description file and its show flag allow. Construction only places
 * the bar and wires its selection signal. Init_Page builds the tabs once, using the config handle
 * held by m_guard. Selecting a tab, directly or through Refresh_Page, ends in
 * onChangeTabPageClicked, which rereads the shown page with configWindows. The pages share the
 * guard and the worker set m_workers, which the destructor joins.
 */
#include "client/widgets/systemsetting/systemsettingwidget.h"

#include "base_ui/controls/tabbar.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/settingcommon/categorytabs.h"
#include "client/widgets/systemsetting/systemsetpool.h"
#include "client/widgets/systemsetting/systemsettingsubitem.h"
#include "foundation/log.h"

namespace {

// One known category: textId is compared with each class name of the description file, pageType
// becomes the tab id, and showFlag is the setting that hides the category when it reads zero.
struct Category {
    int textId;  // the category name in the string pool; the file's "class" matches it
    int pageType;
    __ENUM_CONFIG_INFO_INT__ showFlag;
};
// The categories the page knows. A category of the file whose name is none of these
// is not built. Scheduled scans show and hide with the scanning settings.
constexpr Category kCategories[] = {
    {4001, CSystemSettingSubitem::PAGE_BASE, ENUM_CONFIG_BASIC_BASE_PAGE_SHOW},
    {4002, CSystemSettingSubitem::PAGE_SCAN, ENUM_CONFIG_SCAN_PAGE_SHOW},
    {4003, CSystemSettingSubitem::PAGE_MEDIA, ENUM_CONFIG_MEDIUM_PAGE_SHOW},
    {4004, CSystemSettingSubitem::PAGE_PROTECT, ENUM_CONFIG_DEFEND_PAGE_SHOW},
    {4050, CSystemSettingSubitem::PAGE_SCHEDULE, ENUM_CONFIG_SCAN_PAGE_SHOW},
};

constexpr int kMargin = 24;
constexpr int kBarTop = 8;
// Pages start just below the bar with four pixels between them; their height is PAGE_HEIGHT less
// this offset.
constexpr int kPageTop = kBarTop + CategoryTabs::BAR_HEIGHT + 4;

}  // namespace

const char* const SystemSettingWidget::TAB_BAR_NAME = "SystemSettingTabBar";

SystemSettingWidget::SystemSettingWidget(SystemHooks* hooks, IConfigInterface* config,
                                         QWidget* parent, const QString& descriptionFile)
    : QWidget(parent), m_descriptionFile(descriptionFile), m_guard(hooks, this) {
    resize(PAGE_WIDTH, PAGE_HEIGHT);
    m_guard.Set_Config(config);
    m_tabBar = CategoryTabs::Create_Bar(this);
    m_tabBar->setObjectName(QLatin1String(TAB_BAR_NAME));
    // With kMargin 24 the bar starts at x 16 and is 674 - 48 = 626 pixels wide.
    m_tabBar->setGeometry(kMargin - 8, kBarTop, PAGE_WIDTH - 2 * kMargin, CategoryTabs::BAR_HEIGHT);
    connect(m_tabBar, &STabBar::sigSelectChanged, this,
            &SystemSettingWidget::onChangeTabPageClicked);
}

SystemSettingWidget::~SystemSettingWidget() {
    // Workers still testing a server are inside the settings library.
    m_workers.Join_All();
}

void SystemSettingWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    m_guard.Set_Config(config);
}

void SystemSettingWidget::Init_Page() {
    if (m_initialised) {
        return;
    }
    // Set before building, so a build that fails (no config handle, unreadable file) is not tried
    // again on a later visit.
    m_initialised = true;
    initSysShow();
}

int SystemSettingWidget::initSysShow() {
    IConfigInterface* config = m_guard.Config();
    if (config == nullptr) {
        KYLOG_ERROR << "m_pConfigHandle is null.";
        return -1;
    }
    QList<const Category*> visible;
    for (const Category& category : kCategories) {
        int show = 1;
        // A show flag that cannot be read counts as shown, so a config fault hides no category;
        // the scan and schedule categories share one flag.
        if (!config->GetConfigInfo(category.showFlag, show)) {
            KYLOG_ERROR << "GetConfigInfo " << ConfigIdName(category.showFlag) << " fails.";
            show = 1;
        }
        if (show != 0) {
            visible.append(&category);
        }
    }
    const QString file = m_descriptionFile.isEmpty()
                             ? CKyUiResources::Page_Description_File(
                                   CommonUtils::GetXmlPath(), QStringLiteral("systemsetting"))
                             : m_descriptionFile;
    SystemSetPool pool;
    if (pool.LoadXml(file) < 0) {
        KYLOG_ERROR << "Init value set failed.";
        return -1;
    }
    // Tabs follow the order of the file's classes, not of kCategories; the inner loop has no
    // break, so a name matching two categories takes the last one's decision.
    for (const QString& name : pool.Class_Names()) {
        const Category* match = nullptr;
        bool known = false;
        for (const Category& category : kCategories) {
            if (name == CControlSetting::Get_Text(category.textId)) {
                known = true;
                match = visible.contains(&category) ? &category : nullptr;
            }
        }
        if (!known) {
            KYLOG_ERROR << "setting category not shown, no such category name: "
                        << CommonUtils::ToAString(name);
            continue;
        }
        // A known category whose show flag is off is skipped without logging.
        if (match == nullptr) {
            continue;
        }
        auto* page = new CSystemSettingSubitem(match->pageType, pool.Items(name), &m_guard,
                                               &m_workers, this);
        page->setGeometry(0, kPageTop, PAGE_WIDTH, PAGE_HEIGHT - kPageTop);
        page->hide();
        // Pages built after Set_Realtime_Visible still take the stored state.
        page->Set_Realtime_Visible(m_realtimeVisible);
        connect(page, &CSystemSettingSubitem::sigConfigChanged, this,
                &SystemSettingWidget::sigConfigChanged);
        CategoryTabs::Add_Tab(m_tabBar, match->pageType, name, page);
        m_pages.append(page);
    }
    // The first page built becomes selected; the bar's signal then reaches onChangeTabPageClicked,
    // which reads that page.
    if (!m_pages.isEmpty()) {
        m_tabBar->setSelected(static_cast<size_t>(m_pages.first()->Page_Type()));
    }
    return 0;
}

CSystemSettingSubitem* SystemSettingWidget::Current_Category() const {
    // Finds the page whose type equals the bar's current id; nullptr before Init_Page has built
    // any page, or when no category was shown.
    for (CSystemSettingSubitem* page : m_pages) {
        if (page->Page_Type() == m_tabBar->getCurrentId()) {
            return page;
        }
    }
    return nullptr;
}

void SystemSettingWidget::Refresh_Page() {
    // 0 stands for the tab shown, so a refresh rereads the current page without changing tabs.
    onChangeTabPageClicked(0);
}

void SystemSettingWidget::onChangeTabPageClicked(int index) {
    KYLOG_TRACE << "change setting page,index:" << index;
    // Example: with PAGE_BASE shown, a call passing PAGE_SCAN selects it and returns; the bar's
    // signal calls back with PAGE_SCAN, now equal to the current id, and that call runs
    // configWindows.
    const int id = index == 0 ? m_tabBar->getCurrentId() : index;
    if (id != m_tabBar->getCurrentId()) {
        // Comes back here through the bar's signal, with the page shown.
        m_tabBar->setSelected(static_cast<size_t>(id));
        return;
    }
    if (CSystemSettingSubitem* page = Current_Category()) {
        page->configWindows();
    }
}

void SystemSettingWidget::Set_Realtime_Visible(bool visible) {
    m_realtimeVisible = visible;
    for (CSystemSettingSubitem* page : m_pages) {
        page->Set_Realtime_Visible(visible);
    }
}
