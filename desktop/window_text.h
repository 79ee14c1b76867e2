// Reading what the main window shows: its title (the current song) and its
// status line (position, length, mode), against the program's own format
// texts, so the reading follows the program's wording.
#ifndef VELMORA_DESKTOP_WINDOW_TEXT_H
#define VELMORA_DESKTOP_WINDOW_TEXT_H

#include <optional>
#include <string>

namespace desktop {

// The song a title names, as the program wrote it into the title format
// (one "%s"); nothing when the title names no song.
std::optional<std::string> SongInTitle(const std::string& titleFormat, const std::string& title);

// A queue entry as the program opens it: an entry that brings its own
// quotes (a name with blanks given as one argument) is opened without them,
// and without the blanks after it.
std::string EntryAsOpened(const std::string& entry);

struct StatusLine {
    long positionSeconds = 0;
    long lengthSeconds = 0;
    std::string mode;  // the device's word: "playing", "paused", "stopped", ...
};
// The status line's fields, written with the time format (three "%s": the
// position and the length as hh:mm:ss, the mode); nothing for an empty or
// foreign line.
std::optional<StatusLine> ReadStatusLine(const std::string& timeFormat, const std::string& line);

// The platform's word for the mode, as media players name it.
enum class Playback { Stopped, Playing, Paused };
Playback PlaybackOf(const std::optional<StatusLine>& status);

}  // namespace desktop

#endif
