/*
 * Installs updates in two PackageKit transactions that run one after the other. Install clears the
 * state and starts a GetUpdates transaction (Listing); each Package signal whose name was asked
 * for adds the service's id to m_ids. When that transaction finishes, an UpdatePackages
 * transaction (Updating) starts with those ids. Its Finished signal ends the run. Each
 * transaction's signals are connected by path in Begin and disconnected in onFinished, so
 * m_transaction always names the transaction in progress. Any failure, immediate or reported, ends
 * in Fail, which emits sigFinished(false) with the stored error text.
 */
#include "programs/dazovivov/packagekit_installer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "foundation/log.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");
constexpr quint64 kFilterNone = 1ULL << 1;       // PK_FILTER_ENUM_NONE
constexpr quint64 kFlagOnlyTrusted = 1ULL << 1;  // PK_TRANSACTION_FLAG_ENUM_ONLY_TRUSTED
constexpr uint kExitSuccess = 1;                 // PK_EXIT_ENUM_SUCCESS

}  // namespace

CPackageKitInstaller::CPackageKitInstaller(QObject* parent) : QObject(parent) {}

// True when the service is running now, or when the bus could start it on demand.
bool CPackageKitInstaller::Available() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    if (bus.interface()->isServiceRegistered(kService)) {
        return true;
    }
    // A service that is not running can still be activated by the bus, so its name is looked up
    // among the activatable ones.
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

void CPackageKitInstaller::Install(const QStringList& packages) {
    // The set holds each name once; only the first field of the service's package ids is matched
    // against it.
    m_wanted = QSet<QString>(packages.begin(), packages.end());
    m_ids.clear();
    m_error.clear();
    m_step = Listing;
    // The service's own ids of the pending updates; ours are only names.
    if (!Begin(QStringLiteral("GetUpdates"), {QVariant::fromValue(kFilterNone)})) {
        Fail(m_error);
    }
}

// Creates a transaction and calls `method` on it; false with m_error set when either blocking call
// fails. Each call waits at most 30000 ms.
bool CPackageKitInstaller::Begin(const QString& method, const QList<QVariant>& arguments) {
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusMessage create = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                         QStringLiteral("CreateTransaction"));
    const QDBusReply<QDBusObjectPath> path = bus.call(create, QDBus::Block, 30000);
    if (!path.isValid()) {
        m_error = path.error().message();
        return false;
    }
    m_transaction = path.value();
    const QString p = m_transaction.path();
    // The signals are connected before the method is called, so none of the transaction's Package
    // or Finished signals arrive unheard.
    bus.connect(kService, p, kTransaction, QStringLiteral("Package"), this,
                SLOT(onPackage(uint, QString, QString)));
    bus.connect(kService, p, kTransaction, QStringLiteral("ErrorCode"), this,
                SLOT(onErrorCode(uint, QString)));
    bus.connect(kService, p, kTransaction, QStringLiteral("Finished"), this,
                SLOT(onFinished(uint, uint)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, p, kTransaction, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_error = reply.errorMessage();
        return false;
    }
    return true;
}

// The id's first `;` field is the name: "libfoo;1.2-3;amd64;data" gives "libfoo". Package signals
// during Updating are ignored.
void CPackageKitInstaller::onPackage(uint, const QString& packageId, const QString&) {
    // "name;version;arch;data"
    if (m_step == Listing && m_wanted.contains(packageId.section(QLatin1Char(';'), 0, 0))) {
        m_ids << packageId;
    }
}

// Only kept here; the Finished signal that follows reports it.
void CPackageKitInstaller::onErrorCode(uint code, const QString& details) {
    KYLOG_ERROR << "package service error " << code << ": " << details.toStdString().c_str();
    m_error = details;
}

// Disconnecting this transaction's path first means the UpdatePackages transaction that Begin may
// start next is the only one heard.
void CPackageKitInstaller::onFinished(uint exit, uint) {
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString p = m_transaction.path();
    bus.disconnect(kService, p, kTransaction, QStringLiteral("Package"), this,
                   SLOT(onPackage(uint, QString, QString)));
    bus.disconnect(kService, p, kTransaction, QStringLiteral("ErrorCode"), this,
                   SLOT(onErrorCode(uint, QString)));
    bus.disconnect(kService, p, kTransaction, QStringLiteral("Finished"), this,
                   SLOT(onFinished(uint, uint)));
    if (exit != kExitSuccess) {
        // Without error details the message is the exit value, e.g. "exit 3".
        Fail(m_error.isEmpty() ? QStringLiteral("exit %1").arg(exit) : m_error);
        return;
    }
    if (m_step == Listing) {
        // No asked-for name is among the pending updates, so the run ends as a success without a
        // second transaction.
        if (m_ids.isEmpty()) {
            m_step = Idle;
            emit sigFinished(true, QString());  // nothing left to update
            return;
        }
        m_step = Updating;
        if (!Begin(QStringLiteral("UpdatePackages"),
                   {QVariant::fromValue(kFlagOnlyTrusted), QVariant::fromValue(m_ids)})) {
            Fail(m_error);
        }
        return;
    }
    m_step = Idle;
    emit sigFinished(true, QString());
}

// Back to Idle so the step checks in the slots ignore nothing stale.
void CPackageKitInstaller::Fail(const QString& message) {
    m_step = Idle;
    emit sigFinished(false, message);
}
