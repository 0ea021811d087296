// kytray-scan: scans paths through the same adapter and wrapper as the client.
// Exit status as the engine's own scanners: 0 clean, 1 threats found, 2 error.
#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/scan_interface/scan_interface.h"
#include "foundation/string_util.h"

namespace {

const char kUsage[] =
    "Usage: kytray-scan [OPTIONS] PATH...\n"
    "       kytray-scan --list-quarantine [--json]\n"
    "       kytray-scan --restore ID\n"
    "       kytray-scan --version\n"
    "\n"
    "Scans files and folders with the product's scan engine.\n"
    "\n"
    "  --quarantine       move every file with a threat into the quarantine\n"
    "  --json             print the result as one JSON document\n"
    "  --standard         standard mode: one file at a time (default: high mode)\n"
    "  --list-quarantine  list the quarantine\n"
    "  --restore ID       put a quarantined file back where it was\n"
    "  --version          print the version of the signatures in force\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 no threat found, 1 threats found, 2 an error occurred.\n";

std::string Bytes(const AChar* text) {
    return text == nullptr ? std::string() : KY::ToUtf8Escaped(KY::FromWide(text));
}

std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

std::string Describe(const KY::SystemException& e) {
    return Bytes(KY::DescribeException(e).c_str());
}

struct Threat {
    std::string path;
    std::string name;
    std::string type;
    std::string threatId;
    std::u16string widePath;
    int32_t handleType = 0;
    uint32_t fileKind = 0;
    std::u16string size, time;
    bool quarantined = false;
    int32_t disposeResult = -1;
};

struct Session {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    uint32_t endProgress = 0;
    uint32_t files = 0;
    int64_t startTime = 0;
    std::vector<Threat> threats;
    bool json = false;
};

void OnReport(ScanReport* report) {
    Session& s = *static_cast<Session*>(report->pContext);
    const ScanStateInfo& st = *report->pState;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.startTime = st.nScanStartTime;
    if (st.nMsgType == KY_SCAN_MSG_END) {
        s.finished = true;
        s.endProgress = st.nScanProgress;
        s.files = st.nScanFileCnt;
        s.done.notify_all();
        return;
    }
    if (st.nMsgType == KY_SCAN_MSG_STATE) {
        return;
    }
    s.files = st.nScanFileCnt;
    if (report->pFile->nFileState != KY_FILE_THREAT) {
        return;
    }
    Threat t;
    t.widePath = KY::FromWide(report->pFile->pFilePath);
    t.path = KY::ToUtf8Escaped(t.widePath);
    t.name = Bytes(report->pVirus->pVirusName);
    t.type = Bytes(report->pVirus->pVirusType);
    t.threatId = Bytes(report->pVirus->pThreatId);
    t.handleType = report->pVirus->iHandleType;
    t.fileKind = report->pFile->nFileKind;
    t.size = KY::FromWide(report->pFile->pFileSize);
    t.time = KY::FromWide(report->pFile->pFileTime);
    if (!s.json) {
        std::printf("%s: %s FOUND\n", t.path.c_str(), t.name.c_str());
        std::fflush(stdout);
    }
    s.threats.push_back(std::move(t));
}

int ListQuarantineItem(const ST_QUARANTINE_FILE_INFO* info, void* context) {
    auto* out = static_cast<Json::Value*>(context);
    Json::Value item;
    item["id"] = Bytes(info->szItemId);
    item["path"] = Bytes(info->szFilePath);
    item["virus"] = Bytes(info->szVirusName);
    item["time"] = static_cast<Json::Int64>(info->nTime);
    item["size"] = static_cast<Json::Int64>(info->nSize);
    out->append(item);
    return 1;
}

void PrintJson(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::cout << Json::writeString(writer, value) << std::endl;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return path;
    }
    return std::string(cwd) + "/" + path;
}

// The adapter passes over a target it cannot reach; a user who named it hears why.
bool Reachable(const std::string& shown, const std::string& path) {
    struct stat st {};
    int rc = stat(path.c_str(), &st);
    if (rc == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        rc = fd < 0 ? -1 : close(fd);
    }
    if (rc != 0) {
        std::fprintf(stderr, "kytray-scan: %s: %s\n", shown.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool quarantine = false, json = false, standard = false, listQuarantine = false;
    bool version = false;
    std::string restoreId;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--quarantine") {
            quarantine = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--standard") {
            standard = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--list-quarantine") {
            listQuarantine = true;
        } else if (a == "--restore") {
            if (i + 1 == argc) {
                std::fprintf(stderr, "kytray-scan: --restore needs an ID\n%s", kUsage);
                return 2;
            }
            restoreId = argv[++i];
        } else if (a == "--") {
            for (++i; i < argc; ++i) {
                paths.push_back(argv[i]);
            }
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "kytray-scan: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty() && !listQuarantine && restoreId.empty() && !version) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool unreachable = false;
    std::vector<AString> widePaths;
    if (!listQuarantine && restoreId.empty() && !version) {
        for (const std::string& p : paths) {
            std::string absolute = AbsolutePath(p);
            if (Reachable(p, absolute)) {
                widePaths.push_back(KY::FromUtf8Escaped(absolute));
            } else {
                unreachable = true;
            }
        }
        if (widePaths.empty()) {
            return 2;
        }
    }

    const char* libEnv = std::getenv("KY_SCAN_ADAPTER");
    std::string library = libEnv != nullptr && *libEnv != 0
                              ? std::string(libEnv)
                              : ProgramDir() + "/ScanDispatchAdapter.so";
    std::unique_ptr<ScanInterface> scan;
    try {
        scan = std::make_unique<ScanInterface>(KY::FromUtf8Escaped(library).c_str());
    } catch (const KY::SystemException& e) {
        std::fprintf(stderr, "kytray-scan: %s\n", Describe(e).c_str());
        return 2;
    }

    if (version) {
        // The engine reports the set it loaded: a moment for one that is coming up, none
        // for one that cannot be reached (the version last recorded is printed then).
        for (int waited = 0; waited < 60000 && !scan->Is_Ipc_Ready() &&
                             scan->Get_Engine_Status(KY_STATUS_ENGINE) != 2;
             waited += 100) {
            usleep(100000);
        }
        IAdapterInterface* adapter = scan->Sdk().GetAdapterInterface();
        char16_t buffer[256] = {};
        if (adapter->vtbl->GetSignatureVersion(adapter, buffer, 256) != 0 || buffer[0] == 0) {
            std::fprintf(stderr, "kytray-scan: the signature version is not known\n");
            return 2;
        }
        std::printf("%s\n", Bytes(buffer).c_str());
        return 0;
    }
    if (listQuarantine) {
        Json::Value items(Json::arrayValue);
        try {
            scan->Get_Quarantine_Info_List(&ListQuarantineItem, &items);
        } catch (const KY::SystemException& e) {
            std::fprintf(stderr, "kytray-scan: %s\n", Describe(e).c_str());
            return 2;
        }
        if (json) {
            PrintJson(items);
        } else {
            for (const Json::Value& item : items) {
                std::printf("%s  %s  %s\n", item["id"].asCString(), item["virus"].asCString(),
                            item["path"].asCString());
            }
        }
        return 0;
    }
    if (!restoreId.empty()) {
        IAdapterInterface* adapter = scan->Sdk().GetAdapterInterface();
        int32_t rc =
            adapter->vtbl->RestoreQuarantine(adapter, KY::FromUtf8Escaped(restoreId).c_str());
        const char* why = rc == KY_ERR_TARGET_EXISTS  ? "a file already stands at the original path"
                          : rc == KY_ERR_HASH_CHANGED ? "the quarantined copy changed"
                          : rc == KY_ERR_NOT_FOUND    ? "no such item"
                                                      : "restore failed";
        if (rc != 0) {
            std::fprintf(stderr, "kytray-scan: %s: %s\n", restoreId.c_str(), why);
            return 2;
        }
        std::printf("%s: restored\n", restoreId.c_str());
        return 0;
    }

    Session session;
    session.json = json;
    SCAN_CALLBACK_STRUCT callback{&OnReport, &session};
    auto started = std::chrono::steady_clock::now();
    try {
        scan->Set_Scan_Result_Callback(&callback);
        bool high = scan->Get_Fast_Mode();
        if (standard && high) {
            scan->Set_Fast_Mode(false);
        }
        try {
            scan->Custom_Scan(widePaths);
        } catch (...) {
            if (standard && high) {
                scan->Set_Fast_Mode(true);
            }
            throw;
        }
        // The mode is read when a scan starts: the product's own setting comes back now.
        if (standard && high) {
            scan->Set_Fast_Mode(true);
        }
    } catch (const KY::SystemException& e) {
        std::fprintf(stderr, "kytray-scan: %s\n", Describe(e).c_str());
        return 2;
    } catch (const KY::Error& e) {
        std::fprintf(stderr, "kytray-scan: %s\n", Bytes(e.GetMessage()).c_str());
        return 2;
    }
    {
        std::unique_lock<std::mutex> lock(session.mutex);
        session.done.wait(lock, [&] { return session.finished; });
    }
    try {
        scan->Stop();
    } catch (const KY::SystemException&) {
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bool aborted = session.endProgress == KY_SCAN_PROGRESS_ABORTED;

    // Records for the history, as the client writes them: each threat, then the summary.
    uint32_t quarantined = 0;
    for (std::size_t i = 0; i < session.threats.size(); ++i) {
        Threat& t = session.threats[i];
        if (quarantine) {
            std::u16string name = KY::FromUtf8Escaped(t.name);
            __ST_MALWARE_INFO__ info{t.handleType, t.widePath.c_str(), name.c_str(), true};
            try {
                t.disposeResult = scan->Dispose_Malware(info);
            } catch (const KY::SystemException& e) {
                t.disposeResult = static_cast<int32_t>(e.GetErrNum());
            }
            t.quarantined = t.disposeResult == 0;
            quarantined += t.quarantined ? 1 : 0;
            if (!json) {
                std::printf("%s: %s\n", t.path.c_str(),
                            t.quarantined ? "moved to quarantine" : "quarantine failed");
            }
        }
        ScanLogDetail d;
        std::memset(&d, 0, sizeof d);
        d.nScanStartTime = session.startTime;
        d.iHandleType = t.handleType;
        d.iHandleRes = quarantine ? (t.quarantined ? 3 : 1) : 0;
        d.nScanType = 0;
        d.nFlag = 1;
        d.nFileKind = t.fileKind;
        KY::CopyToField(d.szFilePath, 520, t.widePath);
        KY::CopyToField(d.szVirusName, 50, KY::FromUtf8Escaped(t.name));
        KY::CopyToField(d.szVirusType, 30, KY::FromUtf8Escaped(t.type));
        KY::CopyToField(d.szFileSize, 33, t.size);
        KY::CopyToField(d.szFileTime, 33, t.time);
        scan->Set_Log_Detail_Info(&d);
    }
    ScanSummary summary{};
    summary.nScanFileCnt = session.files;
    summary.nVirusCnt = static_cast<uint32_t>(session.threats.size());
    summary.nDealCnt = quarantined;
    summary.nScanTime = static_cast<int64_t>(seconds + 0.5);
    summary.nStartTime = session.startTime;
    summary.nEndTime = session.startTime + summary.nScanTime;
    summary.nScanType = 0;
    scan->Set_Scan_Finished(!aborted, &summary);

    if (json) {
        Json::Value root;
        Json::Value threats(Json::arrayValue);
        for (const Threat& t : session.threats) {
            Json::Value v;
            v["path"] = t.path;
            v["name"] = t.name;
            v["type"] = t.type;
            v["sha256"] = t.threatId;
            if (quarantine) {
                v["quarantined"] = t.quarantined;
            }
            threats.append(v);
        }
        root["threats"] = threats;
        root["scanned_files"] = session.files;
        root["infected_files"] = static_cast<Json::UInt>(session.threats.size());
        root["seconds"] = seconds;
        root["completed"] = !aborted;
        if (quarantine) {
            root["quarantined_files"] = quarantined;
        }
        PrintJson(root);
    } else {
        std::printf("\n----------- SCAN SUMMARY -----------\n");
        std::printf("Scanned files: %u\n", session.files);
        std::printf("Infected files: %zu\n", session.threats.size());
        if (quarantine) {
            std::printf("Quarantined files: %u\n", quarantined);
        }
        std::printf("Time: %.3f sec\n", seconds);
        std::fflush(stdout);
    }
    if (aborted) {
        std::fprintf(stderr, "kytray-scan: the scan engine was lost; the scan is incomplete\n");
        return 2;
    }
    if (!session.threats.empty()) {
        return 1;
    }
    return unreachable ? 2 : 0;
}
