// Installs updates through the system's package service (PackageKit over the system
// bus): the service resolves the package names to its own ids among the pending
// updates, then updates those, trusted sources only; the system's policy asks for an
// administrator where it must. Names travel as D-Bus data, never through a shell.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QSet>
#include <QStringList>

class CPackageKitInstaller : public QObject {
    Q_OBJECT

public:
    explicit CPackageKitInstaller(QObject* parent = nullptr);

    // Whether the package service answers (or can be started) on the system bus.
    static bool Available();

    // Starts; sigFinished follows (also for a start that fails at once).
    void Install(const QStringList& packages);

signals:
    void sigFinished(bool ok, const QString& message);

private slots:
    void onPackage(uint info, const QString& packageId, const QString& summary);
    void onErrorCode(uint code, const QString& details);
    void onFinished(uint exit, uint runtime);

private:
    bool Begin(const QString& method, const QList<QVariant>& arguments);
    void Fail(const QString& message);

    enum Step { Idle, Listing, Updating };
    Step m_step = Idle;
    QSet<QString> m_wanted;
    QStringList m_ids;
    QString m_error;
    QDBusObjectPath m_transaction;
};
