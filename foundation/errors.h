// Base classes and the exceptions of the KY library.
#pragma once

#include <cstdint>
#include <string>

using AChar = char16_t;
using AString = std::u16string;

namespace KY {

class Object {
public:
    virtual ~Object() = default;
};

class NotCopyable {
public:
    NotCopyable(const NotCopyable&) = delete;
    NotCopyable& operator=(const NotCopyable&) = delete;

protected:
    NotCopyable() = default;
    ~NotCopyable() = default;
};

// Root of the abstract interfaces (IStream, IEncoder).
class Interface : public NotCopyable {
public:
    virtual ~Interface() = default;
};

// A wrong argument. Holds the pointer it was given: callers pass literals.
class Error : public Object {
public:
    explicit Error(const AChar* message) noexcept : m_message(message) {}
    const AChar* GetMessage() const noexcept { return m_message; }

private:
    const AChar* m_message;
};

class Exception : public Object {
public:
    // Throws Error on a null message.
    explicit Exception(const AChar* message);
    explicit Exception(AString message) : m_message(std::move(message)) {}
    const AChar* GetMessage() const noexcept { return m_message.c_str(); }

private:
    AString m_message;
};

// A failed system or library call: the message and the number read right after it.
class SystemException : public Exception {
public:
    SystemException(const AChar* message, std::uint32_t errNum)
        : Exception(message), m_errNum(errNum) {}
    SystemException(AString message, std::uint32_t errNum)
        : Exception(std::move(message)), m_errNum(errNum) {}
    std::uint32_t GetErrNum() const noexcept { return m_errNum; }

private:
    std::uint32_t m_errNum;
};

class ParsingException : public Exception {
public:
    explicit ParsingException(const AChar* message) : Exception(message) {}
    explicit ParsingException(AString message) : Exception(std::move(message)) {}
};

// "<message>, ErrNum:<number>", the program's way of reporting a caught SystemException.
AString DescribeException(const SystemException& e);

}  // namespace KY
