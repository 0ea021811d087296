#include "base_ui/utils/singleapplication.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include <cerrno>
#include <memory>
#include <vector>

#include "base_ui/tools/uiresources.h"
#include "base_ui/utils/commonutils.h"
#include "foundation/errnums.h"
#include "foundation/global_mutex.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/process_info.h"

namespace {

// Guards g_app between the server's workers and the destructor.
KY::Mutex g_appLock;
SingleApplication* g_app = nullptr;

constexpr std::size_t kNameBufferSize = 4096;
constexpr std::size_t kReadSize = 40960;
constexpr qsizetype kReadChars = static_cast<qsizetype>(kReadSize / sizeof(AChar));
// A sender that neither writes nor closes for this long has said all it will.
constexpr unsigned int kIdleMs = 5000;
constexpr int kServerWorkers = 2;
constexpr unsigned int kServerWaitMs = 5000;
const char* const kFontFile = "./font/msyh.ttf";

// Bytes on the wire are UTF-16LE; the text ends at the first NUL, as a
// zero-terminated string would.
QString DecodeUtf16Le(const std::string& bytes) {
    AString text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const AChar c = static_cast<AChar>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (c == 0) {
            break;
        }
        text.push_back(c);
    }
    return CommonUtils::FromAString(text);
}

}  // namespace

const QString SingleApplication::CMD_SEPARATOR = QStringLiteral(" /.../ ");

SingleApplication::SingleApplication(int& argc, char** argv) : QApplication(argc, argv) {
    KY::MutexLocker lock(&g_appLock);
    g_app = this;
}

SingleApplication::~SingleApplication() {
    // The workers end first, so no handler is emitting when the pointer goes.
    delete m_localServer;
    m_localServer = nullptr;
    KY::MutexLocker lock(&g_appLock);
    g_app = nullptr;
    delete m_globalMutex;
    m_globalMutex = nullptr;
}

bool SingleApplication::init(const AChar* appName) {
    const AString name = appName != nullptr ? AString(appName) : AString();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    initLog(name.c_str());
    initData(name.c_str());
    loadFont();

    try {
        // Held until we return: another start of ours waits its turn by failing.
        KY::GlobalMutex guard((name + u"_Init_Mutex").c_str());
        guard.Lock();

        ShowInfo info;
        info.programName = m_serverName;
        checkShowInfo(info);
        KYLOG_TRACE << "Check show info result:" << info.opt;
        m_showOpt = info.opt;
        switch (info.opt) {
            case OPT_FORWARD:
                // A failed forward is logged where it failed; this start ends either way.
                (void)CommonUtils::sendMessage(
                    m_cmdText.isEmpty() ? QStringLiteral("Show") : m_cmdText, m_serverName);
                return false;
            case OPT_OTHER_SESSION:
                // The caller tells the user (a dialog sits above this layer).
                return false;
            default:
                newLocalServer();
                return true;
        }
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
        KYLOG_ERROR << "Init Lock failed.";
    } catch (const KY::Error& e) {
        KYLOG_ERROR << e;
        KYLOG_ERROR << "Init Lock failed.";
    }
    return false;
}

void SingleApplication::initLog(const AChar* appName) {
    const QString name = CommonUtils::FromAString(appName != nullptr ? appName : u"");
    CommonUtils::RedirectStdStreams(name);
    const AString base = CommonUtils::ToAString(CommonUtils::LogFolder(name) + name);
    CommonUtils::InitLogConfig(base);
    KYLOG_TRACE << "************************ START ZUL UI *****************************";
}

void SingleApplication::initData(const AChar* appName) {
    std::vector<AString> argv;
    try {
        KY::ProcessInfo::GetCommandArgv(argv);
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
    }
    m_cmdText.clear();
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].empty()) {
            continue;
        }
        KYLOG_TRACE << "This cmd i:" << static_cast<unsigned long long>(i)
                    << ";content:" << argv[i];
        m_cmdText += CommonUtils::FromAString(argv[i]);
        if (i + 1 < argv.size()) {
            m_cmdText += CMD_SEPARATOR;
        }
    }
    m_nameBuffer = AString(appName != nullptr ? appName : u"").substr(0, kNameBufferSize);
    m_serverName = CommonUtils::FromAString(m_nameBuffer);
}

void SingleApplication::loadFont() {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
    const int err = errno;
    const QStringList families =
        id != -1 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        KYLOG_ERROR << "addApplicationFont [" << kFontFile << "] fails,ErrNum:" << err;
        return;
    }
    KYLOG_DEBUG << "Load custom font.";
    QFont font(families.first(), 10);
    font.setWeight(QFont::Light);  // 300
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
}

void SingleApplication::checkShowInfo(ShowInfo& info) {
    const AString name = u"Global\\" + CommonUtils::ToAString(m_serverName) + u"_Global_Mutex";
    delete m_globalMutex;
    m_globalMutex = new KY::GlobalMutex(name.c_str());
    try {
        // Held for the life of the process: the mark that an instance runs.
        m_globalMutex->Lock();
        info.opt = OPT_INSTANCE;
        return;
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
        KYLOG_ERROR << "Global lock failed.";
    }
    info.opt = CommonUtils::SessionIdSame(info.programName) ? OPT_FORWARD : OPT_OTHER_SESSION;
}

bool SingleApplication::newLocalServer() {
    if (m_localServer != nullptr) {
        return true;
    }
    try {
        auto server =
            std::make_unique<KY::LocalSocket::Server>(m_nameBuffer.c_str(), kServerWorkers);
        server->SetWaitTimeout(kServerWaitMs);
        server->Listen(&SingleApplication::Client_Handle);
        m_localServer = server.release();
        KYLOG_TRACE << "Create server successful, name: " << m_nameBuffer;
        return true;
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
    } catch (const KY::Error& e) {
        KYLOG_ERROR << e;
    }
    KYLOG_ERROR << "Create server fails, name: " << m_nameBuffer;
    return false;
}

bool SingleApplication::Client_Handle(KY::LOCALSOCKET::NamedPipe* client) {
    if (client == nullptr) {
        return true;
    }
    // One connection carries one message, and the sender closes after it. The
    // end of the stream ends the message: a read count cannot, since a stream
    // socket may hand over any part of what was written.
    std::string bytes;
    try {
        std::vector<char> buffer(kReadSize);
        for (;;) {
            if (!client->WaitForData(kIdleMs)) {
                if (bytes.empty()) {
                    throw KY::SystemException(u"SingleApplication::Client_Handle#Read timeout.",
                                              KY::ErrNum::Timeout);
                }
                break;
            }
            std::size_t count = 0;
            try {
                count = client->Read(buffer.data(), buffer.size());
            } catch (const KY::SystemException& e) {
                if (e.GetErrNum() == EPIPE && !bytes.empty()) {
                    break;
                }
                throw;
            }
            bytes.append(buffer.data(), count);
            if (bytes.size() > KY::LocalSocket::MaxMessageSize) {
                KYLOG_ERROR << "Client_Handle refused a message over "
                            << static_cast<unsigned long long>(KY::LocalSocket::MaxMessageSize)
                            << " bytes";
                return true;
            }
        }
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
        KYLOG_ERROR << "Client_Handle failed";
        return true;
    }

    const QString message = DecodeUtf16Le(bytes);
    // What the last of 40960-byte reads would have held.
    const qsizetype lastStart =
        message.isEmpty() ? 0 : ((message.size() - 1) / kReadChars) * kReadChars;
    KYLOG_TRACE << "[read_buffer]:"
                << KY::EscapeLogText(CommonUtils::ToAString(message.mid(lastStart)));

    KY::MutexLocker lock(&g_appLock);
    if (g_app != nullptr) {
        emit g_app->sendIpcMessage(message.trimmed());
    }
    return true;
}

int SingleApplication::loadBaseUIXml(QString& css) {
    return CKyUiResources::Load_Base_Xml(css);
}

void SingleApplication::emitCommandText() {
    emit sendIpcMessage(m_cmdText);
}
