// A signal spy for signals emitted on other threads. QSignalSpy records in the
// emitting thread while the test reads it in its own, a data race; this one takes
// each emission through the event loop of the thread it lives in, so the test
// reads what that loop (QTRY_*, qWait) delivered. Used like QSignalSpy:
//   QueuedSpy spy(sender, &Sender::signal);  QTRY_COMPARE(spy.count(), 1);
#pragma once

#include <QList>
#include <QObject>
#include <QVariant>
#include <type_traits>

template <typename... Args>
class QueuedSpy : public QObject, public QList<QVariantList> {
public:
    template <typename Sender>
    QueuedSpy(const Sender* sender, void (Sender::*signal)(Args...)) {
        QObject::connect(
            sender, signal, this,
            [this](Args... args) {
                append(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
            },
            Qt::QueuedConnection);
    }
};
