// A named mark that one holder at a time may set, across processes.
#pragma once

#include <string>

#include "foundation/errors.h"

namespace KY {

// "Global\\NAME" is machine-wide (RuntimeDir::GetGlobalPath()), any other name is
// per session (RuntimeDir::GetPath()). Lock throws SystemException 183 while anyone
// else, in this process or another, holds the name. The mark goes with Unlock, the
// destructor, or the end of the holding process however it ends.
class GlobalMutex : public Object {
public:
    // Throws Error on a null name, or a name that could leave its directory.
    explicit GlobalMutex(const AChar* name);
    ~GlobalMutex() override;
    GlobalMutex(const GlobalMutex&) = delete;
    GlobalMutex& operator=(const GlobalMutex&) = delete;

    void Lock();
    void Unlock() noexcept;
    bool IsLocked() const { return m_handle >= 0; }
    const AString& GetName() const { return m_name; }

private:
    std::string LockFilePath() const;

    int m_handle = -1;
    AString m_name;
};

}  // namespace KY
