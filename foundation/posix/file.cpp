/*
 * Provides the POSIX side of the file layer. FilePath turns backslashes into slashes and makes
 * relative paths absolute against the program's directory, cleaned lexically. File answers
 * stat-based questions and renames without replacing. AppendFile keeps a descriptor between writes
 * and reopens when the path no longer names it. FileStream wraps stdio, and MemoryStream is a
 * string-backed buffer. For a log line, EncodeLines fills a MemoryStream, and the bytes are then
 * appended to the existing file or, when it is missing, placed as a whole new file with the byte
 * order mark in front.
 */
#include "foundation/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/encoder.h"
#include "foundation/string_util.h"

namespace KY {

namespace {

// The running program's file.
bool ProgramPath(std::string& path, int& err) {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero; the returned count is used as the length instead.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        err = errno;
        return false;
    }
    path.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// rename(2) that fails with EEXIST instead of replacing the target.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    // Atomic: the rename fails with EEXIST if the target exists.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS means the kernel or file system lacks the flag; any other error is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: link then unlink also refuses an
    // existing target.
    if (link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        // link failed for another reason, such as a file system without hard links. This path
        // falls back to checking for the target, then a plain rename.
        errno = 0;
        if (access(to.c_str(), F_OK) == 0) {
            errno = EEXIST;
            return false;
        }
        return rename(from.c_str(), to.c_str()) == 0;
    }
    return unlink(from.c_str()) == 0;
}

// Lexical clean-up of an absolute path: no ".", no "..", no doubled "/". A final
// "/" is kept. Like the system call it stands for, it does not touch the disk.
AString Normalise(const AString& path) {
    // E.g. "/a/./b/../c//d/" gives "/a/c/d/", and "/.." gives "/". The loop runs to start == size,
    // so a trailing "/" yields one last empty part, which is skipped.
    std::vector<AString> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == AString::npos) {
            end = path.size();
        }
        AString part = path.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    AString out;
    for (const AString& part : parts) {
        out += u'/';
        out += part;
    }
    if (out.empty() || (path.size() > 1 && path.back() == u'/')) {
        out += u'/';
    }
    return out;
}

}  // namespace

// ---- FilePath ----

FilePath::FilePath(const AChar* path) {
    // An empty path stays empty, because RelativeToAbsolutePath returns it unchanged.
    if (path == nullptr) {
        throw Error(u"FilePath::FilePath(const AChar *) fails#Invalid Parameters.");
    }
    m_originalPath = path;
    AString unified = m_originalPath;
    for (AChar& c : unified) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    m_fullPath = RelativeToAbsolutePath(unified.c_str());
    m_nativePath = ToUtf8(m_fullPath);
}

// E.g. "/opt/ky/bin/app" gives "/opt/ky/bin/", with the final slash kept so a relative name can be
// appended directly.
AString FilePath::GetProgramDirectory() {
    std::string exe;
    int err = 0;
    if (!ProgramPath(exe, err)) {
        throw SystemException(
            u"FilePath::RelativeToAbsolutePath(const AChar *)::GetModuleFileName fails.",
            static_cast<std::uint32_t>(err));
    }
    AString dir = FromUtf8(exe);
    return dir.substr(0, dir.rfind(u'/') + 1);
}

AString FilePath::RelativeToAbsolutePath(const AChar* path) {
    if (path == nullptr) {
        throw Error(u"FilePath::RelativeToAbsolutePath(const AChar *) fails#Invalid Parameters.");
    }
    AString in(path);
    if (in.empty()) {
        return in;
    }
    for (AChar& c : in) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    // E.g. "./Log.out" with the program in "/opt/ky/" becomes "/opt/ky/./Log.out", then
    // "/opt/ky/Log.out" after Normalise.
    AString absolute = in.front() == u'/' ? in : GetProgramDirectory() + in;
    AString full = Normalise(absolute);
    // Measured in UTF-8 bytes, the form handed to the system.
    if (ToUtf8(full).size() >= PATH_MAX) {
        throw SystemException(
            u"FilePath::RelativeToAbsolutePath(const AChar *)::GetFullPathName fails.",
            ENAMETOOLONG);
    }
    return full;
}

// "/opt/ky/Log.out" gives "Log.out"; a path ending in "/" gives an empty name.
AString FilePath::GetFileName() const {
    std::size_t slash = m_fullPath.rfind(u'/');
    return slash == AString::npos ? m_fullPath : m_fullPath.substr(slash + 1);
}

AString FilePath::GetDirectory() const {
    std::size_t slash = m_fullPath.rfind(u'/');
    return slash == AString::npos ? AString() : m_fullPath.substr(0, slash + 1);
}

// ---- File ----

bool File::Exists() const {
    // stat follows symbolic links; a directory counts as not existing.
    struct stat st {};
    return stat(m_path.GetNativePath().c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A file that cannot be stat-ed reads as size 0, the same as an empty one.
std::uint64_t File::GetSize() const {
    struct stat st {};
    if (stat(m_path.GetNativePath().c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

void File::Delete() {
    if (unlink(m_path.GetNativePath().c_str()) != 0) {
        throw SystemException(u"File::Delete()#DeleteFile fails.",
                              static_cast<std::uint32_t>(errno));
    }
}

// On failure, m_path is left as it was and errno is reported.
void File::Rename(const AString& newName) {
    FilePath target(m_path.GetDirectory() + newName);
    // Never replaces an existing file, as the move it stands for.
    if (!RenameNoReplace(m_path.GetNativePath(), target.GetNativePath())) {
        throw SystemException(u"File::Rename(const AString &)#MoveFile fails.",
                              static_cast<std::uint32_t>(errno));
    }
    m_path = target;
}

namespace {

// Puts a new file at PATH holding BYTES, whole: written under a private name first,
// then moved into place unless PATH exists by then (false). Another process that
// appends at the same moment thus finds no file, or one that starts with its mark.
bool CreateWhole(const FilePath& path, const std::string& bytes) {
    // The temporary name carries the process and thread ids, and O_EXCL, so concurrent creators
    // never share one.
    const std::string target = path.GetNativePath();
    const std::string temp =
        target + ".new." + std::to_string(getpid()) + "." + std::to_string(gettid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Named after the file the caller asked for: a missing directory reads as such.
        throw SystemException(
            u"FileStream::FileStream(const FilePath, const ENUM_FILE_ACCESS)#_wfopen_s " +
                path.GetFullPath() + u" fails.",
            static_cast<std::uint32_t>(errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = errno;
            close(fd);
            unlink(temp.c_str());
            throw SystemException(u"FileStream::Write(void *, aint)#fwrite fails.",
                                  static_cast<std::uint32_t>(err));
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (RenameNoReplace(temp, target)) {
        return true;
    }
    const int err = errno;
    unlink(temp.c_str());
    // EEXIST means another writer put the file in place first; the caller then appends instead.
    if (err == EEXIST) {
        return false;
    }
    throw SystemException(u"File::Rename(const AString &)#MoveFile fails.",
                          static_cast<std::uint32_t>(err));
}

}  // namespace

namespace {

// The lines, each with the terminator, in the encoding. False when the encoder
// took fewer characters than given (what it took is kept).
bool EncodeLines(const std::vector<AString>& lines, const AString& terminator, int encoding,
                 MemoryStream& buffer) {
    // Stops at the first short write, so later lines are not encoded.
    std::unique_ptr<IEncoder> encoder = CreateEncoder(encoding, &buffer);
    AString text;
    for (const AString& line : lines) {
        text = line + terminator;
        if (encoder->Write(text.data(), text.size()) < text.size()) {
            return false;
        }
    }
    return true;
}

// Gives an empty string when bom is false.
std::string ByteOrderMark(bool bom, int encoding) {
    MemoryStream mark;
    if (bom) {
        const BomEncoder markWriter(encoding, &mark);  // writes the mark on construction
    }
    return mark.GetData();
}

[[noreturn]] void ThrowOpenFailure(const FilePath& path, int err) {
    throw SystemException(
        u"FileStream::FileStream(const FilePath, const ENUM_FILE_ACCESS)#_wfopen_s " +
            path.GetFullPath() + u" fails.",
        static_cast<std::uint32_t>(err));
}

}  // namespace

// Trace: the append fails with ENOENT, and CreateWhole places mark plus bytes. If another writer
// won that race, the loop comes back and appends without a mark. A second ENOENT, or any other
// error, is rethrown.
bool File::WriteLines(const std::vector<AString>& lines, bool bom, int encoding) {
    MemoryStream buffer;
    const bool complete = EncodeLines(lines, m_lineTerminator, encoding, buffer);
    const std::string& bytes = buffer.GetData();
    // Append to the file when it is there, else create it; looking first would
    // cost a call per line and race with other writers anyway.
    for (int attempt = 0;; ++attempt) {
        try {
            FileStream stream(m_path, FILE_ACCESS_APPEND_EXISTING);
            if (!bytes.empty()) {
                stream.Write(bytes.data(), bytes.size());
            }
            stream.Close();
            return complete;
        } catch (const SystemException& e) {
            if (e.GetErrNum() != ENOENT || attempt > 0) {
                throw;
            }
        }
        if (CreateWhole(m_path, ByteOrderMark(bom, encoding) + bytes)) {
            return complete;
        }
        // Another writer created it first: append, without a second mark.
    }
}

// ---- AppendFile ----

AppendFile::~AppendFile() {
    Close();
}

void AppendFile::SetPath(const FilePath& path) {
    Close();
    m_path = path;
}

void AppendFile::Close() noexcept {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

// False when nothing is open, or when the path has been renamed, removed or replaced since the
// descriptor was opened, as rotation does.
bool AppendFile::NamesOpenFile() const {
    struct stat st {};
    return m_fd >= 0 && stat(m_path.GetNativePath().c_str(), &st) == 0 &&
           static_cast<std::uint64_t>(st.st_dev) == m_device &&
           static_cast<std::uint64_t>(st.st_ino) == m_inode;
}

// The loop runs only without a descriptor, or when a lookup finds the path names another file. A
// first ENOENT creates the file whole with these very bytes and returns without opening it. If
// someone else created it first, the second pass opens theirs. A further ENOENT throws.
bool AppendFile::WriteLines(const std::vector<AString>& lines, bool bom, int encoding,
                            bool lookUp) {
    MemoryStream buffer;
    const bool complete = EncodeLines(lines, m_lineTerminator, encoding, buffer);
    const std::string& bytes = buffer.GetData();
    for (int attempt = 0; m_fd < 0 || (lookUp && !NamesOpenFile()); ++attempt) {
        Close();
        // No O_CREAT: a missing file must fail with ENOENT, so only CreateWhole ever creates it.
        const int fd = open(m_path.GetNativePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                const int err = errno;
                close(fd);
                ThrowOpenFailure(m_path, err);
            }
            m_fd = fd;
            m_device = static_cast<std::uint64_t>(st.st_dev);
            m_inode = static_cast<std::uint64_t>(st.st_ino);
            break;
        }
        if (errno != ENOENT || attempt > 0) {
            ThrowOpenFailure(m_path, errno);
        }
        // A new file is put in place whole, mark and first lines together; the
        // next write opens it.
        if (CreateWhole(m_path, ByteOrderMark(bom, encoding) + bytes)) {
            return complete;
        }
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // O_APPEND places every write at the current end, even with other writers. A short write
        // continues from where it stopped.
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A zero-byte write has no errno, so it reports EIO. Closing makes the next call
            // reopen.
            const int err = n < 0 ? errno : EIO;
            Close();
            throw SystemException(u"FileStream::Write(void *, aint)#fwrite fails.",
                                  static_cast<std::uint32_t>(err));
        }
        done += static_cast<std::size_t>(n);
    }
    return complete;
}

// ---- FileStream ----

FileStream::FileStream(const FilePath& path, ENUM_FILE_ACCESS access) {
    // "e": the descriptor is not handed to programs we start.
    static const char* const modes[] = {"rbe", "wbe", "wb+e", "ab+e", "abxe", "ab"};
    // access indexes modes, so only 0 to 5 are accepted.
    if (static_cast<int>(access) < 0 || static_cast<int>(access) > 5) {
        throw Error(
            u"FileStream::FileStream(const FilePath, const ENUM_FILE_ACCESS)#Invalid Parameters.");
    }
    if (access == FILE_ACCESS_APPEND_EXISTING) {
        // No O_CREAT, so a missing file fails with ENOENT, which File::WriteLines relies on.
        int fd = open(path.GetNativePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            m_file = fdopen(fd, modes[access]);
            if (m_file == nullptr) {
                int err = errno;
                close(fd);
                // errno is restored after close, so the exception reports fdopen's error.
                errno = err;
            }
        }
    } else {
        m_file = std::fopen(path.GetNativePath().c_str(), modes[access]);
    }
    if (m_file == nullptr) {
        throw SystemException(
            u"FileStream::FileStream(const FilePath, const ENUM_FILE_ACCESS)#_wfopen_s " +
                path.GetFullPath() + u" fails.",
            static_cast<std::uint32_t>(errno));
    }
    if (access == FILE_ACCESS_APPEND_READ || access == FILE_ACCESS_CREATE_APPEND ||
        access == FILE_ACCESS_APPEND_EXISTING) {
        // Unbuffered: each Write is one append, so concurrent writers (threads or
        // processes) never interleave inside it.
        std::setvbuf(m_file, nullptr, _IONBF, 0);
    }
}

FileStream::~FileStream() {
    Close();
}

void FileStream::Close() noexcept {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

std::size_t FileStream::Read(void* buffer, std::size_t size) {
    if (buffer == nullptr || m_file == nullptr) {
        throw Error(u"FileStream::Read(void *, std::size_t)#Invalid Parameters.");
    }
    // A short count at end of file is not an error; only ferror throws, with no error number kept.
    std::size_t n = std::fread(buffer, 1, size, m_file);
    if (std::ferror(m_file)) {
        std::clearerr(m_file);
        throw SystemException(u"FileStream::Read(void *, aint)#fread fails.",
                              static_cast<std::uint32_t>(-1));
    }
    return n;
}

std::size_t FileStream::Write(const void* buffer, std::size_t size) {
    if (buffer == nullptr || m_file == nullptr) {
        throw Error(u"FileStream::Write(void *, aint)#Invalid Parameters.");
    }
    std::size_t n = std::fwrite(buffer, 1, size, m_file);
    if (n < size) {
        std::clearerr(m_file);
        throw SystemException(u"FileStream::Write(void *, aint)#fwrite fails.",
                              static_cast<std::uint32_t>(-1));
    }
    return n;
}

// Seeks to the end and back. Any failure gives 0.
std::uint64_t FileStream::GetSize() {
    if (m_file == nullptr) {
        return 0;
    }
    off_t position = ftello(m_file);
    if (position < 0 || fseeko(m_file, 0, SEEK_END) != 0) {
        return 0;
    }
    off_t size = ftello(m_file);
    if (fseeko(m_file, position, SEEK_SET) != 0 || size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(size);
}

std::uint64_t FileStream::GetPosition() {
    if (m_file == nullptr) {
        return 0;
    }
    off_t position = ftello(m_file);
    return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

// An out-of-range target goes to the end instead of failing. E.g. size 100, position 90, offset
// +20 ends at 100; a target before 0 also ends at the end.
bool FileStream::SeekRelative(std::int64_t offset) {
    if (m_file == nullptr) {
        return false;
    }
    const auto size = static_cast<std::int64_t>(GetSize());
    const auto target = static_cast<std::int64_t>(GetPosition()) + offset;
    if (target >= 0 && target <= size) {
        return fseeko(m_file, static_cast<off_t>(offset), SEEK_CUR) == 0;
    }
    return fseeko(m_file, 0, SEEK_END) == 0;
}

bool FileStream::SeekAbsolute(std::uint64_t offset) {
    if (m_file == nullptr) {
        return false;
    }
    if (offset <= GetSize()) {
        return fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
    }
    return fseeko(m_file, 0, SEEK_END) == 0;
}

// Works like getline: the caller owns *line and frees it. It returns the length including any
// '\n', and returns 0 at end of file with nothing read.
std::size_t FileStream::ReadLine(char** line, std::size_t* capacity) {
    if (line == nullptr || capacity == nullptr || m_file == nullptr) {
        throw Error(u"FileStream::ReadLine(void*, std::size_t#Invalid Parameters.");
    }
    // A null buffer resets the capacity, so the first byte allocates.
    if (*line == nullptr) {
        *capacity = 0;
    }
    std::size_t length = 0;
    for (;;) {
        int c = std::fgetc(m_file);
        if (c == EOF) {
            if (std::ferror(m_file)) {
                int err = errno;
                std::clearerr(m_file);
                throw SystemException(u"FileStream::ReadLine(void*, std::size_t)#getline_ex fails.",
                                      static_cast<std::uint32_t>(err));
            }
            break;
        }
        // Room for this byte and the terminating zero: 128 to start with, then a
        // quarter more each time it is full.
        while (length + 2 > *capacity) {
            // Capacities run 128, 160, 200, 250 and so on.
            std::size_t grown = *capacity + *capacity / 4;
            if (grown < 128) {
                grown = 128;
            }
            char* bigger = static_cast<char*>(std::realloc(*line, grown));
            if (bigger == nullptr) {
                throw SystemException(u"FileStream::ReadLine(void*, std::size_t)#getline_ex fails.",
                                      ENOMEM);
            }
            *line = bigger;
            *capacity = grown;
        }
        (*line)[length++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    // When nothing was read into a null buffer, there is nothing to terminate.
    if (*line != nullptr) {
        (*line)[length] = '\0';
    }
    return length;
}

bool FileStream::Flush() {
    return m_file != nullptr && std::fflush(m_file) == 0;
}

// ---- MemoryStream ----

std::size_t MemoryStream::Read(void* buffer, std::size_t size) {
    if (buffer == nullptr) {
        throw Error(u"MemoryStream::Read(void *, std::size_t)#Invalid Parameters.");
    }
    // Reads from the current position; Seek never moves it past the end.
    std::size_t n = std::min(size, m_data.size() - m_position);
    std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return n;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t size) {
    if (buffer == nullptr) {
        throw Error(u"MemoryStream::Write(void *, std::size_t)#Invalid Parameters.");
    }
    const char* bytes = static_cast<const char*>(buffer);
    // The overlapping bytes are overwritten and the rest extends the data. E.g. "abcdef" at
    // position 4 written with "XYZ" gives "abcdXYZ", with the position at 7.
    std::size_t overlap = std::min(size, m_data.size() - m_position);
    m_data.replace(m_position, overlap, bytes, size);
    m_position += size;
    return size;
}

// Always succeeds; an out-of-range target moves to the end.
bool MemoryStream::SeekRelative(std::int64_t offset) {
    const auto target = static_cast<std::int64_t>(m_position) + offset;
    m_position = (target >= 0 && target <= static_cast<std::int64_t>(m_data.size()))
                     ? static_cast<std::size_t>(target)
                     : m_data.size();
    return true;
}

bool MemoryStream::SeekAbsolute(std::uint64_t offset) {
    m_position = offset <= m_data.size() ? static_cast<std::size_t>(offset) : m_data.size();
    return true;
}

}  // namespace KY
