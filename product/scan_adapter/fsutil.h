// File-system helpers of the adapter.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kyscan {

// mkdir -p; the last component gets `mode`. False when it cannot exist as a folder.
bool MakeDirs(const std::string& path, mode_t mode);
// A private folder: created 0700 when missing; refused (false) when it is a symbolic
// link or not owned by us.
bool EnsurePrivateDir(const std::string& path);
bool ReadWholeFile(const std::string& path, std::string* content);
// Writes a temporary file beside `path`, flushes it and renames it into place.
bool WriteFileAtomic(const std::string& path, const std::string& content, mode_t mode);
// fsync of a folder, so that a rename or unlink in it survives a crash.
bool SyncDir(const std::string& path);
// Lexical normal form of an absolute path: no "//", ".", ".." or trailing "/".
// A relative path is taken against the current folder.
std::string NormalizePath(const std::string& path);
std::string ParentDir(const std::string& path);
std::string BaseName(const std::string& path);
// True when `path` is `dir` or lies below it.
bool IsWithin(const std::string& path, const std::string& dir);
// Reads and discards nothing: opens for scanning, without following a final symbolic
// link unless `follow`, without updating the access time when we may.
int OpenForScan(const std::string& path, bool follow);
int64_t NowSeconds();

}  // namespace kyscan
