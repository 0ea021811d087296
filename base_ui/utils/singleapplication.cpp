/*
 * Keeps one running instance per mark and lets later starts in the same user session hand their
 * command line to it. StartDecision runs first: it sets the current directory, starts the log,
 * builds the command text and then decides whether to become the instance, forward to the running
 * one, or neither. An init mutex is held from that decision until the instance's server listens.
 * SingleApplication::init takes over the decision's state; for an instance, it keeps the mark for
 * the life of the process, loads the font and starts a local socket server. Worker threads call
 * Client_Handle, which reads one message per connection and emits it through g_app under
 * g_appLock.
 */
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
#include "foundation/file.h"
#include "foundation/global_mutex.h"
#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/process_info.h"

namespace {

// Guards g_app between the server's workers and the destructor.
KY::Mutex g_appLock;
// Set by the constructor and cleared by the destructor; Client_Handle is static and reaches the
// application only through this pointer.
SingleApplication* g_app = nullptr;

constexpr std::size_t kNameBufferSize = 4096;
// Bytes per read, and also the chunk size that picks the logged tail of a message.
constexpr std::size_t kReadSize = 40960;
// kReadSize in AChar units.
constexpr qsizetype kReadChars = static_cast<qsizetype>(kReadSize / sizeof(AChar));
// A sender that neither writes nor closes for this long has said all it will.
constexpr unsigned int kIdleMs = 5000;
constexpr int kServerWorkers = 2;
constexpr unsigned int kServerWaitMs = 5000;
// Relative to the current directory, which StartDecision sets to the program directory first.
const char* const kFontFile = "./font/msyh.ttf";

// Bytes on the wire are UTF-16LE; the text ends at the first NUL, as a
// zero-terminated string would.
QString DecodeUtf16Le(const std::string& bytes) {
    AString text;
    text.reserve(bytes.size() / 2);
    // Pairs little-endian bytes into one unit each: bytes 0x48 0x00 give 'H'. An odd trailing byte
    // is dropped.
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

StartDecision::StartDecision(const AChar* appName) {
    const AString name = appName != nullptr ? AString(appName) : AString();
    const QString programDir = Program_Dir();
    // From here on, relative paths such as the log folder and the font file resolve against the
    // program directory.
    QDir::setCurrent(programDir);
    // The log starts before any lock is taken, so every lock step below is traced.
    Init_Log(CommonUtils::FromAString(name), programDir + QStringLiteral("/UiCommonSetting.ini"));
    m_cmdText = Read_Command_Text();
    m_nameBuffer = name.substr(0, kNameBufferSize);
    m_serverName = CommonUtils::FromAString(m_nameBuffer);

    try {
        // Held until the instance listens: another start of ours waits its turn by failing.
        m_initGuard = std::make_unique<KY::GlobalMutex>((name + u"_Init_Mutex").c_str());
        m_initGuard->Lock();

        ShowInfo info;
        info.programName = m_serverName;
        checkShowInfo(info);
        KYLOG_TRACE << "Check show info result:" << info.opt;
        m_showOpt = info.opt;
        // A start with no arguments asks the running instance to show itself.
        if (m_showOpt == SingleApplication::OPT_FORWARD) {
            // A failed forward is logged where it failed; this start ends either way.
            (void)CommonUtils::sendMessage(m_cmdText.isEmpty() ? QStringLiteral("Show") : m_cmdText,
                                           m_serverName);
        }
        // Only a start that becomes the instance keeps the init guard; init releases it once the
        // server listens.
        if (m_showOpt != SingleApplication::OPT_INSTANCE) {
            m_initGuard.reset();
        }
        return;
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
        KYLOG_ERROR << "Init Lock failed.";
    } catch (const KY::Error& e) {
        KYLOG_ERROR << e;
        KYLOG_ERROR << "Init Lock failed.";
    }
    // Any exception ends here with option 0 and neither lock held.
    m_showOpt = 0;
    m_initGuard.reset();
    m_globalMutex.reset();
}

StartDecision::~StartDecision() = default;

QString StartDecision::Program_Dir() {
    try {
        const AString dir = KY::FilePath::GetProgramDirectory();
        // Drops the last character, taken as the trailing separator: "/opt/app/" gives "/opt/app".
        // A one-character directory is kept as it is.
        return CommonUtils::FromAString(dir.substr(0, dir.size() > 1 ? dir.size() - 1 : 1));
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
    }
    return QDir::currentPath();
}

void StartDecision::Init_Log(const QString& name, const QString& settingsFile) {
    // Redirected first, so anything the log set-up prints to the streams lands in the files.
    CommonUtils::RedirectStdStreams(name);
    // Log base is folder plus name: "./log/" and "app" give "./log/app".
    const AString base = CommonUtils::ToAString(CommonUtils::LogFolder(name) + name);
    CommonUtils::InitLogConfig(base, settingsFile);
    KYLOG_TRACE << "************************ START ZUL UI *****************************";
}

QString StartDecision::Read_Command_Text() {
    std::vector<AString> argv;
    try {
        KY::ProcessInfo::GetCommandArgv(argv);
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
    }
    QString text;
    // argv[0] is skipped, and so are empty arguments. {"prog", "a", "b"} gives "a /.../ b". The
    // separator test looks at argv's size, so an empty last argument leaves a trailing separator.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].empty()) {
            continue;
        }
        KYLOG_TRACE << "This cmd i:" << static_cast<unsigned long long>(i)
                    << ";content:" << argv[i];
        text += CommonUtils::FromAString(argv[i]);
        if (i + 1 < argv.size()) {
            text += SingleApplication::CMD_SEPARATOR;
        }
    }
    return text;
}

void StartDecision::checkShowInfo(ShowInfo& info) {
    const AString mark = CommonUtils::ToAString(m_serverName) + u"_Global_Mutex";
    m_globalMutex = std::make_unique<KY::GlobalMutex>((u"Global\\" + mark).c_str());
    try {
        // Held for the life of the process: the mark that an instance runs.
        m_globalMutex->Lock();
        info.opt = SingleApplication::OPT_INSTANCE;
        return;
    } catch (const KY::SystemException& e) {
        KYLOG_EXCEPTION(e);
        KYLOG_ERROR << "Global lock failed.";
        // AlreadyExists means someone holds the mark. Any other error switches to the per-user
        // mark, and if that one is taken as well, the holder check below decides.
        if (e.GetErrNum() != KY::ErrNum::AlreadyExists) {
            // The machine-wide mark cannot be set where it must live (its folder
            // or file is refused, or another user took it): this user's own mark
            // stands in, so that nobody else can keep the client from starting.
            KYLOG_FATAL << "Machine-wide instance lock refused: " << e.GetMessage()
                        << ", ErrNum:" << e.GetErrNum()
                        << ". Starting as the only instance of this user.";
            m_globalMutex = std::make_unique<KY::GlobalMutex>(mark.c_str());
            if (LockMark()) {
                info.opt = SingleApplication::OPT_INSTANCE;
                return;
            }
        }
    }
    // Reached when the mark is held by someone else: forward only to a holder in this session with
    // this uid.
    if (CommonUtils::SessionIdSame(*m_globalMutex)) {
        info.opt = SingleApplication::OPT_FORWARD;
        return;
    }
    // The holder may have ended between our attempt and the look at it.
    info.opt = LockMark() ? SingleApplication::OPT_INSTANCE : SingleApplication::OPT_OTHER_SESSION;
}

bool StartDecision::LockMark() {
    try {
        m_globalMutex->Lock();
        return true;
    } catch (const KY::SystemException& e) {
        // AlreadyExists is the expected busy case and is not logged.
        if (e.GetErrNum() != KY::ErrNum::AlreadyExists) {
            KYLOG_EXCEPTION(e);
        }
    }
    return false;
}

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
    // The mark is released last, after the server and g_app are gone.
    m_globalMutex.reset();
}

bool SingleApplication::init(const AChar* appName) {
    StartDecision decision(appName);
    return init(decision);
}

bool SingleApplication::init(StartDecision& decision) {
    m_cmdText = decision.m_cmdText;
    m_serverName = decision.m_serverName;
    m_nameBuffer = decision.m_nameBuffer;
    m_showOpt = decision.m_showOpt;
    // A forwarding or refused start keeps no locks, since the decision already dropped its guard.
    if (m_showOpt != OPT_INSTANCE) {
        return false;
    }
    // The mark moves into the application and lives until its destructor.
    m_globalMutex = std::move(decision.m_globalMutex);
    loadFont();
    newLocalServer();
    // Released only after the server listens, so a later start that gets the guard finds a server
    // ready for its forward.
    decision.m_initGuard.reset();
    return true;
}

// Fills only the command and name fields; it takes no lock and starts no server.
void SingleApplication::initData(const AChar* appName) {
    m_cmdText = StartDecision::Read_Command_Text();
    m_nameBuffer = AString(appName != nullptr ? appName : u"").substr(0, kNameBufferSize);
    m_serverName = CommonUtils::FromAString(m_nameBuffer);
}

void SingleApplication::loadFont() {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
    // Taken at once, so the log shows the value left by the font load and not by later calls.
    const int err = errno;
    const QStringList families =
        id != -1 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    // A failed load and a font with no families both leave the default application font in place.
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

bool SingleApplication::newLocalServer() {
    // A second call keeps the existing server.
    if (m_localServer != nullptr) {
        return true;
    }
    try {
        auto server =
            std::make_unique<KY::LocalSocket::Server>(m_nameBuffer.c_str(), kServerWorkers);
        server->SetWaitTimeout(kServerWaitMs);
        server->Listen(&SingleApplication::Client_Handle);
        // Ownership moves to the raw pointer the destructor deletes, and only after Listen
        // succeeded.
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
            // A wait that times out ends the message if something was read; an idle connection
            // with nothing read is an error.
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
                // EPIPE after some data is the sender's close and ends the message; before any
                // data it is an error.
                if (e.GetErrNum() == EPIPE && !bytes.empty()) {
                    break;
                }
                throw;
            }
            bytes.append(buffer.data(), count);
            // Checked after each read, so up to one read of kReadSize bytes can pass the limit
            // before the message is dropped.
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

    // The lock keeps the destructor from clearing g_app while the signal is emitted.
    KY::MutexLocker lock(&g_appLock);
    if (g_app != nullptr) {
        // Emitted from this worker thread, with whitespace trimmed from both ends.
        emit g_app->sendIpcMessage(message.trimmed());
    }
    return true;
}

int SingleApplication::loadBaseUIXml(QString& css) {
    return CKyUiResources::Load_Base_Xml(css);
}

void SingleApplication::emitCommandText() {
    // Hands the instance's own command line to the same receivers as forwarded messages.
    emit sendIpcMessage(m_cmdText);
}
