// Reading the main window's title and status line.
#include "desktop/window_text.h"

#include <cstdio>
#include <vector>

namespace desktop {
namespace {

// The literal pieces between the "%s" fields of a format.
std::vector<std::string> Literals(const std::string& format) {
    std::vector<std::string> out;
    size_t start = 0;
    // A format with n fields gives n + 1 pieces, empty ones included: "%s - %s" gives "", " - "
    // and "".
    for (size_t at; (at = format.find("%s", start)) != std::string::npos; start = at + 2)
        out.push_back(format.substr(start, at - start));
    out.push_back(format.substr(start));
    return out;
}

// The fields of text written with format; nothing when it does not fit.
// A field runs to the next literal; the last literal ends the text.
std::optional<std::vector<std::string>> Fields(const std::string& format, const std::string& text) {
    std::vector<std::string> literals = Literals(format);
    if (literals.size() < 2) return std::nullopt;
    const std::string& first = literals.front();
    const std::string& last = literals.back();
    if (text.compare(0, first.size(), first) != 0) return std::nullopt;
    // Both ends can match on shared characters: "aba" starts with "ab" and ends with "ba", yet is
    // too short for "ab%sba". This also keeps end from falling before the first field.
    if (text.size() < first.size() + last.size()) return std::nullopt;
    if (text.compare(text.size() - last.size(), last.size(), last) != 0) return std::nullopt;
    size_t end = text.size() - last.size();
    std::vector<std::string> fields;
    size_t at = first.size();
    for (size_t i = 1; i + 1 < literals.size(); ++i) {
        // The earliest match ends the field, so with "%s - %s" the text "a - b - c" reads as "a"
        // and "b - c". Two fields with nothing between them leave the first one empty.
        size_t next = literals[i].empty() ? at : text.find(literals[i], at);
        if (next == std::string::npos || next > end) return std::nullopt;
        fields.push_back(text.substr(at, next - at));
        at = next + literals[i].size();
    }
    // A middle literal may start before end and still run into the closing literal.
    if (at > end) return std::nullopt;
    fields.push_back(text.substr(at, end - at));
    return fields;
}

bool Seconds(const std::string& hms, long* seconds) {
    int h = 0, m = 0, s = 0, used = 0;
    // %n is not counted in the result; it stores how many characters were read, so "00:01:05x" is
    // refused for its tail.
    if (sscanf(hms.c_str(), "%d:%d:%d%n", &h, &m, &s, &used) != 3 || size_t(used) != hms.size()) return false;
    // %d also reads signs, hence the tests below zero. Hours have no upper limit here; "01:02:03"
    // becomes 3723.
    if (h < 0 || m < 0 || m > 59 || s < 0 || s > 59) return false;
    *seconds = long(h) * 3600 + m * 60 + s;
    return true;
}

}  // namespace

std::optional<std::string> SongInTitle(const std::string& titleFormat, const std::string& title) {
    auto fields = Fields(titleFormat, title);
    if (!fields || fields->size() != 1 || (*fields)[0].empty()) return std::nullopt;
    return (*fields)[0];
}

std::string EntryAsOpened(const std::string& entry) {
    std::string s = entry;
    // Blanks go first, or a closing quote before them would not be the last character. An entry of
    // blanks alone becomes empty.
    size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    // The size test keeps a lone quote from counting as both ends.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::optional<StatusLine> ReadStatusLine(const std::string& timeFormat, const std::string& line) {
    auto fields = Fields(timeFormat, line);
    if (!fields || fields->size() != 3) return std::nullopt;
    StatusLine out;
    if (!Seconds((*fields)[0], &out.positionSeconds) || !Seconds((*fields)[1], &out.lengthSeconds))
        return std::nullopt;
    out.mode = (*fields)[2];
    return out;
}

Playback PlaybackOf(const std::optional<StatusLine>& status) {
    if (!status) return Playback::Stopped;
    if (status->mode == "playing") return Playback::Playing;
    if (status->mode == "paused") return Playback::Paused;
    // Any other word, compared with regard to case, counts as stopped, just like an unreadable
    // status line.
    return Playback::Stopped;
}

}  // namespace desktop
