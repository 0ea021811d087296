// Exceptions, threads, mutex and semaphore.
#include <QtTest>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "foundation/errnums.h"
#include "foundation/errors.h"
#include "foundation/mutex.h"
#include "foundation/semaphore.h"
#include "foundation/string_util.h"
#include "foundation/thread.h"

// ThreadSanitizer loses track of a thread unwound by cancellation inside one of
// its interceptors (sleep, sem_wait) and then reports races on what that thread
// does under proper locks; the cancellation paths are checked in the other builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_CANCELLATION_UNDER_TSAN() QSKIP("cancellation unwinding is opaque to ThreadSanitizer")
#else
// Expands to nothing outside ThreadSanitizer builds, so the cancellation tests run there.
#define SKIP_CANCELLATION_UNDER_TSAN()
#endif

namespace {

// Converts the library's UTF-16 text to a QString; a null pointer gives a null QString instead of
// being passed to the conversion.
QString Q(const AChar* s) {
    return s == nullptr ? QString() : QString::fromStdU16String(s);
}

// Counts runs of CountRun across threads. Tests reset it to 0 first, so a final value of 1 shows
// the procedure ran exactly once.
std::atomic<int> g_runs{0};
unsigned CountRun(void*) {
    g_runs.fetch_add(1);
    return 0;
}

// Never returns by itself. The only way out is cancellation while inside usleep, which makes it
// the procedure for the Cancel tests.
unsigned SleepForever(void*) {
    for (;;) {
        usleep(1000);  // a cancellation point
    }
    return 0;
}

// Lets an exception leave the thread procedure, so the test can check that the thread still
// reaches Finished.
unsigned ThrowError(void*) {
    throw KY::Error(u"thrown from a thread");
}

// Sets the flag before throwing, so the test can tell that the procedure really ran.
unsigned ThrowSystem(void* arg) {
    static_cast<std::atomic<bool>*>(arg)->store(true);
    throw KY::SystemException(u"boom", 5);
}

// Shared by four threads; value is only changed while mutex is held.
struct Counter {
    KY::Mutex mutex;
    long value = 0;
};

// 20000 rounds per thread, so four threads must give 80000. A lost increment shows as a smaller
// total. The locker is rebuilt each round, so the lock is released between increments and the
// threads interleave.
unsigned AddUnderLock(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    for (int i = 0; i < 20000; ++i) {
        KY::MutexLocker lock(&c->mutex);
        ++c->value;
    }
    return 0;
}

// One instance is shared by all waiter threads. The pointed-to objects live on the test's stack,
// which outlives the threads because the test joins them.
struct WaitArgs {
    KY::Semaphore* semaphore;
    std::atomic<int>* woken;
};

unsigned WaitOnce(void* arg) {
    auto* a = static_cast<WaitArgs*>(arg);
    // Only a successful Wait is counted, so a wait that ended without a notify would leave the
    // total short of 6.
    if (a->semaphore->Wait()) {
        a->woken->fetch_add(1);
    }
    return 0;
}

// Global because a signal handler gets no context argument. It is set only while the signal test's
// handler is installed.
KY::Semaphore* g_signalSemaphore = nullptr;
// Calls nothing but Notify, the one operation the test expects to work inside a handler.
void NotifyFromHandler(int) {
    g_signalSemaphore->Notify();
}

}  // namespace

class TestSync : public QObject {
    Q_OBJECT

private slots:
    // Four checks follow: a null message throws Error with a fixed text; a copy keeps its own
    // message and number; DescribeException joins the message, ", ErrNum:" and the number; Error
    // keeps the very pointer it was given.
    void exceptionsCarryMessageAndNumber() {
        try {
            KY::Exception e(nullptr);
            QFAIL("a null message must throw");
        } catch (const KY::Error& e) {
            QCOMPARE(Q(e.GetMessage()),
                     QString("Exception::Exception(const AChar*)#Invalid Parameters."));
        }
        // A mutable array, so the source can be changed after the exception is built.
        AChar text[] = u"Op#reason.";
        // 4294967295 is the top of the unsigned 32-bit range; it must survive the copy unchanged.
        KY::SystemException original(text, 4294967295u);
        text[0] = u'X';  // the exception keeps its own copy
        KY::SystemException copy = original;
        QCOMPARE(Q(copy.GetMessage()), QString("Op#reason."));
        QCOMPARE(copy.GetErrNum(), 4294967295u);
        QCOMPARE(Q(KY::DescribeException(KY::SystemException(u"A#b.", 183)).c_str()),
                 QString("A#b., ErrNum:183"));
        static const AChar* literal = u"KY::X#y.";
        // Compares pointers, not text: GetMessage must return the literal's own address.
        QVERIFY(KY::Error(literal).GetMessage() == literal);
        try {
            // Caught as KY::Exception, which shows that ParsingException derives from it.
            throw KY::ParsingException(u"bad");
        } catch (const KY::Exception& e) {
            QCOMPARE(Q(e.GetMessage()), QString("bad"));
        }
    }

    // Start succeeds only once per object: it is refused while running and after finishing. Join
    // may be called any number of times.
    void threadStartsOnceAndJoins() {
        g_runs = 0;
        KY::Thread t;
        QCOMPARE(t.GetState(), KY::NotStarted);
        // Must return at once for a never-started thread; otherwise the test would hang here.
        t.Join();  // never started: returns at once
        QVERIFY(t.Start(CountRun, nullptr));
        // Refused whether or not the first run has already ended.
        QVERIFY(!t.Start(CountRun, nullptr));
        t.Join();
        QCOMPARE(t.GetState(), KY::Finished);
        QVERIFY(!t.Start(CountRun, nullptr));  // also after it has finished
        t.Join();
        t.Join();
        // 1, not 2 or 3: the refused Starts ran nothing.
        QCOMPARE(g_runs.load(), 1);
    }

    // A null procedure throws Error and leaves the state NotStarted. Cancel with no thread throws
    // SystemException.
    void threadRefusesBadUse() {
        KY::Thread t;
        try {
            t.Start(nullptr, nullptr);
            QFAIL("expected KY::Error");
        } catch (const KY::Error& e) {
            QCOMPARE(Q(e.GetMessage()),
                     QString("Thread::Start(THREAD_PROC_PTR, void*)#Parameter fails."));
        }
        QCOMPARE(t.GetState(), KY::NotStarted);
        try {
            t.Cancel();  // nothing to cancel
            QFAIL("expected KY::SystemException");
        } catch (const KY::SystemException& e) {
            QCOMPARE(Q(e.GetMessage()), QString("Thread::Cancel()#TerminateThread fails."));
        }
    }

    void threadCancelEndsABlockedThread() {
        SKIP_CANCELLATION_UNDER_TSAN();
        KY::Thread t;
        QVERIFY(t.Start(SleepForever, nullptr));
        // Polls until the thread is live, so Cancel targets a running thread and not the
        // never-started case, which throws.
        QTRY_COMPARE(t.GetState(), KY::Running);
        t.Cancel();
        t.Join();
        QCOMPARE(t.GetState(), KY::Finished);
        // Unlike the never-started case, this second Cancel must not throw.
        t.Cancel();  // cancelling a finished thread is harmless
    }

    void threadSurvivesExceptionsOfItsProcedure() {
        // An exception leaving the procedure is reported, not fatal to the process.
        KY::Thread a;
        // The exception from ThrowError must not reach the test; Join then sees Finished.
        QVERIFY(a.Start(ThrowError, nullptr));
        a.Join();
        QCOMPARE(a.GetState(), KY::Finished);
        std::atomic<bool> ran{false};
        KY::Thread b;
        QVERIFY(b.Start(ThrowSystem, &ran));
        b.Join();
        QVERIFY(ran.load());
        QCOMPARE(b.GetState(), KY::Finished);
    }

    void threadObjectMayGoBeforeItsThread() {
        // Destruction neither joins nor cancels; the thread must not touch the dead object.
        g_runs = 0;
        {
            // The procedure touches only the global g_runs and never t, so it may finish after t
            // is destroyed at the closing brace. No Join follows, hence the polling QTRY_COMPARE.
            KY::Thread t;
            QVERIFY(t.Start(CountRun, nullptr));
        }
        QTRY_COMPARE(g_runs.load(), 1);
    }

    void mutexSerialisesThreads() {
        Counter counter;
        KY::Thread threads[4];
        for (auto& t : threads) {
            QVERIFY(t.Start(AddUnderLock, &counter));
        }
        for (auto& t : threads) {
            t.Join();
        }
        QCOMPARE(counter.value, 80000L);
        // All threads are joined, so the mutex is free. A second TryLock on the same thread must
        // fail.
        QVERIFY(counter.mutex.TryLock());
        QVERIFY(!counter.mutex.TryLock());  // not recursive
        counter.mutex.Unlock();
        // MutexLocker refuses a null mutex with KY::Error.
        QVERIFY_THROWS_EXCEPTION(KY::Error, KY::MutexLocker(nullptr));
    }

    void semaphoreWaitAndNotify() {
        KY::Semaphore s;
        // The semaphore starts empty, so a zero wait fails at once and leaves no waiter counted.
        QVERIFY(!s.Wait(0));
        QCOMPARE(s.GetWaiterCount(), 0);
        QVERIFY(!s.Wait(30));  // times out
        QCOMPARE(s.GetWaiterCount(), 0);
        // Two notifies are both kept: two waits succeed and the third fails, like a counter.
        s.Notify();
        s.Notify();
        QVERIFY(s.Wait(0));
        QVERIFY(s.Wait());
        QVERIFY(!s.Wait(0));
        // NotifyAll releases only current waiters and stores nothing, so the next poll still
        // fails.
        s.NotifyAll();  // nobody waits: releases nothing
        QVERIFY(!s.Wait(0));
    }

    void semaphoreWaitWithTimeoutIsWokenByNotify() {
        KY::Semaphore s;
        std::atomic<bool> result{false};
        // 60000 is far beyond the test's run, so only Notify can end this wait with true.
        std::thread waiter([&] { result = s.Wait(60000); });
        // Notify is sent only once the thread is counted as waiting, so it reaches a blocked Wait.
        QTRY_COMPARE(s.GetWaiterCount(), 1);
        s.Notify();
        waiter.join();
        QVERIFY(result.load());
        QCOMPARE(s.GetWaiterCount(), 0);
    }

    void semaphoreNotifyAllWakesEveryWaiter() {
        KY::Semaphore s;
        std::atomic<int> woken{0};
        WaitArgs args{&s, &woken};
        KY::Thread threads[6];
        for (auto& t : threads) {
            QVERIFY(t.Start(WaitOnce, &args));
        }
        // All six must be inside Wait before NotifyAll. A latecomer would not be released
        // (NotifyAll stores nothing), and its Join would hang.
        QTRY_COMPARE(s.GetWaiterCount(), 6);
        s.NotifyAll();
        // Returned only once every waiter has left Wait.
        QCOMPARE(s.GetWaiterCount(), 0);
        for (auto& t : threads) {
            t.Join();
        }
        // Each of the six Waits returned true exactly once.
        QCOMPARE(woken.load(), 6);
    }

    void semaphoreNotifyIsSafeInASignalHandler() {
        // The waiting thread itself takes the signal: sem_wait is interrupted, the
        // handler posts, and Wait retries and returns true.
        KY::Semaphore s;
        // Set before the handler is installed and cleared only after the previous handler is back,
        // so the handler never dereferences null.
        g_signalSemaphore = &s;
        struct sigaction action {};
        struct sigaction previous {};
        action.sa_handler = NotifyFromHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait really sees EINTR
        QCOMPARE(sigaction(SIGUSR1, &action, &previous), 0);
        std::atomic<bool> result{false};
        std::thread waiter([&] { result = s.Wait(); });
        QTRY_COMPARE(s.GetWaiterCount(), 1);
        // The signal goes to the waiting thread itself, so it is that thread's sem_wait that gets
        // interrupted.
        pthread_kill(waiter.native_handle(), SIGUSR1);
        waiter.join();
        sigaction(SIGUSR1, &previous, nullptr);
        g_signalSemaphore = nullptr;
        QVERIFY(result.load());
        // The handler's single Notify was used up by the waiter, so nothing is left over.
        QVERIFY(!s.Wait(0));
    }

    void semaphoreWaitIsCancellable() {
        SKIP_CANCELLATION_UNDER_TSAN();
        // A cancelled waiter unwinds and leaves the waiter count as it was.
        static KY::Semaphore s;
        KY::Thread t;
        QVERIFY(t.Start(
            [](void*) -> unsigned {
                s.Wait();
                return 0;
            },
            nullptr));
        // Waits until the thread is counted, so the final check shows that cancellation undid the
        // count.
        QTRY_COMPARE(s.GetWaiterCount(), 1);
        t.Cancel();
        t.Join();
        QCOMPARE(s.GetWaiterCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
