/*
 * Builds the real-time protection page: a category tab bar with a records button at its right end,
 * and one CRealTimeProSubWiget for each recognised category in a description file. Tab ids are
 * page types, so the bar's current id picks the page to refresh. All pages share m_guard, which
 * holds the settings interface; replacing the interface through Set_Config_Interface_Handle
 * refreshes the page that is shown. Each page's sigConfigChanged is forwarded as this widget's own
 * signal.
 */
#include "client/widgets/realtimeprotect/realtimeprotectwidget.h"

#include <QFontMetrics>
#include <QPushButton>

#include "base_ui/controls/tabbar.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/widgets/realtimeprotect/realtimeprosubwidget.h"
#include "client/widgets/realtimeprotect/rtprolpool.h"
#include "client/widgets/settingcommon/categorytabs.h"
#include "foundation/log.h"

namespace {

// The category names, in the order of their page types (1, 2, 3).
constexpr int kTextCategories[] = {4100, 4101, 4102};
constexpr int kTextRecords = 4108;

constexpr int kMargin = 24;
constexpr int kBarTop = 8;
// Pages start four pixels below the tab bar.
constexpr int kPageTop = kBarTop + CategoryTabs::BAR_HEIGHT + 4;

}  // namespace

const char* const RealtimeProtectWidget::TAB_BAR_NAME = "RealtimeTabBar";
const char* const RealtimeProtectWidget::RECORD_BUTTON_NAME = "RealtimeRecordButton";

RealtimeProtectWidget::RealtimeProtectWidget(SystemHooks* hooks, IConfigInterface* config,
                                             QWidget* parent, const QString& descriptionFile)
    : QWidget(parent), m_guard(hooks, this) {
    resize(PAGE_WIDTH, PAGE_HEIGHT);
    // A null interface is only logged; its pages refresh as unavailable until an interface is set.
    if (config == nullptr) {
        KYLOG_ERROR << "IConfigInterface is null.";
    }
    m_guard.Set_Config(config);
    Build(descriptionFile);
}

void RealtimeProtectWidget::Build(const QString& descriptionFile) {
    m_tabBar = CategoryTabs::Create_Bar(this);
    m_tabBar->setObjectName(QLatin1String(TAB_BAR_NAME));
    connect(m_tabBar, &STabBar::sigSelectChanged, this,
            &RealtimeProtectWidget::onChangeTabPageClicked);

    // The records of threats handled without asking.
    m_recordButton = new QPushButton(CControlSetting::Get_Text(kTextRecords), this);
    m_recordButton->setObjectName(QLatin1String(RECORD_BUTTON_NAME));
    m_recordButton->setCursor(Qt::PointingHandCursor);
    m_recordButton->adjustSize();
    // The button is right-aligned at x = 670 - 24 - its width and centred vertically within the
    // bar.
    m_recordButton->move(PAGE_WIDTH - kMargin - m_recordButton->width(),
                         kBarTop + (CategoryTabs::BAR_HEIGHT - m_recordButton->height()) / 2);
    connect(m_recordButton, &QPushButton::clicked, this,
            &RealtimeProtectWidget::onAutoInterceptListClicked);
    // The bar starts 16 pixels in and is as wide as the button's x minus 24. With a 100-pixel
    // button at x 546, the bar spans 16 to 538 and ends 8 pixels before the button.
    m_tabBar->setGeometry(kMargin - 8, kBarTop, m_recordButton->x() - kMargin,
                          CategoryTabs::BAR_HEIGHT);

    // An empty argument falls back to the "realtimepro" description file under the XML path.
    const QString file = descriptionFile.isEmpty()
                             ? CKyUiResources::Page_Description_File(CommonUtils::GetXmlPath(),
                                                                     QStringLiteral("realtimepro"))
                             : descriptionFile;
    RTProlPool pool;
    if (pool.LoadXml(file) < 0) {
        KYLOG_ERROR << "load realtimepro description failed: " << CommonUtils::ToAString(file);
        // Without a description no pages are made, and the bar stays empty.
        return;
    }
    for (const QString& name : pool.Class_Names()) {
        int pageType = 0;
        // The name is compared with all three category texts; a match at index i gives page type i
        // + 1, so the second text gives PAGE_SYSTEM.
        for (int i = 0; i < 3; ++i) {
            if (name == CControlSetting::Get_Text(kTextCategories[i])) {
                pageType = i + 1;
            }
        }
        if (pageType == 0) {
            KYLOG_ERROR << "realtime category not shown, no such category name: "
                        << CommonUtils::ToAString(name);
            continue;
        }
        auto* page = new CRealTimeProSubWiget(pageType, *pool.Class_Info(name), &m_guard, this);
        page->setGeometry(0, kPageTop, PAGE_WIDTH, PAGE_HEIGHT - kPageTop);
        page->hide();
        connect(page, &CRealTimeProSubWiget::sigConfigChanged, this,
                &RealtimeProtectWidget::sigConfigChanged);
        CategoryTabs::Add_Tab(m_tabBar, pageType, name, page);
        m_pages.append(page);
    }
    if (!m_pages.isEmpty()) {
        // The first built category is selected by its page type, not by its position in the list.
        m_tabBar->setSelected(static_cast<size_t>(m_pages.first()->Page_Type()));
    }
}

void RealtimeProtectWidget::Set_Config_Interface_Handle(IConfigInterface* config) {
    m_guard.Set_Config(config);
    // Index 0 means the current tab, so the page that is shown rereads its state from the new
    // interface.
    onChangeTabPageClicked(0);
}

CRealTimeProSubWiget* RealtimeProtectWidget::Current_Category() const {
    for (CRealTimeProSubWiget* page : m_pages) {
        if (page->Page_Type() == m_tabBar->getCurrentId()) {
            return page;
        }
    }
    return nullptr;
}

void RealtimeProtectWidget::onChangeTabPageClicked(int index) {
    KYLOG_TRACE << "change realtimeprotect page,index:" << index;
    const int id = index == 0 ? m_tabBar->getCurrentId() : index;
    if (id != m_tabBar->getCurrentId()) {
        // Comes back here through the bar's signal, with the page shown.
        m_tabBar->setSelected(static_cast<size_t>(id));
        return;
    }
    if (CRealTimeProSubWiget* page = Current_Category()) {
        // Every selection of a tab rereads its page from the settings.
        page->Refresh();
    }
}

void RealtimeProtectWidget::onAutoInterceptListClicked() {
    KYLOG_TRACE << "auto intercept list clicked.";
    m_guard.Start_Tool(QStringLiteral("KyPreventRecord"));
}
