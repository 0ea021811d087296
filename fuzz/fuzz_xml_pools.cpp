// The XML pool readers of the UI resources: string and picture pools, style values,
// side bar, tools and scan items, menu. Each reads the same input as its file; the
// pools are emptied after each case so that nothing accumulates between cases.
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <string>

#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kysidebarpool.h"
#include "base_ui/tools/kystringpool.h"
#include "base_ui/tools/kytoolspool.h"
#include "base_ui/tools/loadstyle.h"
#include "base_ui/tools/menupool.h"
#include "foundation/log.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    KyFuzz::SilenceQt();
    KY::Log::SetLevel(KY::LOG_LEVEL_FATAL);
    KY::Log::SetLogPath(QString::fromStdString(KyFuzz::ScratchDir() + "/log").toStdU16String());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = KyFuzz::ScratchDir() + "/case.xml";
    KyFuzz::WriteFile(path, data, size);
    const QString file = QString::fromStdString(path);

    (void)CKyStringPool::LoadXml(file);
    StringPoolItem text;
    (void)CKyStringPool::GetItem(0, text);
    (void)CKyPixmapPool::LoadXml(file);
    PixmapPoolItem picture;
    (void)CKyPixmapPool::GetItem(0, picture);
    (void)CLoadStyle::loadXml(file);
    (void)CLoadStyle::Get_Value(QStringLiteral("primary_color"));

    CKySideBarPool sideBar;
    (void)sideBar.LoadXml(file);
    (void)CKySafeToolsPool::Get()->LoadXml(file);
    (void)CKyScanItemPool::Get()->LoadXml(file);
    ToolItem tool;
    (void)CKyScanItemPool::Get()->GetItemByKey(QStringLiteral("memory"), tool);
    (void)MenuPool::LoadXml(file);
    MenuItem menu;
    (void)MenuPool::GetItemByText(QStringLiteral("Exit"), menu);
    (void)MenuPool::GetItemsByType(QStringLiteral("tray"));

    CKyStringPool::Clear();
    CKyPixmapPool::Clear();
    CLoadStyle::Clear();
    CKySafeToolsPool::Get()->Clear();
    CKyScanItemPool::Get()->Clear();
    MenuPool::Clear();
    return 0;
}
