// Where the UI description files live and the start-up sequence that loads them.
//
// Start-up (after the working directory is the program's directory):
//   if (!CKyUiResources::Register_Resource_Files()) return -1;
//   QString productCss, baseCss;
//   if (CKyUiResources::Load_Client_Xml(productCss) < 0) return -1;   // loadZULXml
//   if (CKyUiResources::Load_Base_Xml(baseCss) < 0) return -1;        // loadBaseUIXml
//   app.setStyleSheet(productCss + baseCss);
// Each failure is logged (the FATAL texts of the start-up path) before -1 returns.
//
// Resource folders:
//   :/src_personal/xmls/{Chinese,English,Public}/          client texts, pictures, pools, CSS
//   :/src_personal/base_ui_xml/{Chinese,English,Public}/    base texts, pictures, CSS,
//   logo_text.xml
//   :/src_personal/images/, :/src_personal/base_ui_images/ pictures (SVG)
//   :/src_personal/png/icons/{menu_pix,tray_pix}/           menu and tray icons (PNG)
#pragma once

#include <QString>

class QDomDocument;

class CKyUiResources {
public:
    // Items of the side-bar, menu and page files carry the platforms that show them
    // in their system/sys field; this build's platform is "linux".
    static constexpr const char* PLATFORM_TAG = "linux";
    static bool Is_Platform_Item(const QString& platforms);

    // The four compiled resource files, registered in this order.
    static constexpr const char* RESOURCE_DIR = "./ressrc/chs/uircc/";
    static bool Register_Resource_Files(const QString& dir = QString::fromLatin1(RESOURCE_DIR));

    // The UI settings file beside the program.
    static QString Settings_File();

    // ":/src_personal/xmls/English/" when CommonSetting/Language is exactly "English"
    // in the settings file, else ":/src_personal/xmls/Chinese/".
    static QString Xml_Language_Folder(const QString& settingsFile = Settings_File());
    static QString Xml_Public_Folder();
    // The same for the base files: ":/src_personal/base_ui_xml/English/" ...
    static QString Base_Xml_Language_Folder(const QString& settingsFile = Settings_File());
    static QString Base_Xml_Public_Folder();

    // "vemo_client_scan_item-linux.xml"
    static QString Scan_Item_File_Name();

    // A page description of this platform: languageFolder + "linux_" + name + ".xml"
    // ("linux_systemsetting.xml", "linux_realtimepro.xml").
    static QString Page_Description_File(const QString& languageFolder, const QString& name);
    // Reads a page description whole or not at all: a file that is missing, does not
    // parse to its end or has no root gives false, logged at ERROR as "open file
    // failed", "set document failed" or "document is null". The logo placeholders are
    // replaced before parsing.
    static bool Read_Page_Description(const QString& fileName, QDomDocument& doc);

    // The client's pools and style sheet: texts, menu texts, pictures (public, then
    // language), safe tools, scan items, style. 0, or -1 at the first failure.
    static int Load_Client_Xml(QString& css);
    static int Load_Client_Xml(QString& css, const QString& languageFolder);

    // The base pools and style sheet: texts, pictures, style. 0 or -1.
    static int Load_Base_Xml(QString& css);
    static int Load_Base_Xml(QString& css, const QString& languageFolder);
};
