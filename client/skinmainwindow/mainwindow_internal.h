// State the main window's source files share: the instance pointer (reached from
// worker threads under its lock), the seams, and the signal machinery.
#pragma once

#include <QString>

#include <functional>
#include <mutex>

#include "client/skinmainwindow/mainpages.h"

class SkinMainWindow;

namespace KY {
class Semaphore;
}

namespace MainWindowInternal {

// Held while a worker emits on the window and while the window goes away.
std::mutex& InstanceLock();
SkinMainWindow*& InstancePointer();

const std::function<void(const QString&)>& NoticeHandler();

// The signal handler posts this semaphore; null while no window listens.
void Attach_Signal_Semaphore(KY::Semaphore* semaphore);
// The first accepted termination signal, 0 while none.
int Accepted_Signal();

}  // namespace MainWindowInternal
