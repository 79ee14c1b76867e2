// The names a user gave for songs that name no file (on the command line,
// in a drop, handed over by a later start). The program keeps its songs
// upper-cased and in Windows form, and for a missing file there is no file
// to find the name's own case from; what the desktop says of such a song
// (a trouble, the media controls' title) is the name as the user wrote it.
#ifndef VELMORA_DESKTOP_GIVEN_NAMES_H
#define VELMORA_DESKTOP_GIVEN_NAMES_H

#include <string>

namespace desktop {

// The host path a user gave (absolute), remembered when it names no file.
void RememberGiven(const std::string& hostPath);
// The command line the program takes as one song path (`userPath`, the
// arguments joined by blanks, made absolute), read from the program's own
// command line once it is set.
void RememberCommandLine(const std::string& userPath);
// The name given for the host path the program's song maps to; empty when
// none was.
std::string GivenName(const std::string& hostPathOfSong);
// The host path of a song as the desktop says it: the path itself, or,
// where it names no file, the name given for it when one was.
std::string AsGiven(const std::string& hostPathOfSong);

}  // namespace desktop

#endif
