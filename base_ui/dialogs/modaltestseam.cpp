/*
 * Keeps a program-wide first-in, first-out queue of test answers and an optional observer, both
 * created on first use. Boxes call Take and then Notify from exec().
 */
#include "base_ui/dialogs/modaltestseam.h"

#include <QQueue>

namespace {

QQueue<CModalTestSeam::Answer>& Queue() {
    static QQueue<CModalTestSeam::Answer> queue;
    return queue;
}

std::function<void(QDialog*)>& Observer() {
    static std::function<void(QDialog*)> observer;
    return observer;
}

}  // namespace

void CModalTestSeam::Push_Answer(int result) {
    Answer answer;
    answer.result = result;
    Queue().enqueue(answer);
}

void CModalTestSeam::Push_Password(const QString& password) {
    Answer answer;
    answer.typesPassword = true;
    answer.password = password;
    Queue().enqueue(answer);
}

int CModalTestSeam::Pending() {
    return Queue().size();
}

void CModalTestSeam::Clear() {
    Queue().clear();
    // Clear also drops the observer, so one test's observer cannot see the next test's boxes.
    Observer() = nullptr;
}

void CModalTestSeam::Set_Observer(std::function<void(QDialog*)> observer) {
    Observer() = std::move(observer);
}

bool CModalTestSeam::Take(Answer& out) {
    // When the queue is empty, out is left untouched and the caller runs its real modal loop.
    if (Queue().isEmpty()) {
        return false;
    }
    out = Queue().dequeue();
    return true;
}

void CModalTestSeam::Notify(QDialog* box) {
    if (Observer()) {
        Observer()(box);
    }
}
