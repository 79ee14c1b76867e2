// The media command language: a command string read into a Command, with no
// device touched. Pure and bounded, so it can be fed any bytes.
#ifndef VELMORA_PLATFORM_WINMM_COMMAND_H
#define VELMORA_PLATFORM_WINMM_COMMAND_H

#include <mmsystem.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace winmm {

// Longest command text read; anything longer is refused whole.
constexpr size_t kMaxCommandLength = 16384;

enum class Verb { Open, Close, Play, Pause, Resume, Stop, Seek, Set, Status };

enum class StatusItem { Length, Position, Mode, Ready, TimeFormat, StartPosition, MediaPresent };

enum class SeekTarget { Start, End, Position };

struct Command {
    Verb verb = Verb::Status;
    // The alias or device name the command addresses; for open, the element
    // (the file name), with the quotes removed.
    std::string device;
    bool notify = false;
    bool wait = false;

    // open
    std::string type;   // empty: from the file name's extension
    std::string alias;  // empty: the element itself names the device
    bool shareable = false;

    // play
    bool hasFrom = false;
    bool hasTo = false;
    uint32_t from = 0;
    uint32_t to = 0;

    // seek
    SeekTarget seekTarget = SeekTarget::Start;
    uint32_t seekTo = 0;

    // set: only the time format can be set, and only to milliseconds.
    bool setTimeFormat = false;

    // status
    StatusItem item = StatusItem::Length;
};

// Reads `text` into `command`. 0, or the error the command deserves:
// MCIERR_UNRECOGNIZED_COMMAND (unknown verb), MCIERR_MISSING_PARAMETER (no
// device, a keyword without its value, an unclosed quote),
// MCIERR_UNRECOGNIZED_KEYWORD, MCIERR_OUTOFRANGE (a number too large),
// MCIERR_BAD_TIME_FORMAT, MCIERR_FLAGS_NOT_COMPATIBLE, MCIERR_PARAM_OVERFLOW
// (a text longer than kMaxCommandLength).
// A file name with blanks must be quoted: unquoted, its first word is the
// element and the rest are read as keywords, as the platform reads them.
MCIERROR ParseCommand(std::string_view text, Command* command);

}  // namespace winmm

#endif
