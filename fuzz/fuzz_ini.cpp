// The INI reader of the UI settings file (UiCommonSetting.ini, DefenseData.ini,
// PopCfg.ini): reads of every key the program asks, the language folder choice,
// and a write that must keep what it could not parse.
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string>

#include "base_ui/utils/commonutils.h"
#include "foundation/log.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    KyFuzz::SilenceQt();
    KY::Log::SetLevel(KY::LOG_LEVEL_FATAL);
    KY::Log::SetLogPath(
        CommonUtils::ToAString(QString::fromStdString(KyFuzz::ScratchDir() + "/log")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A new name each time: Qt keeps a parsed file while its size and time stay.
    static unsigned long long round = 0;
    ++round;
    const std::string path = KyFuzz::ScratchDir() + "/case" + std::to_string(round) + ".ini";
    KyFuzz::WriteFile(path, data, size);
    const QString file = QString::fromStdString(path);

    static const char* const keys[][2] = {{"CommonSetting", "Language"},
                                          {"CommonSetting", "LastScanTime"},
                                          {"Log", "Level"},
                                          {"Log", "Size"},
                                          {"AllProtect", "Value"},
                                          {"countdown", "default_countdown"}};
    for (const auto& key : keys) {
        QString text;
        (void)CommonUtils::ReadIniString(file, key[0], key[1], text);
        int number = 0;
        (void)CommonUtils::ReadIniInt(file, key[0], key[1], number);
    }
    (void)CommonUtils::GetXmlPath(file);

    // A write into a file it could not parse must leave the file as it was.
    const QByteArray before(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool written = CommonUtils::WriteIniInt(file, "Log", "Level", 5);
    if (!written) {
        QFile after(file);
        KY_FUZZ_CHECK(after.open(QIODevice::ReadOnly) && after.readAll() == before);
    } else {
        int level = 0;
        KY_FUZZ_CHECK(CommonUtils::ReadIniInt(file, "Log", "Level", level) && level == 5);
    }
    QFile::remove(file);
    return 0;
}
