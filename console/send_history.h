#pragma once
// The send line's history file, SendHistory.txt beside the settings file: one line sent per
// line, oldest first, in Windows-1251 like the settings file.
//
// It keeps the settings file's rules for a file the console writes: a save replaces the file
// whole in one rename, and an existing file keeps its owner, group and permission bits (a
// console run as root leaves a user's history the user's). Unlike the settings file it is ours,
// not the operator's: a symbolic link in its place is neither read nor written through, so no
// file it names is ever replaced by a history. User-interface thread.

#include <QString>
#include <QStringList>

namespace velmora::console {

// A history longer than this is no history of ours: it reads as none.
inline constexpr qint64 kLargestSendHistory = 1024 * 1024;

// The lines of the file; none when it is absent or cannot be read (a convenience, not an error).
QStringList ReadSendHistory(const QString& path);

// Writes `lines` to the file (nothing when there are none and there is no file). Empty on
// success, else the operator's message naming the file and the reason.
QString SaveSendHistory(const QString& path, const QStringList& lines);

}  // namespace velmora::console
