/*
 * Names the UI's resource folders and files, picks the language folder from the settings file, and
 * runs the start-up loads that fill the shared pools and build the style sheets. The pools merge
 * rather than reset, so the order of loads decides which entry wins for a shared id. A failing
 * step leaves the entries of earlier steps loaded.
 */
#include "base_ui/tools/uiresources.h"

#include <QCoreApplication>
#include <QResource>
#include <QSettings>

#include <cerrno>

#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kystringpool.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/tools/loadstyle.h"
#include "base_ui/tools/xmlpoolutil.h"
#include "foundation/log.h"

namespace {

bool IsEnglish(const QString& settingsFile) {
    // An empty path is logged and counts as not English, so the Chinese folders are chosen. The
    // value must equal "English" exactly, case included.
    if (settingsFile.isEmpty()) {
        KYLOG_ERROR << "read xml path failed !";
        return false;
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    return settings.value(QStringLiteral("CommonSetting/Language")).toString() ==
           QLatin1String("English");
}

}  // namespace

bool CKyUiResources::Is_Platform_Item(const QString& platforms) {
    // This is a substring test: "win,linux" and "linux" match, and "win" does not.
    return platforms.contains(QLatin1String(PLATFORM_TAG), Qt::CaseSensitive);
}

bool CKyUiResources::Register_Resource_Files(const QString& dir) {
    static const char* const names[] = {"KyTray_images.rcc", "KyTray_config.rcc", "base_images.rcc",
                                        "base_config.rcc"};
    // Stops at the first file that fails to register; the files registered before it stay
    // registered.
    for (const char* name : names) {
        if (!QResource::registerResource(dir + QLatin1String(name))) {
            KYLOG_ERROR << "regist " << name << " error.";
            return false;
        }
    }
    return true;
}

QString CKyUiResources::Settings_File() {
    return QStringLiteral("%1/UiCommonSetting.ini").arg(QCoreApplication::applicationDirPath());
}

QString CKyUiResources::Xml_Language_Folder(const QString& settingsFile) {
    // The settings file is read again on every call; nothing is cached.
    return IsEnglish(settingsFile) ? QStringLiteral(":/src_personal/xmls/English/")
                                   : QStringLiteral(":/src_personal/xmls/Chinese/");
}

QString CKyUiResources::Xml_Public_Folder() {
    return QStringLiteral(":/src_personal/xmls/Public/");
}

QString CKyUiResources::Base_Xml_Language_Folder(const QString& settingsFile) {
    return IsEnglish(settingsFile) ? QStringLiteral(":/src_personal/base_ui_xml/English/")
                                   : QStringLiteral(":/src_personal/base_ui_xml/Chinese/");
}

QString CKyUiResources::Base_Xml_Public_Folder() {
    return QStringLiteral(":/src_personal/base_ui_xml/Public/");
}

QString CKyUiResources::Scan_Item_File_Name() {
    return QStringLiteral("vemo_client_scan_item-%1.xml").arg(QLatin1String(PLATFORM_TAG));
}

QString CKyUiResources::Page_Description_File(const QString& languageFolder, const QString& name) {
    // For example, (":/src_personal/xmls/Chinese/", "systemsetting") gives
    // ":/src_personal/xmls/Chinese/linux_systemsetting.xml".
    return languageFolder + QLatin1String(PLATFORM_TAG) + QLatin1Char('_') + name +
           QStringLiteral(".xml");
}

bool CKyUiResources::Read_Page_Description(const QString& fileName, QDomDocument& doc) {
    return KyPoolUtil::ReadDocument(fileName, true, doc);
}

int CKyUiResources::Load_Client_Xml(QString& css) {
    return Load_Client_Xml(css, Xml_Language_Folder());
}

// Loads in a fixed order into shared pools. menu.xml comes after the client texts, so its ids
// replace theirs. The language pictures come after the public ones, so a language picture
// overrides a public one with the same id. `css` is assigned only when every step, the style sheet
// included, succeeded.
int CKyUiResources::Load_Client_Xml(QString& css, const QString& lang) {
    const QString pub = Xml_Public_Folder();
    // Each step logs at FATAL with errno and returns -1 at once, so the steps after a failure
    // never run.
    if (CKyStringPool::LoadXml(lang + QStringLiteral("vemo_client_ui_text.xml")) < 0) {
        KYLOG_FATAL << "load vemo_client_ui_text.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (CKyStringPool::LoadXml(lang + QStringLiteral("menu.xml")) < 0) {
        KYLOG_FATAL << "load menu.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (CKyPixmapPool::LoadXml(pub + QStringLiteral("vemo_client_ui_image.xml")) < 0) {
        KYLOG_FATAL << " load vemo_client_ui_image.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (CKyPixmapPool::LoadXml(lang + QStringLiteral("vemo_lanage_image.xml")) < 0) {
        KYLOG_FATAL << " load vemo_lanage_image.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (CKySafeToolsPool::Get()->LoadXml(lang + QStringLiteral("vemo_client_safe_tools.xml")) < 0) {
        KYLOG_FATAL << " load vemo_client_safe_tools.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (CKyScanItemPool::Get()->LoadXml(lang + Scan_Item_File_Name()) < 0) {
        KYLOG_FATAL << " load vemo_client_scan_item.xml fails, ErrNum:" << errno;
        return -1;
    }
    QString style;
    if (!CLoadStyle::load(pub + QStringLiteral("style.xml"),
                          pub + QStringLiteral("vemo_client_ui.css"), style)) {
        KYLOG_FATAL << " load vemo_client_ui.css fails, ErrNum:" << errno;
        return -1;
    }
    css = style;
    return 0;
}

int CKyUiResources::Load_Base_Xml(QString& css) {
    return Load_Base_Xml(css, Base_Xml_Language_Folder());
}

// Follows the same pattern for the base files. `css` is passed straight to CLoadStyle::load, which
// assigns it only when both the values and the CSS were read.
int CKyUiResources::Load_Base_Xml(QString& css, const QString& lang) {
    const QString pub = Base_Xml_Public_Folder();
    if (CKyStringPool::LoadXml(lang + QStringLiteral("base_ui_text.xml")) < 0) {
        KYLOG_FATAL << "load base_ui_text.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (CKyPixmapPool::LoadXml(pub + QStringLiteral("base_ui_pixmap.xml")) < 0) {
        KYLOG_FATAL << " load base_ui_pixmap.xml fails,ErrNum:" << errno;
        return -1;
    }
    if (!CLoadStyle::load(pub + QStringLiteral("base_ui_style.xml"),
                          pub + QStringLiteral("base_ui.css"), css)) {
        KYLOG_FATAL << " load base_ui.css fails, ErrNum:" << errno;
        return -1;
    }
    return 0;
}
