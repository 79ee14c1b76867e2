// Which files the desktop hands the player as songs: a folder opened or
// dropped stands for the songs it holds, and a command line of several
// existing names stands for those names, one song each.
#ifndef VELMORA_DESKTOP_SONGS_H
#define VELMORA_DESKTOP_SONGS_H

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// Limits of a folder's walk: how deep below it, and how many songs in all.
constexpr int kFolderLevels = 8;
constexpr size_t kMostSongs = 10000;

// Whether the name ends in .mid, .rmi or .wav, in any case.
bool IsSongName(const std::string& name);

// Whether the host path is an existing folder.
bool IsFolder(const std::string& hostPath);
// Whether the host path is an existing regular file.
bool IsRegularFile(const std::string& hostPath);

// The order of names in a folder, as a file manager shows them: numbers by
// their value (2 before 10), letters without regard to case; names alike
// in that (file1, File01) by their bytes.
bool NameBefore(const std::string& a, const std::string& b);

// The songs a host folder holds: its own in name order, then those of each
// subfolder in name order, at most kFolderLevels levels deep (the folder
// itself the first) and at most `most` songs. Each folder is walked once,
// however many links lead to it. Once `stop` is set the walk ends soon,
// with what it found so far.
std::vector<std::string> SongsInFolder(const std::string& hostFolder, size_t most = kMostSongs,
                                       const std::atomic<bool>* stop = nullptr);

// Each path as it is, but a folder replaced by the songs in it; at most
// kMostSongs paths from folders in all.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& hostPaths,
                                       const std::atomic<bool>* stop = nullptr);

// What the command line's arguments stand for when the program's own rule
// (all of them, joined by blanks, one song path) finds no file: where every
// argument names an existing file or folder, those files and folders, as
// absolute host paths, in order (the folders left as they are, for a walk
// of them later). Nothing where the program's rule holds (or there are no
// arguments).
std::optional<std::vector<std::string>> PathsOfArguments(const std::vector<std::string>& arguments);

// The host path made absolute against the current folder.
std::string Absolute(const std::string& hostPath);

}  // namespace desktop

#endif
