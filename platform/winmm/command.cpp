/*
 * Turns a command string into a Command in two passes. The text is first cut into tokens; then the
 * first token picks the verb, the second is taken as the device and the rest are read as keywords
 * whose meaning depends on that verb. The first error ends the parse and is returned. Nothing is
 * kept between calls: tokens are views into the caller's text, and what must outlive it is copied
 * into strings of the Command.
 */
#include "winmm/command.h"

#include <vector>

namespace winmm {
namespace {

struct Token {
    std::string_view text;  // without quotes
    bool quoted;
    size_t begin;  // raw extent in the command, quotes included
    size_t end;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Only the token is lowered, so `word` must be given in lower case. A quoted token matches no
// keyword, which lets a file or alias be named "play" or "notify".
bool Is(const Token& token, std::string_view word) {
    if (token.quoted || token.text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Lower(token.text[i]) != word[i]) return false;
    return true;
}

// Blank-separated words; a word that starts with a double quote runs to the
// next double quote and may hold blanks.
MCIERROR Tokenize(std::string_view text, std::vector<Token>* tokens) {
    size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        // A quote counts only at the start of a word: a"b c" gives the two words a"b and c". After
        // a closing quote the next word may follow without a blank.
        if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) return MCIERR_MISSING_PARAMETER;
            tokens->push_back({text.substr(i + 1, close - i - 1), true, i, close + 1});
            i = close + 1;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        tokens->push_back({text.substr(start, i - start), false, start, i});
    }
    return 0;
}

// A decimal count of milliseconds.
MCIERROR ParseNumber(const Token& token, uint32_t* value) {
    if (token.text.empty()) return MCIERR_MISSING_PARAMETER;
    uint64_t v = 0;
    // The limit is tested after each digit, so v is at most UINT32_MAX before it is multiplied and
    // the 64-bit sum cannot wrap, however many digits come. 4294967295 passes; 4294967296 is out
    // of range.
    for (char c : token.text) {
        if (c < '0' || c > '9') return MCIERR_MISSING_PARAMETER;
        v = v * 10 + uint64_t(c - '0');
        if (v > UINT32_MAX) return MCIERR_OUTOFRANGE;
    }
    *value = uint32_t(v);
    return 0;
}

// Separates a time format that is known but not offered (MCIERR_BAD_TIME_FORMAT) from a word that
// is no format at all (MCIERR_UNRECOGNIZED_KEYWORD).
bool IsTimeFormatWord(const Token& t) {
    static const char* const kWords[] = {"samples", "bytes", "frames", "hms", "msf", "tmsf",
                                         "smpte", "song", "midi", "ticks"};
    for (const char* w : kWords)
        if (Is(t, w)) return true;
    return false;
}

// The keywords after the device, for the verb at hand.
MCIERROR ParseKeywords(const std::vector<Token>& tokens, size_t first, Command* c) {
    const size_t n = tokens.size();
    bool haveItem = false;
    for (size_t i = first; i < n; ++i) {
        const Token& t = tokens[i];
        // Takes the next token as the value of the current keyword. It moves the loop's own index,
        // so the value is not read again as a keyword.
        auto value = [&](const Token** out) -> MCIERROR {
            if (i + 1 >= n) return MCIERR_MISSING_PARAMETER;
            *out = &tokens[++i];
            return 0;
        };
        const Token* v = nullptr;
        MCIERROR err = 0;
        // Tested ahead of the verb branches, so it is accepted with every verb and does not count
        // as the item that status, set and seek require.
        if (Is(t, "notify")) {
            c->notify = true;
        } else if (Is(t, "wait")) {
            // Playing until the end inside the call is not offered: the
            // caller would hold up the window system meanwhile.
            if (c->verb == Verb::Play) return MCIERR_UNRECOGNIZED_KEYWORD;
            c->wait = true;
        } else if (c->verb == Verb::Open && Is(t, "type")) {
            if ((err = value(&v))) return err;
            c->type = std::string(v->text);
        } else if (c->verb == Verb::Open && Is(t, "alias")) {
            if ((err = value(&v))) return err;
            if (v->text.empty()) return MCIERR_MISSING_PARAMETER;
            c->alias = std::string(v->text);
        } else if (c->verb == Verb::Open && Is(t, "shareable")) {
            c->shareable = true;
        } else if (c->verb == Verb::Play && (Is(t, "from") || Is(t, "to"))) {
            // Either order is accepted, and a repeated keyword overwrites the earlier number:
            // "from 10 from 20" leaves 20.
            bool from = Is(t, "from");
            if ((err = value(&v))) return err;
            if ((err = ParseNumber(*v, from ? &c->from : &c->to))) return err;
            (from ? c->hasFrom : c->hasTo) = true;
        } else if (c->verb == Verb::Seek && Is(t, "to")) {
            if (haveItem) return MCIERR_FLAGS_NOT_COMPATIBLE;
            if ((err = value(&v))) return err;
            if (Is(*v, "start")) {
                c->seekTarget = SeekTarget::Start;
            } else if (Is(*v, "end")) {
                c->seekTarget = SeekTarget::End;
            } else {
                // Anything but an unquoted start or end must be a number, so "seek x to middle"
                // ends in MCIERR_MISSING_PARAMETER.
                if ((err = ParseNumber(*v, &c->seekTo))) return err;
                c->seekTarget = SeekTarget::Position;
            }
            haveItem = true;
        } else if (c->verb == Verb::Set && Is(t, "time")) {
            if (i + 1 >= n || !Is(tokens[i + 1], "format")) return MCIERR_MISSING_PARAMETER;
            ++i;
            if ((err = value(&v))) return err;
            if (Is(*v, "milliseconds") || Is(*v, "ms")) {
                c->setTimeFormat = true;
            } else if (IsTimeFormatWord(*v)) {
                return MCIERR_BAD_TIME_FORMAT;
            } else {
                return MCIERR_UNRECOGNIZED_KEYWORD;
            }
            haveItem = true;
        } else if (c->verb == Verb::Status) {
            StatusItem item;
            if (Is(t, "length")) {
                item = StatusItem::Length;
            } else if (Is(t, "position")) {
                item = StatusItem::Position;
            } else if (Is(t, "mode")) {
                item = StatusItem::Mode;
            } else if (Is(t, "ready")) {
                item = StatusItem::Ready;
            } else if (Is(t, "time")) {
                // The second word of a two-word item is checked here and skipped, or the next
                // round would refuse it as a keyword.
                if (i + 1 >= n || !Is(tokens[i + 1], "format")) return MCIERR_MISSING_PARAMETER;
                ++i;
                item = StatusItem::TimeFormat;
            } else if (Is(t, "start")) {
                if (i + 1 >= n || !Is(tokens[i + 1], "position")) return MCIERR_MISSING_PARAMETER;
                ++i;
                item = StatusItem::StartPosition;
            } else if (Is(t, "media")) {
                if (i + 1 >= n || !Is(tokens[i + 1], "present")) return MCIERR_MISSING_PARAMETER;
                ++i;
                item = StatusItem::MediaPresent;
            } else {
                return MCIERR_UNRECOGNIZED_KEYWORD;
            }
            // Checked once the word is known to be an item: "status x length mode" gives
            // MCIERR_FLAGS_NOT_COMPATIBLE, while "status x length foo" has already failed as an
            // unrecognized keyword.
            if (haveItem) return MCIERR_FLAGS_NOT_COMPATIBLE;
            c->item = item;
            haveItem = true;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    // Command's defaults (Length, Start) look like real requests, so haveItem is what tells a bare
    // "status x" or "seek x notify" from a complete command.
    if ((c->verb == Verb::Status || c->verb == Verb::Set || c->verb == Verb::Seek) && !haveItem)
        return MCIERR_MISSING_PARAMETER;
    // Equal bounds pass. With only one bound given there is nothing to compare, as the other is
    // just its default 0.
    if (c->hasFrom && c->hasTo && c->from > c->to) return MCIERR_OUTOFRANGE;
    return 0;
}

bool ParseVerb(const Token& t, Verb* verb) {
    static const struct {
        const char* word;
        Verb verb;
    } kVerbs[] = {{"open", Verb::Open},   {"close", Verb::Close}, {"play", Verb::Play},
                  {"pause", Verb::Pause}, {"resume", Verb::Resume}, {"stop", Verb::Stop},
                  {"seek", Verb::Seek},   {"set", Verb::Set},     {"status", Verb::Status}};
    for (const auto& v : kVerbs) {
        if (Is(t, v.word)) {
            *verb = v.verb;
            return true;
        }
    }
    return false;
}

}  // namespace

// The command is reset first, so a failure never leaves fields of an earlier parse. After a
// failure past the verb, it holds that verb and defaults otherwise.
MCIERROR ParseCommand(std::string_view text, Command* command) {
    *command = Command();
    if (text.size() > kMaxCommandLength) return MCIERR_PARAM_OVERFLOW;
    std::vector<Token> tokens;
    if (MCIERROR err = Tokenize(text, &tokens)) return err;
    if (tokens.empty() || !ParseVerb(tokens[0], &command->verb)) return MCIERR_UNRECOGNIZED_COMMAND;
    if (tokens.size() < 2) return MCIERR_MISSING_PARAMETER;
    const Token& device = tokens[1];
    // Reached by a quoted empty name, as in open "", since an unquoted token has at least one
    // character.
    if (device.text.empty()) return MCIERR_MISSING_PARAMETER;

    // Keywords are read into a copy, so those accepted before an error do not show in the caller's
    // command.
    Command parsed = *command;
    parsed.device = std::string(device.text);
    MCIERROR err = ParseKeywords(tokens, 2, &parsed);
    if (err) return err;
    *command = parsed;
    return 0;
}

}  // namespace winmm
