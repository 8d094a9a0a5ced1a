#pragma once
// Whole-file reads and crash-safe whole-file replacement for the settings stores.
//
// ReadWholeFile opens without blocking and reads only a regular file: a FIFO, a device or a
// folder in the file's place is refused (EINVAL, EISDIR) instead of holding the caller up or
// feeding it without end, and a file longer than the limit is refused (EFBIG) after reading
// at most one byte more than the limit.
//
// ReplaceFileContents writes the new content to a temporary file in the same folder, flushes
// it to disk and renames it over the target, so a crash leaves either the old file or the new
// one, never a part. A symbolic link is followed, a dangling one too: the file it names is
// replaced or created and the link stays. An existing file keeps its permission bits, and its
// owner and group where the caller may give them (a save made as root leaves a user's file the
// user's); a new one gets 0644. Only a regular file is replaced. Both functions report the
// system's error number instead of throwing; they are safe to call from any thread.
//
// A file that is a convenience of ours rather than the operator's (a history) is read and
// written with Links::kRefuse: a symbolic link in its place is neither read nor written through
// (ELOOP), so the file it names, whoever planted it, is never replaced.
//
// FolderLock serialises whole read-modify-replace updates of the files in one folder between
// programs and threads (flock on the folder the file's links lead to, where the rename lands),
// so that two saves at once cannot lose one another's keys; it waits a bounded time and is only
// advice: a writer that could not take it in time still replaces its file whole.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::port {

enum class Links { kFollow, kRefuse };

// The file's bytes; nothing (and errno in *error) when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, int* error = nullptr,
                                         std::uintmax_t largest = std::numeric_limits<std::uintmax_t>::max(),
                                         Links links = Links::kFollow);

// 0 on success, else the errno of the step that failed (the target is then untouched).
int ReplaceFileContents(const std::filesystem::path& path, std::string_view content,
                        Links links = Links::kFollow);

// An exclusive lock on the folder a write of `path` lands in, held while the object lives.
class FolderLock {
 public:
  // Waits at most `longest` for another holder to let go; Held() then tells whether it was taken
  // (not when the time ran out, nor where the folder cannot be locked, as on some network file
  // systems: the caller goes on without it).
  FolderLock(const std::filesystem::path& path, std::chrono::milliseconds longest);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Where a write of `path` lands: the file its chain of symbolic links names, dangling or not.
// The path itself when it is no link; nothing (errno in *error) for a loop or an unreadable link.
std::optional<std::filesystem::path> LinkTarget(const std::filesystem::path& path, int* error = nullptr);

}  // namespace velmora::port
