// The side bar and its pages: which pages the side-bar file lists, how each is
// made (the context's factories), what a page change asks of them, and the
// compatibility mode's real-time item.
#include <QColor>

#include "base_ui/controls/changebuttonicon.h"
#include "base_ui/controls/tabbar.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "foundation/log.h"

namespace {

// Builds the vertical side bar from the side-bar description file, with one button, and usually
// one page, for each item of this platform. initPage asks the context's factory for the page,
// keeps it under its interface pointer, hands it the settings interface and files it in m_pages.
// onChangeTabPageClicked then tells the newly selected page to refresh or, for some pages, to
// initialise on the first visit. The real-time item is shown only while both the page-show setting
// and compatibility mode allow it, and Set_Realtime_Item_Visible keeps that rule.
constexpr int kNumSideBarTop = 1832;
constexpr int kTextSideBarAccent = 3220;
constexpr int kTextSideBarNormal = 3221;

constexpr int kSideBarWidth = 165;
constexpr int kSideBarSpacing = 15;
constexpr int kSideBarButtonHeight = 48;
// Pages sit at x 166, one pixel right of the 165-pixel bar, and 30 pixels below the top.
constexpr int kPageX = 166;
constexpr int kPageY = 30;

}  // namespace

// Returns -1 when the description file cannot be loaded or lists no item, which makes Build_Window
// and so Init fail. The bar reaches from its configured top to 86 pixels above the window's
// bottom.
int SkinMainWindow::Init_Side_Bar() {
    KYLOG_TRACE << "This is Init Side Bar";
    m_sideBar = new STabBar(this);
    m_sideBar->setObjectName(QLatin1String(SIDE_BAR_NAME));
    m_sideBar->setHorizontal(false);
    m_sideBar->setSpacing(kSideBarSpacing);
    m_sideBar->setCheckable(true);
    m_sideBar->setTransparent(true);
    m_sideBar->setGeometry(0, CControlSetting::Get_Number(kNumSideBarTop), kSideBarWidth,
                           height() - 86);

    CKySideBarPool pool;
    const QString file =
        m_context.sideBarFile.isEmpty()
            ? CommonUtils::GetXmlPath() + QStringLiteral("vemo_client_side_bar.xml")
            : m_context.sideBarFile;
    if (pool.LoadXml(file) < 0) {
        KYLOG_ERROR << "load vemo_client_side_bar.xml fails.";
        return -1;
    }
    if (pool.Items().empty()) {
        KYLOG_FATAL << "Get side bar pool failed.";
        return -1;
    }
    for (const SideBarItem& item : pool.Items()) {
        if (CKyUiResources::Is_Platform_Item(QString::fromUtf8(item.system))) {
            initPage(item.id, item.object, item.pixmap, item.text);
        }
    }
    m_sideBar->updateLayout();
    connect(m_sideBar, &STabBar::sigSelectChanged, this, &SkinMainWindow::onChangeTabPageClicked);
    m_sideBar->setSelected(PAGE_VIRUS);

    // Compatibility mode hides the real-time item; if the setting cannot be read, the item keeps
    // the state initPage gave it.
    int compatibility = 0;
    if (m_configInterface != nullptr &&
        m_configInterface->GetConfigInfo(ENUM_CONFIG_DEFEND_COMPATIBILITY_MODESTATE,
                                         compatibility)) {
        Set_Realtime_Item_Visible(compatibility == 0);
    }
    return 0;
}

// Adds the button for one listed item and, through the context's factory, its page. The button is
// inserted even when there is no page, as for unknown ids and for a hidden real-time item.
void SkinMainWindow::initPage(int id, const QByteArray& object, const QByteArray& pixmap,
                              const QByteArray& text) {
    auto* button =
        new SChangeButtonIcon(static_cast<size_t>(id), QString::fromUtf8(text), m_sideBar);
    button->resize(kSideBarWidth, kSideBarButtonHeight);
    button->Set_Font_Pixel_Size(14);
    button->Set_Colors(QColor(CControlSetting::Get_Text(kTextSideBarAccent)),
                       QColor(CControlSetting::Get_Text(kTextSideBarNormal)));
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QString::fromUtf8(object));
    // The pixmap field holds two paths split by a comma, normal then selected; a missing one
    // becomes an empty path, so "a.png" gives normal "a.png" and an empty selected path.
    const QStringList pictures = QString::fromUtf8(pixmap).split(QLatin1Char(','));
    // Read at the first show (Prepare_First_Show): a window that stays hidden needs none.
    m_sideBarPictures.append({button, pictures.value(0).trimmed(), pictures.value(1).trimmed()});
    if (m_shownOnce) {
        Show_Side_Bar_Pictures();
    }

    // Gives null when no factory is registered for the id or the registered function is empty.
    auto makePage = [this](int pageId) -> QWidget* {
        const auto found = m_context.pageFactories.find(pageId);
        if (found == m_context.pageFactories.end() || !found->second) {
            return nullptr;
        }
        QWidget* made = found->second(MainPageEnv{this, m_configInterface, m_context});
        // The settings and protection pages report what they write.
        if (made != nullptr &&
            made->metaObject()->indexOfSignal("sigConfigChanged(__ENUM_CONFIG_INFO_INT__)") >= 0) {
            // Pages are plain QWidgets, so the connection goes by signature; the indexOfSignal
            // check leaves out pages without the signal. Each reported change reaches
            // onPageConfigChanged.
            connect(made, SIGNAL(sigConfigChanged(__ENUM_CONFIG_INFO_INT__)), this,
                    SLOT(onPageConfigChanged(__ENUM_CONFIG_INFO_INT__)));
        }
        return made;
    };

    QWidget* page = nullptr;
    bool hidden = false;
    switch (id) {
        case PAGE_VIRUS:
            page = makePage(id);
            // dynamic_cast gives null when the page does not implement the interface; the widget
            // is still placed and shown on selection, but the window calls nothing on it.
            m_virusPage = dynamic_cast<IVirusKillPage*>(page);
            m_virusWidget = page;
            if (page != nullptr &&
                page->metaObject()->indexOfSignal("sigSetVirusVersion(QString)") >= 0) {
                connect(page, SIGNAL(sigSetVirusVersion(QString)), this,
                        SLOT(onUpdateSystemTrayTooltip(QString)));
            }
            if (m_virusPage != nullptr) {
                m_virusPage->Set_Config_Interface_Handle(m_configInterface);
                m_virusPage->Load_Scan_Sdk();
            }
            break;
        case PAGE_REALTIME: {
            int show = 0;
            const bool read =
                m_configInterface != nullptr &&
                m_configInterface->GetConfigInfo(ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW, show);
            if (!read) {
                KYLOG_ERROR << "GetConfigInfo ENUM_CONFIG_BASIC_SYSTEMDEFNED_PAGE_SHOW fails.";
            }
            // An unreadable setting counts as not allowed; the stored answer also limits what
            // Set_Realtime_Item_Visible may show later.
            m_realtimeAllowed = read && show != 0;
            if (!m_realtimeAllowed) {
                // No page is made; the button is still inserted and then hidden.
                hidden = true;
                break;
            }
            page = makePage(id);
            m_realtimePage = dynamic_cast<IRealtimeProtectPage*>(page);
            if (m_realtimePage != nullptr) {
                m_realtimePage->Set_Config_Interface_Handle(m_configInterface);
            }
            break;
        }
        case PAGE_SAFE_TOOLS:
            page = makePage(id);
            m_safeToolsPage = dynamic_cast<ISafeToolsPage*>(page);
            if (m_safeToolsPage != nullptr) {
                m_safeToolsPage->Set_Config_Interface_Handle(m_configInterface);
            }
            break;
        case PAGE_SYSTEM_SETTING:
            page = makePage(id);
            m_settingPage = dynamic_cast<ISystemSettingPage*>(page);
            if (m_settingPage != nullptr) {
                m_settingPage->Set_Config_Interface_Handle(m_configInterface);
            }
            break;
        case PAGE_PRIVACY:
            page = makePage(id);
            m_privacyPage = dynamic_cast<IPrivacyControlPage*>(page);
            break;
        default:
            KYLOG_WARN << "unknown side bar page:" << id;
            break;
    }
    // The page is made a child of the window, placed right of the bar and hidden until selected;
    // m_pages is what Page returns and what Release deletes.
    if (page != nullptr) {
        page->setParent(this);
        page->move(kPageX, kPageY);
        page->hide();
        m_pages.insert(id, page);
    }
    m_sideBar->insert_data(button, page);
    if (hidden) {
        m_sideBar->setItemVisible(static_cast<size_t>(id), false);
    }
}

// Null for an id with no page, including hidden and unknown items.
QWidget* SkinMainWindow::Page(int pageId) const {
    return m_pages.value(pageId, nullptr);
}

void SkinMainWindow::Select_Page(int id) {
    if (m_sideBar != nullptr) {
        m_sideBar->setSelected(static_cast<size_t>(id));
    }
}

void SkinMainWindow::Set_Realtime_Item_Visible(bool visible) {
    if (m_sideBar == nullptr) {
        return;
    }
    // Compatibility mode only ever hides the item; it never shows one the page-show
    // setting keeps out.
    const bool shown = visible && m_realtimeAllowed;
    m_sideBar->setItemVisible(PAGE_REALTIME, shown);
    m_sideBar->updateLayout();
    // If the item goes away while its page is open, the virus page is selected instead.
    if (!shown && m_currentPage == PAGE_REALTIME) {
        Select_Page(PAGE_VIRUS);
    }
    if (m_settingPage != nullptr) {
        // The settings page is told the compatibility answer itself, not whether the item ended up
        // shown.
        m_settingPage->Set_Realtime_Visible(visible);
    }
}

// Reselecting the current page does nothing. The settings and privacy pages are initialised on
// their first visit only; settings is refreshed on every visit, but not at all while there is no
// settings interface. m_currentPage is updated for every id, even ones with no handling.
void SkinMainWindow::onChangeTabPageClicked(int id) {
    if (id == m_currentPage) {
        return;
    }
    KYLOG_TRACE << "change page,index:" << id;
    switch (id) {
        case PAGE_VIRUS:
            if (m_virusPage != nullptr) {
                m_virusPage->Update_Page_Show();
            }
            break;
        case PAGE_SAFE_TOOLS:
            if (m_safeToolsPage != nullptr) {
                m_safeToolsPage->Reload_Safe_Tools();
            }
            break;
        case PAGE_SYSTEM_SETTING:
            if (m_configInterface == nullptr) {
                KYLOG_ERROR << "m_config_interfac is null !";
            } else if (m_settingPage != nullptr) {
                if (!m_settingVisited) {
                    m_settingVisited = true;
                    m_settingPage->Init_Page();
                }
                m_settingPage->Refresh_Page();
            }
            break;
        case PAGE_PRIVACY:
            if (m_privacyPage != nullptr && !m_privacyVisited) {
                m_privacyVisited = true;
                m_privacyPage->Init_Page();
            }
            break;
        case PAGE_REALTIME:
            // What the switches show is read again each time the page is shown.
            if (m_realtimePage != nullptr) {
                m_realtimePage->onChangeTabPageClicked(0);
            }
            break;
        default:
            break;
    }
    m_currentPage = id;
}
