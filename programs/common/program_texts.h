// Ids of the product programs' texts (vemo_programs_text.xml, both languages) and the
// pictures they show.
#pragma once

namespace kyprog {

// Common
constexpr int kTxtOk = 5004;
// Ids are passed to CControlSetting::Get_Text, or to Get_Object_Name for the style ids, and each
// id must exist in vemo_programs_text.xml for both languages. Common ids sit in the 7000s, and
// each program below has its own hundred starting at its title id.
constexpr int kTxtCancel = 5005;
// Passed to Get_Object_Name, never shown as text: the window's title label takes its style from
// this id.
constexpr int kTxtTitleObject = 7000;
constexpr int kTxtSomeFailed = 7001;      // "%1 of %2 done; these failed:"
constexpr int kTxtAdapterMissing = 7002;  // the scan component cannot be loaded
constexpr int kTxtOldAdapter = 7003;      // the scan component is older than this program
constexpr int kTxtStateObject = 7004;     // empty/error state text style
constexpr int kTxtStatusObject = 7005;    // status line style
// Create in program_table gives each table this object name, so all product tables share one style
// rule.
constexpr int kTxtTableObject = 7006;     // table style
constexpr int kTxtLabelObject = 7007;     // field label style
constexpr int kTxtValueObject = 7008;     // field value style
constexpr int kTxtErrorObject = 7009;     // error state text style
// This base and kTxtReasonTargetExists are the same id. The reasons 7010 to 7016 run without a
// gap, so base + 3 gives 7013, kTxtReasonTooLong. A new reason must extend the run at 7017 to stay
// reachable by offset.
constexpr int kTxtResultReasons = 7010;   // reasons of a failed action, first seven ids
constexpr int kTxtReasonTargetExists = 7010;
constexpr int kTxtReasonHashChanged = 7011;
constexpr int kTxtReasonNotFound = 7012;
constexpr int kTxtReasonTooLong = 7013;
constexpr int kTxtReasonRefused = 7014;
constexpr int kTxtReasonFailed = 7015;
constexpr int kTxtReasonNotOurs = 7016;

// KyRecycle
constexpr int kTxtRecycleTitle = 7100;
// KyRecycle's ids run without a gap from 7100 to 7123: first the columns, then the actions, then
// counts, messages and the hint.
constexpr int kTxtRecycleColFile = 7101;
constexpr int kTxtRecycleColThreat = 7102;
constexpr int kTxtRecycleColDate = 7103;
constexpr int kTxtRecycleColSize = 7104;
constexpr int kTxtRecycleColSha = 7105;
constexpr int kTxtRecycleRestore = 7106;
constexpr int kTxtRecycleRestoreTrust = 7107;
constexpr int kTxtRecycleDelete = 7108;
constexpr int kTxtRecycleEmpty = 7109;
constexpr int kTxtRecycleCount = 7110;
constexpr int kTxtRecycleSelected = 7111;
constexpr int kTxtRecycleConfirmDelete = 7112;
constexpr int kTxtRecycleConflict = 7113;
constexpr int kTxtRecycleHashChanged = 7114;
constexpr int kTxtRecycleRestored = 7115;
constexpr int kTxtRecycleRestoredTrusted = 7116;
constexpr int kTxtRecycleNotRestored = 7117;
constexpr int kTxtRecycleUnreadable = 7118;
constexpr int kTxtRecycleChooseFolder = 7119;
constexpr int kTxtRecycleGone = 7120;
constexpr int kTxtRecycleDeleted = 7121;
constexpr int kTxtRecycleTrustFailed = 7122;
constexpr int kTxtRecycleHint = 7123;

// KyTrustStores
constexpr int kTxtTrustTitle = 7200;
// KyTrustStores' ids go from 7200 to 7229. The Kind, Why and Refuse groups each hold the texts for
// one column value or refusal reason.
constexpr int kTxtTrustColPath = 7201;
constexpr int kTxtTrustColKind = 7202;
constexpr int kTxtTrustColWhy = 7203;
constexpr int kTxtTrustColAdded = 7204;
constexpr int kTxtTrustAddFiles = 7205;
constexpr int kTxtTrustAddFolder = 7206;
constexpr int kTxtTrustRemove = 7207;
constexpr int kTxtTrustKindFile = 7208;
constexpr int kTxtTrustKindFolder = 7209;
constexpr int kTxtTrustKindMissing = 7210;
constexpr int kTxtTrustEmpty = 7211;
constexpr int kTxtTrustWhyUser = 7212;
constexpr int kTxtTrustWhyScan = 7213;
constexpr int kTxtTrustWhyQuarantine = 7214;
constexpr int kTxtTrustRefuseHome = 7215;
constexpr int kTxtTrustRefuseSystem = 7216;
constexpr int kTxtTrustRefuseProgram = 7217;
constexpr int kTxtTrustRefuseMissing = 7218;
constexpr int kTxtTrustRefuseRelative = 7219;
constexpr int kTxtTrustRefuseTooLong = 7220;
constexpr int kTxtTrustAlready = 7221;
constexpr int kTxtTrustConfirmRemove = 7222;
constexpr int kTxtTrustCount = 7223;
constexpr int kTxtTrustUnreadable = 7224;
constexpr int kTxtTrustChooseFiles = 7225;
constexpr int kTxtTrustChooseFolder = 7226;
constexpr int kTxtTrustAdded = 7228;
constexpr int kTxtTrustHint = 7229;

// KyLogManager
constexpr int kTxtLogTitle = 7300;
// KyLogManager's two tabs each have their own column ids, the scan tab's at 7303 to 7310 and the
// detection tab's at 7326 to 7329.
constexpr int kTxtLogTabScans = 7301;
constexpr int kTxtLogTabDetections = 7302;
constexpr int kTxtLogColKind = 7303;
constexpr int kTxtLogColOrigin = 7304;
constexpr int kTxtLogColStart = 7305;
constexpr int kTxtLogColDuration = 7306;
constexpr int kTxtLogColFiles = 7307;
constexpr int kTxtLogColThreats = 7308;
constexpr int kTxtLogColDealt = 7309;
constexpr int kTxtLogColEnded = 7310;
// The kind index is added to this base: custom 7311, quick 7312, full 7313, macro 7314, "-" 7315,
// left-over 7316. The index 4 lands on the same id as kTxtLogKindRealtime, and index 6 would reach
// kTxtLogOriginUser.
constexpr int kTxtLogKindCustom = 7311;  // + kind: custom, quick, full, macro, -, left-over
constexpr int kTxtLogKindRealtime = 7315;
constexpr int kTxtLogOriginUser = 7317;
constexpr int kTxtLogOriginServer = 7318;
constexpr int kTxtLogEndedDone = 7319;
constexpr int kTxtLogEndedStopped = 7320;
constexpr int kTxtLogFrom = 7321;
constexpr int kTxtLogTo = 7322;
constexpr int kTxtLogAllKinds = 7323;
constexpr int kTxtLogExport = 7324;
constexpr int kTxtLogDetails = 7325;
constexpr int kTxtLogColTime = 7326;
constexpr int kTxtLogColPath = 7327;
constexpr int kTxtLogColThreat = 7328;
constexpr int kTxtLogColHandled = 7329;
// The handled state is added to this base: 0 gives 7330, 1 gives 7331, 2 gives 7332, 3 gives 7333.
// The next named id, kTxtLogEmptyScans, starts at 7334, so a fifth state would need that id moved.
constexpr int kTxtLogHandledNone = 7330;  // + 0 none, 1 dealt, 2 failed, 3 trusted
constexpr int kTxtLogEmptyScans = 7334;
constexpr int kTxtLogEmptyDetections = 7335;
constexpr int kTxtLogUnreadable = 7336;
constexpr int kTxtLogExported = 7337;
constexpr int kTxtLogExportFailed = 7338;
constexpr int kTxtLogDetailTitle = 7339;
constexpr int kTxtLogDetailClean = 7340;
constexpr int kTxtLogCount = 7341;
constexpr int kTxtLogExportTitle = 7342;
constexpr int kTxtLogColType = 7343;
constexpr int kTxtLogDetailSummary = 7344;

// KyUpdate and offline_upgrade_ui
constexpr int kTxtUpdateTitle = 7400;
// KyUpdate and offline_upgrade_ui share one block from 7400 to 7428. Each has its own title, the
// offline-only texts carry the Offline prefix, and the progress stages take 7408 to 7411.
constexpr int kTxtOfflineTitle = 7401;
constexpr int kTxtUpdateVersion = 7402;
constexpr int kTxtUpdateSource = 7403;
constexpr int kTxtUpdateNoMirror = 7404;
constexpr int kTxtUpdateNow = 7405;
constexpr int kTxtUpdateCancel = 7406;
constexpr int kTxtUpdateChooseFile = 7407;
constexpr int kTxtUpdateDownloading = 7408;
constexpr int kTxtUpdateVerifying = 7409;
constexpr int kTxtUpdateInstalling = 7410;
constexpr int kTxtUpdateDone = 7411;
constexpr int kTxtUpdateCurrent = 7412;
constexpr int kTxtUpdateDownloadFailed = 7413;
constexpr int kTxtUpdateNotVerified = 7414;
constexpr int kTxtUpdateCancelled = 7415;
constexpr int kTxtUpdateInstallFailed = 7416;
constexpr int kTxtOfflineIntro = 7417;
constexpr int kTxtOfflineNoSignature = 7418;
constexpr int kTxtUpdateBefore = 7419;
constexpr int kTxtUpdateAfter = 7420;
constexpr int kTxtOfflineChooseTitle = 7421;
constexpr int kTxtUpdateNotNewer = 7422;
constexpr int kTxtUpdateEngineNotOurs = 7423;
constexpr int kTxtUpdateProgress = 7424;
constexpr int kTxtUpdateIntro = 7425;
constexpr int kTxtUpdateBusy = 7426;
constexpr int kTxtUpdateUnknown = 7427;
constexpr int kTxtOfflineFile = 7428;

// dazovivov
constexpr int kTxtVulTitle = 7500;
// dazovivov's ids run without a gap from 7500 to 7516.
constexpr int kTxtVulColPackage = 7501;
constexpr int kTxtVulColInstalled = 7502;
constexpr int kTxtVulColAvailable = 7503;
constexpr int kTxtVulColAdvisory = 7504;
constexpr int kTxtVulInstall = 7505;
constexpr int kTxtVulCheck = 7506;
constexpr int kTxtVulEmpty = 7507;
constexpr int kTxtVulCount = 7508;
constexpr int kTxtVulUnreadable = 7509;
constexpr int kTxtVulNoInstaller = 7510;
constexpr int kTxtVulInstalling = 7511;
constexpr int kTxtVulInstalled = 7512;
constexpr int kTxtVulInstallFailed = 7513;
constexpr int kTxtVulConfirm = 7514;
constexpr int kTxtVulChecking = 7515;
constexpr int kTxtVulListsUnknown = 7516;

// KyUsbScan
constexpr int kTxtUsbTitle = 7600;
// KyUsbScan's ids run from 7600 to 7629. The volume columns (7602 to 7605) and the file columns
// (7616 to 7618) belong to two different tables.
constexpr int kTxtUsbChoose = 7601;
constexpr int kTxtUsbColVolume = 7602;
constexpr int kTxtUsbColDevice = 7603;
constexpr int kTxtUsbColSize = 7604;
constexpr int kTxtUsbColMounted = 7605;
constexpr int kTxtUsbRefresh = 7606;
constexpr int kTxtUsbScan = 7607;
constexpr int kTxtUsbNoVolume = 7608;
constexpr int kTxtUsbScanning = 7609;
constexpr int kTxtUsbCounts = 7610;
constexpr int kTxtUsbStop = 7611;
constexpr int kTxtUsbClean = 7612;
constexpr int kTxtUsbThreats = 7613;
constexpr int kTxtUsbStopped = 7614;
constexpr int kTxtUsbLost = 7615;
constexpr int kTxtUsbColFile = 7616;
constexpr int kTxtUsbColThreat = 7617;
constexpr int kTxtUsbColState = 7618;
constexpr int kTxtUsbFound = 7619;
constexpr int kTxtUsbQuarantined = 7620;
constexpr int kTxtUsbFailed = 7621;
constexpr int kTxtUsbQuarantine = 7622;
constexpr int kTxtUsbAnother = 7623;
constexpr int kTxtUsbNotRemovable = 7624;
constexpr int kTxtUsbNotMounted = 7625;
constexpr int kTxtUsbNoDevice = 7626;
constexpr int kTxtUsbNotStarted = 7627;
constexpr int kTxtUsbUnnamed = 7628;
constexpr int kTxtUsbBusy = 7629;

// KyPreventRecord
constexpr int kTxtRecordTitle = 7700;
// KyPreventRecord's ids run without a gap from 7700 to 7723. The source and result filters each
// have an "all" entry (7708, 7709) next to their values.
constexpr int kTxtRecordColTime = 7701;
constexpr int kTxtRecordColFile = 7702;
constexpr int kTxtRecordColThreat = 7703;
constexpr int kTxtRecordColSource = 7704;
constexpr int kTxtRecordColResult = 7705;
constexpr int kTxtRecordRealTime = 7706;
constexpr int kTxtRecordServerScan = 7707;
constexpr int kTxtRecordAllSources = 7708;
constexpr int kTxtRecordAllResults = 7709;
constexpr int kTxtRecordHandled = 7710;
constexpr int kTxtRecordFailed = 7711;
constexpr int kTxtRecordNotHandled = 7712;
constexpr int kTxtRecordSearch = 7713;
constexpr int kTxtRecordExport = 7714;
constexpr int kTxtRecordEmpty = 7715;
constexpr int kTxtRecordUnreadable = 7716;
constexpr int kTxtRecordCount = 7717;
constexpr int kTxtRecordShown = 7718;
constexpr int kTxtRecordExportTitle = 7719;
constexpr int kTxtRecordExported = 7720;
constexpr int kTxtRecordExportFailed = 7721;
constexpr int kTxtRecordNoMatch = 7722;
constexpr int kTxtRecordNoStore = 7723;

// Pictures
constexpr int kPixAppIcon = 2100003;
// Picture ids are passed to CControlSetting::Get_Pixmap_Path, not to Get_Text. They live in their
// own number range, apart from the text ids.
constexpr int kPixTitleClose = 100;
constexpr int kPixTitleMin = 102;
constexpr int kPixToolTrust = 3020;
constexpr int kPixToolQuarantine = 3021;
constexpr int kPixToolLog = 3022;
constexpr int kPixToolVul = 3023;
constexpr int kPixToolUsb = 3024;
constexpr int kPixToolRecords = 3025;
constexpr int kPixStateClean = 3030;
constexpr int kPixStateRisk = 3031;

}  // namespace kyprog
