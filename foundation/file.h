// Paths, files and byte streams under the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace KY {

enum ENUM_FILE_ACCESS {
    FILE_ACCESS_READ = 0,         // "rb"
    FILE_ACCESS_WRITE = 1,        // "wb"
    FILE_ACCESS_READ_WRITE = 2,   // "wb+"
    FILE_ACCESS_APPEND_READ = 3,  // "ab+"
    // Appending to a file that must not exist yet; fails with EEXIST otherwise.
    FILE_ACCESS_CREATE_APPEND = 4,
    // Appending to a file that must exist; fails with ENOENT otherwise.
    FILE_ACCESS_APPEND_EXISTING = 5,
};

class IStream : public Interface {
public:
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t size) = 0;
    virtual std::uint64_t GetSize() = 0;
    virtual std::uint64_t GetPosition() = 0;
    // Both clamp to the end: a target beyond the size lands at the end.
    virtual bool SeekRelative(std::int64_t offset) = 0;
    virtual bool SeekAbsolute(std::uint64_t offset) = 0;
};

// An absolute, normalised path. Relative paths resolve against the program's
// directory, whatever the current directory; "\\" and "/" both become "/".
class FilePath : public Object {
public:
    explicit FilePath(const AChar* path);
    explicit FilePath(const AString& path) : FilePath(path.c_str()) {}

    // Empty stays empty.
    static AString RelativeToAbsolutePath(const AChar* path);
    // The directory of the running program, with its final "/".
    static AString GetProgramDirectory();

    const AString& GetFullPath() const { return m_fullPath; }
    const AString& GetOriginalPath() const { return m_originalPath; }
    // After the last "/", or the whole path when there is none.
    AString GetFileName() const;
    // Up to and including the last "/".
    AString GetDirectory() const;
    // The path as the system calls take it (UTF-8).
    const std::string& GetNativePath() const { return m_nativePath; }

private:
    AString m_fullPath;
    AString m_originalPath;
    std::string m_nativePath;
};

class File : public Object {
public:
    explicit File(const FilePath& path) : m_path(path) {}

    void SetPath(const FilePath& path) { m_path = path; }
    const FilePath& GetPath() const { return m_path; }
    const AString& GetLineTerminator() const { return m_lineTerminator; }

    // True for an existing entry that is not a directory.
    bool Exists() const;
    // 0 when the file is missing. Looking never creates the file.
    std::uint64_t GetSize() const;
    void Delete();
    // Renames within the same directory; the object then names the new file.
    void Rename(const AString& newName);
    // Appends each line and the terminator; a file created here starts with the
    // encoding's byte-order mark when bom is set. Everything goes out in one
    // write, so lines from other writers never land inside it. False when an
    // encoder wrote fewer characters than given.
    bool WriteLines(const std::vector<AString>& lines, bool bom, int encoding);

private:
    FilePath m_path;
    AString m_lineTerminator = u"\r\n";
};

// Appends lines to one path through a descriptor kept open between writes, for
// a writer that appends many times a second (the log). A write that looks the
// path up first (the default) opens the path again when it names another file
// than the open one (rotated or removed by any process). Lines and the mark of
// a new file go out as File::WriteLines writes them, in one write each time.
class AppendFile : public Object, private NotCopyable {
public:
    explicit AppendFile(const FilePath& path) : m_path(path) {}
    ~AppendFile() override;

    // Closes the descriptor; the next write opens the new path.
    void SetPath(const FilePath& path);
    const FilePath& GetPath() const { return m_path; }
    // The next write opens the path again (after the caller renamed it).
    void Close() noexcept;
    bool WriteLines(const std::vector<AString>& lines, bool bom, int encoding, bool lookUp = true);

private:
    bool NamesOpenFile() const;

    FilePath m_path;
    AString m_lineTerminator = u"\r\n";
    int m_fd = -1;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};

class FileStream : public Object, public IStream {
public:
    FileStream(const FilePath& path, ENUM_FILE_ACCESS access);
    ~FileStream() override;

    std::size_t Read(void* buffer, std::size_t size) override;
    std::size_t Write(const void* buffer, std::size_t size) override;
    std::uint64_t GetSize() override;
    std::uint64_t GetPosition() override;
    bool SeekRelative(std::int64_t offset) override;
    bool SeekAbsolute(std::uint64_t offset) override;

    // Like getline: reads up to and including the next "\n" into *line (malloc'd,
    // released by the caller with free), growing it as needed; returns the bytes
    // read, 0 at the end of the file.
    virtual std::size_t ReadLine(char** line, std::size_t* capacity);
    virtual bool Flush();
    void Close() noexcept;
    bool IsOpen() const { return m_file != nullptr; }

private:
    FILE* m_file = nullptr;
};

// A stream over bytes in memory.
class MemoryStream : public Object, public IStream {
public:
    std::size_t Read(void* buffer, std::size_t size) override;
    std::size_t Write(const void* buffer, std::size_t size) override;
    std::uint64_t GetSize() override { return m_data.size(); }
    std::uint64_t GetPosition() override { return m_position; }
    bool SeekRelative(std::int64_t offset) override;
    bool SeekAbsolute(std::uint64_t offset) override;

    const std::string& GetData() const { return m_data; }
    void Clear() {
        m_data.clear();
        m_position = 0;
    }

private:
    std::string m_data;
    std::size_t m_position = 0;
};

}  // namespace KY
