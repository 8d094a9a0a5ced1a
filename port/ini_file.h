#pragma once
// INI settings files with the semantics of a profile file.
//
// Every call reads or rewrites the file at once; nothing is cached between calls, so two
// objects (or two programs) on one file see each other's writes. Section and key names compare
// without regard to ASCII letter case; everything in the file that a write does not touch
// (other sections and keys, comments, blank lines, their order, CRLF or LF line ends, bytes of
// any code page) is kept as it was. Lines end at LF; a CR before it belongs to the line end,
// so files written on Windows read the same. Keys and values are trimmed of blanks and tabs,
// and one pair of matching quotes around a value is removed. Key names are plain text: "RTS/CTS"
// and "Parity.Check" are keys like any other.
//
// Reads never fail: an absent or unreadable file reads as empty, so every key gives its
// default. Only a regular file of at most kLargestIniFile bytes is read, opened without
// blocking: a FIFO or a device in its place, or a file of megabytes, reads as empty too and is
// never written over; ReadError tells why. A write that cannot be done throws IniFileError ("Unable to write to <file>") and
// leaves the file as it was: the new content goes to a temporary file in the same folder, which
// then replaces the old one in one rename. Texts that would change the file's structure (a line
// break anywhere, '=' or a leading '[' or ';' in a key, ']' in a section name, empty names)
// are refused the same way rather than written.
//
// A batch makes many reads and writes one update: BeginBatch takes the folder's lock (a bounded
// wait, atomic_file.h) and reads the file once; until CommitBatch every read and write works on
// that copy, and CommitBatch replaces the file once with the result. So a save of many keys is
// one replacement, and of two programs saving at once the later save sees the earlier one's keys
// instead of writing over them with what it read before. A write refused inside a batch throws
// as above and leaves the batch going with the writes before it.
//
// An IniFile object holds the path, and during a batch that batch; it may be used from one thread
// at a time. Concurrent writers outside batches each keep the file whole, but the last rename wins.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::port {

class IniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A hundred times any settings file the console writes: a larger file was not written as one.
// Every key read scans the file, so the bound also bounds the time a load takes.
inline constexpr std::uintmax_t kLargestIniFile = 64 * 1024;
// How long a batch waits for another program's batch on the file: many times a save, short
// enough for a window that waits.
inline constexpr std::chrono::milliseconds kIniBatchLockWait{2000};

class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);
  ~IniFile();

  const std::filesystem::path& Path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The default also when the text is not a whole number; "0x" introduces hexadecimal.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // 0 when the file reads (or is absent, its folder included), else why it reads as empty: the system's error
  // number, EFBIG beyond kLargestIniFile, EINVAL for what is no regular file, EISDIR.
  int ReadError() const;

  // Create the file, the section and the key as needed.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  // Starts a batch; a batch already going goes on. Never fails: a file that cannot be read
  // reads as empty in the batch and refuses its writes, as without one.
  void BeginBatch();
  // Replaces the file with the batch's content when a write changed it, and ends the batch, also
  // when the replacement fails (IniFileError, the file then as it was).
  void CommitBatch();
  // Ends a batch without writing; nothing when none is going.
  void AbandonBatch();
  bool InBatch() const { return batch_ != nullptr; }

 private:
  struct Batch;
  std::optional<std::string> Content(int* error = nullptr) const;

  std::filesystem::path path_;
  std::unique_ptr<Batch> batch_;
};

// A batch for one scope: begun at construction, abandoned at the end of the scope unless
// committed. Inside a batch already going it is part of that one: its commit and its end leave
// the outer batch to its owner.
class IniBatch {
 public:
  explicit IniBatch(IniFile& ini) : ini_(ini), owner_(!ini.InBatch()) { ini_.BeginBatch(); }
  ~IniBatch() {
    if (owner_) ini_.AbandonBatch();
  }
  IniBatch(const IniBatch&) = delete;
  IniBatch& operator=(const IniBatch&) = delete;
  void Commit() {
    if (owner_) ini_.CommitBatch();
  }

 private:
  IniFile& ini_;
  bool owner_;
};

// The file's text format on its own, for the object above and for tests and fuzzing.
// The value of (section, key) in content, or nothing when the key is absent.
std::optional<std::string> FindIniValue(std::string_view content, std::string_view section,
                                        std::string_view key);
// True when WriteString would accept these names and value.
bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value);
// content with (section, key) set to value; only the key's line changes, or one line (and for a
// new section its header) is added. Requires IsWritableIniEntry.
std::string SetIniValue(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace velmora::port
