// Text helpers of the KY library's tests: its UTF-16 strings to and from Qt, and the
// message of the KY::Error a call throws.
#pragma once

#include <QString>

#include "foundation/errors.h"

inline QString Q(const AChar* s) {
    return QString::fromStdU16String(s);
}

inline QString Q(const AString& s) {
    return QString::fromStdU16String(s);
}

inline AString A(const QString& s) {
    return s.toStdU16String();
}

template <typename F>
QString ErrorText(F&& f) {
    try {
        f();
    } catch (const KY::Error& e) {
        return Q(e.GetMessage());
    }
    return "<no KY::Error>";
}
