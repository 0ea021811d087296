// Values the virus pages share and pass to each other in signals.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <cstdint>

// The scan kind; v and v + 6 differ only in who asked (6 to 11: the management server).
enum e_ScanType {
    e_CustomScan = 0,
    e_QuickScan = 1,
    e_AllScan = 2,
    e_MacroScan = 3,
    e_NoScan = 4,
    e_UnDealScan = 5,
    e_ServerCustomScan = 6,
    e_ServerQuickScan = 7,
    e_ServerAllScan = 8,
    e_ServerMacroScan = 9,
    e_ServerNoScan = 10,
    e_ServerUnDealScan = 11,
};
Q_DECLARE_METATYPE(e_ScanType)

namespace VirusScan {

constexpr int kServerOffset = 6;

// The kind without the server offset; -1 for a value outside 0..11.
inline int Base_Kind(int type) {
    if (type < 0 || type > e_ServerUnDealScan) {
        return -1;
    }
    return type >= kServerOffset ? type - kServerOffset : type;
}

inline bool Is_Server_Kind(int type) {
    return type >= kServerOffset && type <= e_ServerUnDealScan;
}

// The adapter's item list key of a kind (Get_Scan_Item): quick 0, full 1, custom 2,
// macro 3, left-over 4; -1 for a kind that starts no scan.
inline int Item_Key(int type) {
    switch (Base_Kind(type)) {
        case e_QuickScan:
            return 0;
        case e_AllScan:
            return 1;
        case e_CustomScan:
            return 2;
        case e_MacroScan:
            return 3;
        case e_UnDealScan:
            return 4;
        default:
            return -1;
    }
}

}  // namespace VirusScan

// The scan page's status, read by the window's exit request and the about box.
enum e_KillPageStatus {
    Enum_KillNone = 0,           // no scan yet
    Enum_KillScanningPage = 10,  // a scan runs (or waits to start)
    Enum_KillResultPage = 11,    // threats wait for the user's decision
    Enum_KillDealingPage = 12,   // the disposal runs
    Enum_KillDonePage = 13,      // finished
};

// Handling results written into a threat's record.
enum {
    KY_HANDLE_RES_NONE = 0,
    KY_HANDLE_RES_FAILED = 1,
    KY_HANDLE_RES_DONE = 3,
    KY_HANDLE_TYPE_TRUSTED = 20,
};

// A file the engine did not judge whole: never counted clean.
struct NotScannedFile {
    QString path;
    uint32_t reason = 0;  // KY_NOT_SCANNED_*
    QString detail;       // the adapter's words for it (English)
};

// What the result page shows.
struct ResultWidgetStruct {
    QString scanTime;    // "%02d:%02d:%02d"
    QString fileCount;   // files scanned
    int dealNum = 0;     // threats dealt with
    int unDealNum = 0;   // threats left
    int trustNum = 0;    // threats the user trusted
    int notScanned = 0;  // files the engine could not judge
    // The first of them (the page keeps a bounded number; notScanned counts all).
    QVector<NotScannedFile> notScannedFiles;
    bool completed = true;  // false: stopped or ended early
};
Q_DECLARE_METATYPE(ResultWidgetStruct)

// The scan page's copy of one adapter report, made on the adapter's thread.
struct queryScanResult {
    uint32_t nMsgType = 0;
    uint32_t nScanProgress = 0;
    uint32_t nScanMBytes = 0;
    uint32_t nScanFileCnt = 0;
    uint32_t nModule = 0;
    uint32_t nSubModule = 0;
    uint32_t nThreatCnt = 0;
    uint32_t nFileState = 2;
    uint32_t nFileKind = 0;
    QString strFilePath;
    QString strNote;
    QString strFileSize;
    QString strFileTime;
    int32_t iHandleType = 0;
    QString strVirusName;
    QString strEngineText;
    QString strVirusType;
    QString strThreatId;
    uint32_t nReason = 0;  // with KY_FILE_NOT_SCANNED
    QString strReason;
    uint32_t nNotScannedCnt = 0;
    uint32_t nThreatNum = 0;
    uint32_t nScanId = 0;
    int64_t nScanStartTime = 0;
    // The page's own number of the scan this report belongs to.
    uint64_t nGeneration = 0;
};
