/*
 * Defines Exception's checked constructor and the text a caught SystemException is reported with.
 */
#include "foundation/errors.h"

#include "foundation/string_util.h"

namespace KY {

Exception::Exception(const AChar* message) {
    if (message == nullptr) {
        throw Error(u"Exception::Exception(const AChar*)#Invalid Parameters.");
    }
    m_message = message;
}

// For example, message "Open fails" with number 2 gives "Open fails, ErrNum:2".
AString DescribeException(const SystemException& e) {
    return AString(e.GetMessage()) + u", ErrNum:" + ToAString(e.GetErrNum());
}

}  // namespace KY
