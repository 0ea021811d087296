/*
 * Checks and composes server addresses for the switch dialog, and takes stored ones apart again.
 * Compose_Ipv4 and Compose_Ipv6 both check the address before the port, so an address error is
 * reported ahead of a port error, and they set composed only on success. Both read the port
 * through Port. Split does the reverse of composing, for filling the dialog's fields.
 */
#include "client/widgets/systemsetting/serveraddress.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include "base_ui/utils/commonutils.h"
#include "foundation/log.h"

namespace ServerAddress {

// Exactly four dot-separated parts, each from 0 to 255, with up to three digits and leading zeros
// allowed (so "010" or "001" pass).
const char* const IPV4_PATTERN =
    "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$";
const char* const IPV4_PART_PATTERN = "^2[0-4]\\d|25[0-5]|[01]?\\d\\d?$";
const char* const IPV6_INPUT_PATTERN = "[0-9a-fA-F:]{0,39}";
// The typing patterns let partial input through (empty, or "6"), so the final range check is left
// to Port.
const char* const PORT_INPUT_PATTERN =
    "^(6[0-4]\\d{0,3}|65[0-4]\\d{0,2}|655[0-2]\\d?|6553[0-5]|[0-5]?\\d{0,4})$";

namespace {

// The trimmed text is read as a decimal: " 8080 " gives 8080. Non-digits, "0" or "70000" give
// PORT_INVALID. port is written even when the result is invalid.
Result Port(const QString& text, int& port) {
    if (text.trimmed().isEmpty()) {
        return PORT_EMPTY;
    }
    bool ok = false;
    port = text.trimmed().toInt(&ok, 10);
    // 0 names no service; a port must be one a server can listen on.
    return ok && port >= 1 && port <= 65535 ? ADDRESS_OK : PORT_INVALID;
}

}  // namespace

Result Compose_Ipv4(const QString& address, const QString& port, QString& composed) {
    static const QRegularExpression whole(QString::fromLatin1(IPV4_PATTERN));
    if (!whole.match(address).hasMatch()) {
        return ADDRESS_INVALID;
    }
    int number = 0;
    const Result portResult = Port(port, number);
    if (portResult != ADDRESS_OK) {
        return portResult;
    }
    QStringList parts;
    for (const QString& part : address.split(QLatin1Char('.'))) {
        // Decimal always: "010" is ten, never an octal eight.
        parts << QString::number(part.toInt(nullptr, 10));
    }
    composed = parts.join(QLatin1Char('.')) + QLatin1Char(':') + QString::number(number);
    KYLOG_TRACE << "input ip :" << CommonUtils::ToAString(composed);
    return ADDRESS_OK;
}

Result Compose_Ipv6(const QString& address, const QString& port, QString& composed) {
    QString text = address.trimmed();
    // A bracketed form such as "[::1]" is stripped to its address before parsing.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        text = text.mid(1, text.size() - 2);
    }
    const QHostAddress host(text);
    // Requiring the IPv6 protocol refuses an IPv4 address typed into the IPv6 field.
    if (text.count(QLatin1Char(':')) < 2 || host.isNull() ||
        host.protocol() != QAbstractSocket::IPv6Protocol) {
        return ADDRESS_INVALID;
    }
    int number = 0;
    const Result portResult = Port(port, number);
    if (portResult != ADDRESS_OK) {
        return portResult;
    }
    // Composes from the text QHostAddress gives back rather than the typed text, then adds
    // brackets and the port, as in "[fe80::1]:443".
    composed = QLatin1Char('[') + host.toString() + QStringLiteral("]:") + QString::number(number);
    KYLOG_TRACE << "input ip :" << CommonUtils::ToAString(composed);
    return ADDRESS_OK;
}

int getIPAddrType(const QString& address) {
    KYLOG_TRACE << "input addr:" << CommonUtils::ToAString(address);
    const int colons = address.count(QLatin1Char(':'));
    if (address.contains(QLatin1Char('.')) && colons >= 1) {
        KYLOG_TRACE << "ipv4";
        return 2;
    }
    if (colons >= 3) {
        KYLOG_TRACE << "ipv6";
        return 1;
    }
    return 0;
}

// Splits at the last colon, because an IPv6 host has colons of its own. A colon at index 0, or
// none, fails. For example, "[fe80::1]:443" gives host "fe80::1", port "443" and ipv6 true. The
// port text itself is not checked.
bool Split(const QString& stored, QString& host, QString& port, bool& ipv6) {
    const int colon = stored.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    QString address = stored.left(colon);
    port = stored.mid(colon + 1);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']'))) {
        address = address.mid(1, address.size() - 2);
    }
    const QHostAddress parsed(address);
    if (parsed.isNull()) {
        return false;
    }
    ipv6 = parsed.protocol() == QAbstractSocket::IPv6Protocol;
    host = address;
    return true;
}

}  // namespace ServerAddress
