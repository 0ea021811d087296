// kytray-notify: hands one notice to the tray client's notice endpoint, as a
// product service does, and prints the replies.
#include <json/json.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <ios>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/errnums.h"
#include "foundation/local_socket.h"
#include "foundation/string_util.h"
#include "gui_communication/comm_server.h"

namespace {

// These values match the exit-status list in kHelp.
enum ExitCode {
    ExitOk = 0,
    ExitUsage = 1,
    ExitNoEndpoint = 2,
    ExitNoAck = 3,
    ExitNotJson = 4,
};

// The acknowledgement wait also bounds the notice's write: 5000 ms gives a send timeout of 5
// seconds.
constexpr unsigned kAckTimeoutMs = 5000;
constexpr unsigned kConnectTimeoutMs = 5000;

const char* const kHelp =
    "Usage: kytray-notify [--endpoint NAME] [--replies SECONDS] [--raw] FILE|-\n"
    "\n"
    "Hands one notice to the tray client's notice endpoint, as a product service\n"
    "does, and prints the replies that the user's choices produce.\n"
    "\n"
    "  FILE               the notice: one JSON object, UTF-8; \"-\" reads standard input\n"
    "  --endpoint NAME    the endpoint's base name (default: KyTrayPop); the notice\n"
    "                     goes to NAME_read, replies come from NAME_write\n"
    "  --replies SECONDS  how long to wait for replies once the notice is\n"
    "                     acknowledged (default: 0); each reply is printed as one\n"
    "                     line on standard output\n"
    "  --raw              send the bytes as they are, without checking that they\n"
    "                     are a JSON object (for trying out malformed notices)\n"
    "  -h, --help         show this text\n"
    "\n"
    "The reply pipe is connected first, then the notice is sent in one write and\n"
    "the 12-byte acknowledgement \"ZEMKOCOMMMSG\" awaited for up to 5 seconds.\n"
    "The endpoint lives in $XDG_RUNTIME_DIR/kytray (else ${TMPDIR:-/tmp}/kytray-<uid>);\n"
    "run this in the environment of the user whose session shows the client. A\n"
    "service running as root sets XDG_RUNTIME_DIR to that user's runtime directory\n"
    "(for example /run/user/1000); the client accepts root as a notice sender.\n"
    "Notices larger than 4 MiB are refused by the endpoint.\n"
    "\n"
    "Exit status:\n"
    "  0  the notice was acknowledged\n"
    "  1  wrong usage, or the notice could not be read\n"
    "  2  no endpoint of that name is running, or it could not be reached\n"
    "  3  no acknowledgement within 5 seconds (or the endpoint closed the connection)\n"
    "  4  the text is not a JSON object; nothing was sent\n";

int Fail(int code, const std::string& message) {
    std::cerr << "kytray-notify: " << message << "\n";
    return code;
}

// "<message> (error <number>)", as the user reads a failed call.
std::string Describe(const KY::SystemException& e) {
    return KY::ToUtf8(e.GetMessage()) + " (error " + std::to_string(e.GetErrNum()) + ")";
}

// "-" reads all of standard input. On false, the caller reports errno as the reason.
bool ReadInput(const std::string& file, std::string& text) {
    // A file that opens but cannot be read (a directory, an I/O error) throws
    // from the stream buffer; errno still tells why.
    try {
        if (file == "-") {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            return !std::cin.bad();
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    } catch (const std::ios_base::failure&) {
        return false;
    }
}

bool IsJsonObject(const std::string& text, std::string& why) {
    // failIfExtra makes the parse fail on anything after the first value, so "{} {}" is refused.
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &why)) {
            return false;
        }
    } catch (const std::exception& e) {
        // The reader throws instead of answering, past its nesting limit for one.
        why = e.what();
        return false;
    }
    // A valid value that is not an object, such as "[1]" or "3", is refused as well.
    if (!root.isObject()) {
        why = "the JSON text is not an object";
        return false;
    }
    return true;
}

// Connects one of the endpoint's pipes; the exit code on failure, else ExitOk.
int ConnectPipe(KY::LocalSocket::Client& client, const std::string& name) {
    try {
        // A nonzero return from Connect is taken to mean the endpoint stayed busy for the whole
        // timeout.
        if (client.Connect(kConnectTimeoutMs) != 0) {
            return Fail(ExitNoEndpoint, "the endpoint \"" + name + "\" stayed busy for 5 seconds");
        }
        return ExitOk;
    } catch (const KY::SystemException& e) {
        // FileNotFound means no endpoint of that name exists, which is reported apart from other
        // connect errors.
        if (e.GetErrNum() == KY::ErrNum::FileNotFound) {
            return Fail(ExitNoEndpoint, "no notice endpoint \"" + name + "\" is running");
        }
        return Fail(ExitNoEndpoint,
                    "cannot reach the notice endpoint \"" + name + "\": " + Describe(e));
    }
}

// Prints each complete line of pending; keeps the unfinished rest.
void PrintLines(std::string& pending) {
    std::size_t start = 0;
    // Worked example: pending "a\r\nb" prints "a" and keeps "b" until more data arrives.
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = pending.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::cout << line << "\n";
    }
    pending.erase(0, start);
    std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
    std::string endpoint = "KyTrayPop";
    double replySeconds = 0;
    std::string file;
    bool raw = false;
    // Options may come in any order, with one positional argument. A lone "-" counts as the file,
    // because only longer arguments starting with '-' are options.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return ExitOk;
        }
        if (arg == "--raw") {
            raw = true;
            continue;
        }
        if (arg == "--endpoint" || arg == "--replies") {
            if (i + 1 >= argc) {
                return Fail(ExitUsage, arg + " needs a value (see --help)");
            }
            const std::string value = argv[++i];
            if (arg == "--endpoint") {
                endpoint = value;
                continue;
            }
            char* end = nullptr;
            replySeconds = std::strtod(value.c_str(), &end);
            // !(replySeconds >= 0) also rejects NaN. "1.5" is accepted, while "2s" is refused
            // because strtod stops at 's'. The ceiling is 86400 seconds.
            if (value.empty() || *end != '\0' || !(replySeconds >= 0) || replySeconds > 86400) {
                return Fail(ExitUsage,
                            "--replies wants a number of seconds, not \"" + value + "\"");
            }
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return Fail(ExitUsage, "unknown option " + arg + " (see --help)");
        }
        if (!file.empty()) {
            return Fail(ExitUsage, "one notice at a time (see --help)");
        }
        file = arg;
    }
    if (file.empty()) {
        return Fail(ExitUsage, "no notice given: FILE or - (see --help)");
    }

    std::string notice;
    if (!ReadInput(file, notice)) {
        return Fail(ExitUsage, "cannot read the notice from " +
                                   (file == "-" ? "standard input" : file) + ": " +
                                   std::strerror(errno));
    }
    std::string why;
    if (!raw && !IsJsonObject(notice, why)) {
        return Fail(ExitNotJson, "not sent, the notice is not a JSON object: " + why);
    }

    // Both clients are built before either connects. A name that cannot make an endpoint throws
    // KY::Error, which counts as wrong usage.
    const AString base = KY::FromUtf8(endpoint);
    std::unique_ptr<KY::LocalSocket::Client> replies;
    std::unique_ptr<KY::LocalSocket::Client> notices;
    try {
        replies = std::make_unique<KY::LocalSocket::Client>((base + u"_write").c_str());
        notices = std::make_unique<KY::LocalSocket::Client>((base + u"_read").c_str());
    } catch (const KY::Error&) {
        return Fail(ExitUsage, "\"" + endpoint + "\" cannot name an endpoint");
    }
    // Replies first, so that no reply to this notice can go to an older peer.
    if (int rc = ConnectPipe(*replies, endpoint + "_write"); rc != ExitOk) {
        return rc;
    }
    if (int rc = ConnectPipe(*notices, endpoint + "_read"); rc != ExitOk) {
        return rc;
    }

    KY::LOCALSOCKET::NamedPipe* pipe = notices->GetPipe();
    // A server that does not read must not hold the write forever either.
    timeval sendTimeout{kAckTimeoutMs / 1000, 0};
    // The return value of setsockopt is not checked. When it takes effect, a write the server
    // never reads fails after 5 seconds.
    setsockopt(pipe->GetHandle(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    try {
        // The whole notice goes in one Write. Any failure, including that send timeout, gives exit
        // 3.
        pipe->Write(notice.data(), notice.size());
    } catch (const KY::SystemException& e) {
        return Fail(ExitNoAck, "the endpoint did not take the notice: " + Describe(e));
    }

    std::string ack;
    const auto ackDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
    // Each read asks only for the bytes still missing, so reply data past the 12-byte
    // acknowledgement is never consumed. The deadline is shared by all the reads, so partial
    // arrivals such as 5 bytes and then 7 together get 5 seconds.
    while (ack.size() < CCommServer::AckLength) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              ackDeadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !pipe->WaitForData(static_cast<unsigned>(left))) {
            return Fail(ExitNoAck, "no acknowledgement within 5 seconds");
        }
        char buffer[CCommServer::AckLength];
        try {
            ack.append(buffer, pipe->Read(buffer, CCommServer::AckLength - ack.size()));
        } catch (const KY::SystemException&) {
            return Fail(ExitNoAck, "the endpoint closed the connection without acknowledging");
        }
    }
    if (ack != CCommServer::AckMarker) {
        return Fail(ExitNoAck, "the endpoint answered something other than the acknowledgement");
    }

    // Replies until the time is up, or until the endpoint goes.
    std::string pending;
    // With replySeconds 0, the deadline is already past and the loop ends at once. With 2.5, it
    // waits 2500 ms.
    const auto replyDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<long long>(replySeconds * 1000));
    KY::LOCALSOCKET::NamedPipe* replyPipe = replies->GetPipe();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              replyDeadline - std::chrono::steady_clock::now())
                              .count();
        // The loop ends at the deadline, on a wait with no data, or when a read fails because the
        // endpoint went away.
        if (left <= 0 || !replyPipe->WaitForData(static_cast<unsigned>(left))) {
            break;
        }
        char buffer[4096];
        try {
            pending.append(buffer, replyPipe->Read(buffer, sizeof(buffer)));
        } catch (const KY::SystemException&) {
            break;
        }
        PrintLines(pending);
    }
    // A reply left without a final newline is still printed, as one last line.
    if (!pending.empty()) {
        pending += '\n';
        PrintLines(pending);
    }
    // The result is ExitOk once the notice was acknowledged, however many replies came.
    return ExitOk;
}
