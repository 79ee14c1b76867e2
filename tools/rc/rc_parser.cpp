// The resource script reader: a small preprocessor (includes, defines,
// #ifdef blocks) feeding a recursive-descent parser of the statements.
#include "rc_parser.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace vmrc {
namespace {

// The script itself runs at depth 0 and Include refuses depth 33, so a file that includes itself
// without a guard ends in an error message and not in a stack overflow.
const int kMaxIncludeDepth = 32;
// The set of names under expansion already stops cycles in Expand, so this bound is met by a long
// chain of distinct defines, each naming the next. The used name counts as depth 0, which lets 64
// nested defines through and fails on the 65th.
const int kMaxExpansionDepth = 64;

// Tokens from several files end up in one list, so each carries its own copy of its place. The
// file part is more than error text: icon paths are resolved against it.
struct Location {
    std::string file;
    int line = 0;
};

// Thrown from any depth of the scanner, preprocessor or parser and turned into the error text in
// Parse. It does not derive from std::exception, so a handler for that type would not catch it.
struct Failure {
    Location where;
    std::string message;
};

// The noreturn mark matters to callers such as Unary, which returns a value on its good paths and
// simply ends in Fail on the bad one.
[[noreturn]] void Fail(const Location& where, const std::string& message) {
    throw Failure{where, message};
}

// Newline lives only between the scanner and the preprocessor. ProcessText and LineTokens drop it,
// so the parser sees statements without line structure and a statement may spread over several
// lines.
enum class Kind { End, Newline, Ident, Number, String, Punct };

struct Token {
    Kind kind = Kind::End;
    std::string text;   // identifier, punctuation, number as written, decoded string
    int64_t value = 0;  // numbers
    std::string badNumber;  // why a number-like token is no number; told only when it is used
    Location where;
};

// Gives the wording for "found ..." in error messages. End and Newline have no text of their own,
// so they need a phrase; numbers appear as they were written, not as their value.
std::string Describe(const Token& t) {
    switch (t.kind) {
    case Kind::End: return "the end of the file";
    case Kind::Newline: return "the end of the line";
    case Kind::String: return "the string \"" + t.text + "\"";
    default: return "'" + t.text + "'";
    }
}

std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, and char may be signed, so bytes
    // above 127 go through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The slash is kept so that a name can be appended directly, and a path without a folder gives "".
// For "res/app.rc" the result is "res/", and Resolve turns "icons/a.ico" into "res/icons/a.ico".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

// Plain joining of text: "../" parts stay in the result. The same spelling goes into the tokens'
// locations and into once_, so two spellings of one file count as two files there.
std::string Resolve(const std::string& relativeTo, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return FolderOf(relativeTo) + name;
}

// Leaves *out alone on failure. Binary mode keeps carriage returns and the bytes of icons as they
// are; the scanner treats a carriage return between tokens as a blank.
bool ReadWholeFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    // Tests the input stream and not the string stream: inserting an empty file sets the fail bit
    // on the output side, and an empty file is still a successful read.
    if (in.bad()) return false;
    *out = s.str();
    return true;
}

// Cuts one file's text into tokens, with comments removed and string
// literals decoded. Newlines are tokens so that directives can be found.
class Scanner {
public:
    // Only a reference to the text is held, so the caller's string must outlive the scanner.
    // ProcessText satisfies this by using the scanner within its own call.
    Scanner(const std::string& text, const std::string& file) : text_(text) {
        where_.file = file;
        where_.line = 1;
        // compare() clips the range to the text's length, so texts shorter than three bytes are
        // simply unequal. Without the skip the mark's bytes would come out as stray tokens before
        // the first statement.
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // a UTF-8 byte order mark
    }

    // Returns one token and moves past it. At the end of the text it gives an End token again on
    // each further call, as pos_ no longer moves. The branches are chosen by the first character
    // alone, and anything unrecognised becomes a one-character Punct for the parser to judge.
    Token Next() {
        SkipBlanksAndComments();
        Token t;
        // Taken after the blanks are skipped, so the place is that of the token itself and not of
        // the comment or the continued line before it.
        t.where = where_;
        if (pos_ >= text_.size()) return t;
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '\n') {
            ++pos_;
            // The Newline token already holds the line it ends, since its place was copied before
            // this step; only later tokens get the higher number.
            ++where_.line;
            t.kind = Kind::Newline;
            return t;
        }
        if (std::isalpha(c) || c == '_') {
            size_t start = pos_;
            while (pos_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
                ++pos_;
            t.kind = Kind::Ident;
            t.text = text_.substr(start, pos_ - start);
            return t;
        }
        if (std::isdigit(c)) {
            size_t start = pos_;
            // Takes the whole run of letters and digits, so "12abc" is one bad number and not the
            // number 12 followed by a name.
            while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            t.kind = Kind::Number;
            t.text = text_.substr(start, pos_ - start);
            // A malformed number is only noted in the token, not thrown here. The scanner also
            // reads header declarations and inactive blocks, where such text is dropped without
            // being used; Unary and NameOf raise the error when the value is needed.
            t.value = ParseNumber(t.text, &t.badNumber);
            return t;
        }
        if (c == '\'') {
            // A C character literal, which only headers hold: skipped whole
            // so that a quote inside it starts no string.
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != '\'' && text_[pos_] != '\n') {
                // Steps over the backslash so that the escaped character is not taken for the
                // closing quote: in '\'' the middle quote is skipped and the last one ends the
                // literal. A newline is left in place, so the line count stays right.
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '\n') ++pos_;
                ++pos_;
            }
            if (pos_ < text_.size() && text_[pos_] == '\'') ++pos_;
            t.kind = Kind::Punct;
            t.text = "'";
            return t;
        }
        if (c == '"') {
            t.kind = Kind::String;
            t.text = ReadString();
            return t;
        }
        ++pos_;
        t.kind = Kind::Punct;
        // The text is the character itself, which is what IsPunct compares with. There are no
        // two-character operators, so "||" arrives as two tokens.
        t.text = std::string(1, static_cast<char>(c));
        return t;
    }

    // The rest of the current line, unparsed (for #error).
    std::string RestOfLine() {
        // Stops before the newline and leaves it for the next call of Next.
        size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) end = text_.size();
        std::string rest = text_.substr(pos_, end - pos_);
        pos_ = end;
        return rest;
    }

    // True when the next character follows the previous token directly
    // (tells "NAME(" of a function-like define from "NAME (").
    bool AtOpenParenDirectly() const { return pos_ < text_.size() && text_[pos_] == '('; }

private:
    // Leaves pos_ on the first character of a token, on a newline or at the end of the text.
    // Newlines outside comments and continuations are not skipped because they end directives.
    void SkipBlanksAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '\\' && pos_ + 1 < text_.size() &&
                       (text_[pos_ + 1] == '\n' ||
                        (text_[pos_ + 1] == '\r' && pos_ + 2 < text_.size() && text_[pos_ + 2] == '\n'))) {
                // A line continuation joins the next line to this one.
                pos_ += text_[pos_ + 1] == '\n' ? 2 : 3;
                // The joined line yields no Newline token, which is how a #define body can run
                // over several lines, yet it must still be counted or later errors would name too
                // low a line.
                ++where_.line;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                // Remembered so that a comment without an end is reported where it opens; by the
                // time this is noticed the scanner stands at the end of the file.
                Location start = where_;
                pos_ += 2;
                while (true) {
                    if (pos_ + 1 >= text_.size()) Fail(start, "comment is never closed (missing */)");
                    if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                        pos_ += 2;
                        break;
                    }
                    // Lines inside the comment are counted but give no Newline token, so a
                    // directive goes on after a block comment that spans lines.
                    if (text_[pos_] == '\n') ++where_.line;
                    ++pos_;
                }
            } else {
                return;
            }
        }
    }

    // Returns a value from 0 to 0xFFFFFFFF, or 0 with *bad filled in. The value is kept in 64
    // bits, so 0xFFFFFFFF stays 4294967295 and does not turn into -1. A minus sign is no part of
    // the number; Unary applies it.
    static int64_t ParseNumber(const std::string& s, std::string* bad) {
        // Digits, then an optional L or U suffix, as in C.
        size_t end = s.size();
        // Strips any run of suffix letters: "0x10UL" leaves "0x10", which gives 16. None of these
        // letters is a hex digit, so no digit is lost.
        while (end > 0 && (s[end - 1] == 'L' || s[end - 1] == 'l' || s[end - 1] == 'U' ||
                           s[end - 1] == 'u'))
            --end;
        std::string digits = s.substr(0, end);
        int base = 10;
        size_t i = 0;
        // More than two characters are required, so a bare "0x" falls to the octal branch, where
        // the x is rejected as a digit.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            i = 2;
        } else if (digits.size() > 1 && digits[0] == '0') {
            // A leading zero means octal, as in C: "010" is 8 and "09" is a bad number. A lone "0"
            // does not come here and is read as decimal.
            base = 8;
            i = 1;
        }
        if (i >= digits.size()) {
            *bad = "bad number '" + s + "'";
            return 0;
        }
        uint64_t value = 0;
        for (; i < digits.size(); ++i) {
            int d;
            char c = digits[i];
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else d = 99;
            // The 99 given to other characters is above every base used here, so this one test
            // rejects both letters that are no digits and digits too large for the base.
            if (d >= base) {
                *bad = "bad number '" + s + "'";
                return 0;
            }
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            // Checked after each digit, so value is at most 0xFFFFFFFF before the next
            // multiplication and cannot overflow 64 bits, however long the number is.
            if (value > 0xFFFFFFFFull) {
                *bad = "number '" + s + "' does not fit in 32 bits";
                return 0;
            }
        }
        return static_cast<int64_t>(value);
    }

    // Returns -1 for a character that is no hex digit, which ReadString uses to find the end of an
    // escape.
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A string literal: C escapes, and "" for a quote inside it.
    std::string ReadString() {
        // Both errors for an open string name the line of its opening quote. A string cannot cross
        // a line, and a backslash before the newline does not continue it.
        Location start = where_;
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                Fail(start, "string is not closed on its line (missing \")");
            char c = text_[pos_++];
            if (c == '"') {
                // A quote directly after the closing one stands for a quote character: "a""b" is
                // one string, a"b. With a blank between them they are two String tokens, which
                // StringTable joins without a quote.
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    out += '"';
                    ++pos_;
                    continue;
                }
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                Fail(start, "string is not closed on its line (missing \")");
            char e = text_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '?': out += '?'; break;
            case 'x': {
                int value = 0, count = 0;
                // Takes at most two digits, so "\x41BC" is the letter A followed by BC. C itself
                // would read all four digits as one escape.
                while (count < 2 && pos_ < text_.size() && HexDigit(text_[pos_]) >= 0) {
                    value = value * 16 + HexDigit(text_[pos_++]);
                    ++count;
                }
                if (count == 0) Fail(where_, "\\x in a string needs hex digits");
                out += static_cast<char>(value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0', count = 1;
                    // Up to three octal digits, the first already taken: "\101" is 1, then 8, then
                    // 65, the letter A. Three digits can reach 511, hence the check that the
                    // result fits in one byte; "\400" would be 256.
                    while (count < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7') {
                        value = value * 8 + (text_[pos_++] - '0');
                        ++count;
                    }
                    if (value > 0xFF) Fail(where_, "octal escape in a string is above \\377");
                    out += static_cast<char>(value);
                } else {
                    // An unknown escape is an error and not a literal character, so that a file
                    // path written with single backslashes is noticed and not silently changed.
                    Fail(where_, std::string("unknown escape \\") + e +
                                     " in a string (write \\\\ for a backslash)");
                }
            }
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
    Location where_;
};

// The body is kept as unexpanded tokens; Expand looks up names in it at the time of use, so a
// define may refer to one that comes later.
struct Macro {
    std::vector<Token> body;
    // Such a define is stored, as headers are full of them, and Expand reports it only if the
    // script uses the name.
    bool functionLike = false;
    Location where;
};

// Runs the directives of the script and its includes and gives the tokens
// of the script itself, with defines expanded.
class Preprocessor {
public:
    // The list returned is never empty: its last token is an End, which Parser::Peek and Take rely
    // on to stop.
    std::vector<Token> Run(const std::string& text, const std::string& file) {
        std::vector<Token> out;
        ProcessText(text, file, /*scriptFile=*/true, 0, &out);
        // The end is reported where the script's last statement stands, which
        // is where a missing END or value belongs.
        Token end;
        end.where.file = file;
        end.where.line = lastLine_;
        // Overrides the last line read from the file, which serves only when the script gave no
        // tokens at all.
        if (!out.empty()) end.where = out.back().where;
        out.push_back(end);
        return out;
    }

private:
    // One open #ifdef or #ifndef, or an #if inside a skipped block. Here active already includes
    // the state of the enclosing blocks, so looking at the innermost entry is enough to know
    // whether text counts.
    struct Conditional {
        Location where;
        // Kept so that #else can flip the branch without waking a block inside a skipped one.
        bool parentActive;
        bool active;
        bool sawElse;
    };

    // Goes by the extension alone, in either case. A file without an extension is not a header, so
    // its tokens become part of the script.
    static bool IsHeader(const std::string& file) {
        size_t dot = file.find_last_of('.');
        if (dot == std::string::npos) return false;
        std::string ext = Upper(file.substr(dot + 1));
        return ext == "H" || ext == "HH" || ext == "HPP" || ext == "HXX" || ext == "C";
    }

    // Reads one file to its end and appends to *out. Macros and once_ are shared by all files of
    // the run, while the open conditionals belong to this call, so an #ifdef must be closed in the
    // file that opened it.
    void ProcessText(const std::string& text, const std::string& file, bool scriptFile, int depth,
                     std::vector<Token>* out) {
        Scanner scanner(text, file);
        std::vector<Conditional> conditionals;
        bool atLineStart = true;
        // A header contributes only its directives: C declarations in it
        // are none of the script's business.
        bool keepTokens = scriptFile || !IsHeader(file);
        while (true) {
            Token t = scanner.Next();
            if (t.kind == Kind::End) {
                if (!conditionals.empty())
                    Fail(conditionals.back().where, "#if block is never closed (missing #endif)");
                // Included files are left out, or the last line of a header could be reported as
                // the script's.
                if (scriptFile) lastLine_ = t.where.line;
                return;
            }
            if (t.kind == Kind::Newline) {
                atLineStart = true;
                continue;
            }
            // Skipped text is still cut into tokens, since #else and #endif have to be found in
            // it.
            bool active = conditionals.empty() || conditionals.back().active;
            // The scanner has already dropped blanks and comments, so an indented '#' also starts
            // a directive; one later in the line is an ordinary token.
            if (atLineStart && t.kind == Kind::Punct && t.text == "#") {
                Directive(scanner, t.where, active, depth, &conditionals, out);
                // The directive has consumed its own newline, so the next token again stands at
                // the start of a line.
                atLineStart = true;
                continue;
            }
            atLineStart = false;
            if (!active || !keepTokens) continue;
            Expand(t, 0, {}, out);
        }
    }

    // Consumes the newline as well. Tokens come back unexpanded, so the names in #ifdef, #undef
    // and #define bodies are taken as written.
    std::vector<Token> LineTokens(Scanner& scanner) {
        std::vector<Token> tokens;
        while (true) {
            Token t = scanner.Next();
            if (t.kind == Kind::Newline || t.kind == Kind::End) return tokens;
            tokens.push_back(t);
        }
    }

    // Conditional directives are handled first, even in skipped text, to keep the nesting right.
    // The test of active then drops the others, so an #include, an #error or an unknown directive
    // in a skipped block has no effect.
    void Directive(Scanner& scanner, const Location& where, bool active, int depth,
                   std::vector<Conditional>* conditionals, std::vector<Token>* out) {
        Token name = scanner.Next();
        if (name.kind == Kind::Newline || name.kind == Kind::End) return;  // a lone '#'
        if (name.kind != Kind::Ident) Fail(where, "unknown directive #" + name.text);
        const std::string& d = name.text;

        if (d == "ifdef" || d == "ifndef") {
            std::vector<Token> args = LineTokens(scanner);
            bool cond = false;
            if (active) {
                if (args.size() != 1 || args[0].kind != Kind::Ident)
                    Fail(where, "#" + d + " needs one name");
                cond = macros_.count(args[0].text) != 0;
                if (d == "ifndef") cond = !cond;
            }
            // The entry is pushed even in skipped text, where the name is not checked, so that the
            // matching #endif has something to pop.
            conditionals->push_back({where, active, active && cond, false});
            return;
        }
        if (d == "if") {
            // An #if in skipped text is harmless and gets an entry that stays inactive, as its
            // parentActive is false. In active text its condition would matter, so it is refused.
            if (active) Fail(where, "#if is not supported; use #ifdef or #ifndef");
            LineTokens(scanner);
            conditionals->push_back({where, false, false, false});
            return;
        }
        if (d == "elif") {
            if (conditionals->empty()) Fail(where, "#elif without #ifdef");
            // In a skipped parent no branch can become active, so the line may be ignored there;
            // elsewhere ignoring it would pick a wrong branch.
            if (conditionals->back().parentActive)
                Fail(where, "#elif is not supported; use #ifdef or #ifndef");
            LineTokens(scanner);
            return;
        }
        if (d == "else") {
            LineTokens(scanner);
            if (conditionals->empty()) Fail(where, "#else without #ifdef");
            Conditional& c = conditionals->back();
            if (c.sawElse) Fail(where, "second #else in one #ifdef block");
            c.sawElse = true;
            // With an active parent this flips the branch; with a skipped one both branches stay
            // off.
            c.active = c.parentActive && !c.active;
            return;
        }
        if (d == "endif") {
            LineTokens(scanner);
            if (conditionals->empty()) Fail(where, "#endif without #ifdef");
            conditionals->pop_back();
            return;
        }
        if (!active) {
            LineTokens(scanner);
            return;
        }
        if (d == "define") {
            Token macroName = scanner.Next();
            if (macroName.kind != Kind::Ident) Fail(where, "#define needs a name");
            Macro m;
            m.where = where;
            // Must be asked before LineTokens, which skips blanks: "#define F(x)" has arguments,
            // while "#define F (1)" is a plain define whose body is the parenthesised 1.
            m.functionLike = scanner.AtOpenParenDirectly();
            m.body = LineTokens(scanner);
            // A later #define of the same name replaces the earlier one without an error.
            macros_[macroName.text] = m;
            return;
        }
        if (d == "undef") {
            std::vector<Token> args = LineTokens(scanner);
            if (args.size() != 1 || args[0].kind != Kind::Ident) Fail(where, "#undef needs one name");
            // Erasing a name that was not defined does nothing, as in C.
            macros_.erase(args[0].text);
            return;
        }
        if (d == "include") {
            std::vector<Token> args = LineTokens(scanner);
            if (args.size() == 1 && args[0].kind == Kind::String) {
                // LineTokens has read the rest of the line by now, so the outer scanner stands
                // ready on the next line when the included file is done.
                Include(args[0].text, where, depth, out);
                return;
            }
            if (!args.empty() && args[0].kind == Kind::Punct && args[0].text == "<")
                Fail(where, "#include <...> is not supported; include project headers with \"...\"");
            Fail(where, "#include needs a file name in double quotes");
        }
        if (d == "pragma") {
            std::vector<Token> args = LineTokens(scanner);
            if (!args.empty() && args[0].kind == Kind::Ident && args[0].text == "once")
                once_.insert(where.file);
            return;  // other pragmas (code_page and the like) change nothing here
        }
        if (d == "error") Fail(where, "#error" + scanner.RestOfLine());
        Fail(where, "unknown directive #" + d);
    }

    void Include(const std::string& name, const Location& where, int depth, std::vector<Token>* out) {
        // Checked before the file is opened, since each level keeps a scanner and the whole text
        // of its file in memory.
        if (depth + 1 > kMaxIncludeDepth) Fail(where, "includes are nested too deeply");
        std::string path = Resolve(where.file, name);
        if (once_.count(path)) return;
        std::string text;
        if (!ReadWholeFile(path, &text)) Fail(where, "cannot open include file \"" + path + "\"");
        // Text kept alive for the scanner of the included file.
        ProcessText(text, path, /*scriptFile=*/false, depth + 1, out);
    }

    // Appends the token, or the full expansion of its define, to *out. The set is passed by value,
    // so a name is blocked only within its own expansion and can be expanded again beside it. With
    // A defined as B and B as A, using A gives B, then A, which is put out as it stands.
    void Expand(const Token& t, int depth, std::set<std::string> expanding, std::vector<Token>* out) {
        if (t.kind != Kind::Ident || expanding.count(t.text)) {
            out->push_back(t);
            return;
        }
        auto it = macros_.find(t.text);
        if (it == macros_.end()) {
            out->push_back(t);
            return;
        }
        if (it->second.functionLike)
            Fail(t.where, "'" + t.text + "' is a macro with arguments, which scripts cannot use");
        if (depth >= kMaxExpansionDepth) Fail(t.where, "defines nest too deeply at '" + t.text + "'");
        expanding.insert(t.text);
        const std::vector<Token> body = it->second.body;
        // The body goes in token by token without parentheses around it, as in C: with W defined
        // as 1+2, the text -W is read as -1+2 and gives 1. A define with an empty body vanishes.
        for (Token b : body) {
            b.where = t.where;  // report errors where the name was used
            Expand(b, depth + 1, expanding, out);
        }
    }

    std::map<std::string, Macro> macros_;
    std::set<std::string> once_;
    // Starts at 1 so that the End token has a valid line even before any file is read.
    int lastLine_ = 1;
};

// The statements of the script.
class Parser {
public:
    // The tokens must end with an End token, as Run of the preprocessor makes them. The catalogue
    // is not owned and must outlive the parser.
    Parser(std::vector<Token> tokens, Catalogue* out) : tokens_(std::move(tokens)), out_(out) {}

    void Run() {
        while (Peek().kind != Kind::End) Statement();
    }

private:
    // Reading past the end gives the End token, so callers need no bounds check.
    const Token& Peek(size_t ahead = 0) const {
        size_t i = pos_ + ahead;
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    Token Take() {
        Token t = Peek();
        // Stays on the last token, so End can be taken again and again. Loops therefore have to
        // test for it themselves or they would not finish.
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    bool IsPunct(const Token& t, const char* p) const { return t.kind == Kind::Punct && t.text == p; }
    // The comparison is exact, so keywords count only in upper case, and a quoted "END" is a
    // String, not the keyword.
    bool IsWord(const Token& t, const char* w) const { return t.kind == Kind::Ident && t.text == w; }

    void ExpectComma(const char* what) {
        Token t = Take();
        if (!IsPunct(t, ",")) Fail(t.where, std::string("expected ',' ") + what + ", found " + Describe(t));
    }
    void SkipOptionalComma() {
        if (IsPunct(Peek(), ",")) Take();
    }

    void ExpectBegin(const char* what) {
        Token t = Take();
        if (IsWord(t, "BEGIN") || IsPunct(t, "{")) return;
        Fail(t.where, std::string("expected BEGIN or { to open ") + what + ", found " + Describe(t));
    }
    // True for the closing word or brace, not for the end of the file. Each loop that uses it
    // checks Kind::End separately to report the missing END. The closing form need not match the
    // opening one.
    bool AtEnd() const { return IsWord(Peek(), "END") || IsPunct(Peek(), "}"); }

    // These words are accepted wherever they may stand before a body or a file name, and leave no
    // trace in the catalogue.
    void SkipMemoryFlags() {
        static const std::set<std::string> flags = {"DISCARDABLE", "MOVEABLE", "FIXED", "PURE",
                                                    "IMPURE", "PRELOAD", "LOADONCALL", "SHARED",
                                                    "NONSHARED"};
        while (Peek().kind == Kind::Ident && flags.count(Peek().text)) Take();
    }

    // Numeric expressions: numbers, defines, unary - and ~, | & + -,
    // parentheses.
    int64_t Expression() { return OrExpr(); }
    // Each level calls the next tighter one, so + and - bind more tightly than &, and & more than
    // |, as in C: 1|6&3 is 1|2, which gives 3. The bit operators work on 32 bits and give a result
    // that is not negative.
    int64_t OrExpr() {
        int64_t v = AndExpr();
        while (IsPunct(Peek(), "|")) {
            Take();
            v = static_cast<int64_t>(static_cast<uint32_t>(v) | static_cast<uint32_t>(AndExpr()));
        }
        return v;
    }
    int64_t AndExpr() {
        int64_t v = AddExpr();
        while (IsPunct(Peek(), "&")) {
            Take();
            v = static_cast<int64_t>(static_cast<uint32_t>(v) & static_cast<uint32_t>(AddExpr()));
        }
        return v;
    }
    // Works from left to right, so 10-3-2 is 5. The check after each step allows the signed and
    // the unsigned 32-bit range together, from -0x80000000 to 0xFFFFFFFF, and keeps a long sum far
    // from the limits of 64 bits.
    int64_t AddExpr() {
        int64_t v = Unary();
        while (IsPunct(Peek(), "+") || IsPunct(Peek(), "-")) {
            bool plus = Take().text == "+";
            int64_t r = Unary();
            v = plus ? v + r : v - r;
            if (v > 0xFFFFFFFFll || v < -0x80000000ll) Fail(Peek().where, "value out of range");
        }
        return v;
    }
    int64_t Unary() {
        Token t = Take();
        if (IsPunct(t, "-")) return -Unary();
        // The complement is taken in 32 bits and stays positive in 64: ~0 gives 0xFFFFFFFF, not
        // -1.
        if (IsPunct(t, "~")) return static_cast<int64_t>(~static_cast<uint32_t>(Unary()));
        if (IsPunct(t, "(")) {
            int64_t v = Expression();
            Token close = Take();
            if (!IsPunct(close, ")")) Fail(close.where, "expected ')', found " + Describe(close));
            return v;
        }
        if (t.kind == Kind::Number) {
            // The bad number is reported only now, where its value is wanted.
            if (!t.badNumber.empty()) Fail(t.where, t.badNumber);
            return t.value;
        }
        if (t.kind == Kind::Ident) {
            if (t.text == "NOT") Fail(t.where, "NOT in styles is not supported; write the style as a number");
            // Defines were replaced before parsing, so a name that is left over here had no
            // definition at its place of use.
            Fail(t.where, "'" + t.text + "' is not defined (missing #define or #include?)");
        }
        Fail(t.where, "expected a number, found " + Describe(t));
    }

    // "x, y, width, height" in dialog units, for a dialog or a control.
    void Rectangle(const std::string& of, int* x, int* y, int* cx, int* cy) {
        *x = IntValue((of + " x").c_str(), -32768, 32767);
        // The messages are built from the caller's word, so the same code speaks of a dialog's or
        // of a control's position. Positions may be negative, sizes may not.
        ExpectComma(("after the " + of + "'s x").c_str());
        *y = IntValue((of + " y").c_str(), -32768, 32767);
        ExpectComma(("after the " + of + "'s y").c_str());
        *cx = IntValue((of + " width").c_str(), 0, 32767);
        ExpectComma(("after the " + of + "'s width").c_str());
        *cy = IntValue((of + " height").c_str(), 0, 32767);
    }

    // Both limits are included. The place is taken before the expression is read, so a range error
    // points at its first token and not at what follows it. The limits passed must fit in an int,
    // as the result is cast.
    int IntValue(const char* what, int64_t low, int64_t high) {
        Location where = Peek().where;
        int64_t v = Expression();
        if (v < low || v > high)
            Fail(where, std::string(what) + " " + std::to_string(v) + " is out of range");
        return static_cast<int>(v);
    }
    // Keeps the low 32 bits without a range error, so -1 stands for all bits set.
    uint32_t StyleValue() { return static_cast<uint32_t>(Expression()); }

    std::string StringValue(const char* what) {
        Token t = Take();
        if (t.kind != Kind::String)
            Fail(t.where, std::string("expected ") + what + " in double quotes, found " + Describe(t));
        return t.text;
    }

    // Reads one whole statement and leaves pos_ on the next one. LANGUAGE and STRINGTABLE are
    // looked for first because they have no name before them; in the other statements the name
    // comes before the type.
    void Statement() {
        Token first = Peek();
        if (IsWord(first, "LANGUAGE")) {
            Take();
            // The limits are the ten bits and six bits that Windows packs into one language
            // identifier. There is one pair for the whole script, so a later statement replaces
            // the values of an earlier one.
            out_->language = static_cast<unsigned>(IntValue("language", 0, 0x3FF));
            ExpectComma("between the language and its sublanguage");
            out_->subLanguage = static_cast<unsigned>(IntValue("sublanguage", 0, 0x3F));
            return;
        }
        if (IsWord(first, "STRINGTABLE")) {
            Take();
            StringTable();
            return;
        }
        if (first.kind != Kind::Ident && first.kind != Kind::Number && first.kind != Kind::String)
            Fail(first.where, "expected a resource statement, found " + Describe(first));
        Take();
        ResourceName name = NameOf(first);
        Token type = Take();
        if (type.kind != Kind::Ident)
            Fail(type.where, "expected a resource type after " + Describe(first) + ", found " + Describe(type));
        if (type.text == "DIALOG") return Dialog(name, first.where);
        if (type.text == "ACCELERATORS") return Accelerators(name, first.where);
        if (type.text == "ICON") return IconResource(name, first.where);
        // These types exist but are not handled. They get a message of their own, so that a known
        // type is not reported as a spelling mistake.
        static const std::set<std::string> known = {
            "DIALOGEX", "MENU", "MENUEX", "BITMAP", "CURSOR", "FONT", "RCDATA", "VERSIONINFO",
            "MESSAGETABLE", "HTML", "MANIFEST", "TEXTINCLUDE", "DLGINIT", "TOOLBAR"};
        if (known.count(type.text))
            Fail(type.where, "resource type " + type.text + " is not supported (only STRINGTABLE, "
                             "DIALOG, ACCELERATORS and ICON are)");
        Fail(type.where, "unknown resource type '" + type.text + "' after " + Describe(first));
    }

    // A number gives a numeric name up to 65535; an identifier or a string gives a text name in
    // upper case, so "main" and MAIN are the same resource.
    ResourceName NameOf(const Token& t) {
        ResourceName n;
        if (t.kind == Kind::Number) {
            if (!t.badNumber.empty()) Fail(t.where, t.badNumber);
            if (t.value > 0xFFFF) Fail(t.where, "resource number " + t.text + " is above 65535");
            n.isNumber = true;
            n.number = static_cast<unsigned>(t.value);
        } else {
            if (t.text.empty()) Fail(t.where, "a resource name cannot be empty");
            n.text = Upper(t.text);
        }
        return n;
    }

    static std::string NameText(const ResourceName& n) {
        return n.isNumber ? std::to_string(n.number) : n.text;
    }

    // Names of one resource type must differ; the first one's place is told.
    void CheckUnique(const ResourceName& name, const Location& where, const char* what,
                     std::map<std::string, Location>* seen) {
        // The mark keeps the two kinds of name apart: the number 100 gets the key #100, while the
        // quoted name "100" gets the key 100, so both may exist.
        std::string key = (name.isNumber ? "#" : "") + NameText(name);
        auto it = seen->find(key);
        if (it != seen->end())
            Fail(where, std::string(what) + " " + NameText(name) + " is defined twice (first at " +
                            it->second.file + ":" + std::to_string(it->second.line) + ")");
        (*seen)[key] = where;
    }

    // One entry is an id, an optional comma and one or more strings.
    void StringTable() {
        SkipMemoryFlags();
        ExpectBegin("the string table");
        while (!AtEnd()) {
            if (Peek().kind == Kind::End) Fail(Peek().where, "string table is never closed (missing END)");
            Location where = Peek().where;
            StringEntry e;
            e.id = static_cast<unsigned>(IntValue("string id", 0, 0xFFFF));
            SkipOptionalComma();
            e.text = StringValue("the string's text");
            while (Peek().kind == Kind::String) e.text += Take().text;
            // stringIds_ belongs to the parser, not to one table, so an id must be unique over all
            // string tables of the script.
            auto it = stringIds_.find(e.id);
            if (it != stringIds_.end())
                Fail(where, "string " + std::to_string(e.id) + " is defined twice (first at " +
                                it->second.file + ":" + std::to_string(it->second.line) + ")");
            stringIds_[e.id] = where;
            out_->strings.push_back(e);
        }
        Take();
    }

    // Reads the rectangle, then options in any order up to BEGIN, then the controls. The entry is
    // stored only after its END has been read.
    void Dialog(const ResourceName& name, const Location& where) {
        CheckUnique(name, where, "dialog", &dialogNames_);
        DialogEntry d;
        d.name = name;
        // Without a STYLE statement a dialog is a popup with a border and a
        // system menu, as the platform's compiler makes it.
        d.style = 0x80880000u;
        SkipMemoryFlags();
        Rectangle("dialog", &d.x, &d.y, &d.cx, &d.cy);
        while (true) {
            Token t = Peek();
            if (IsWord(t, "BEGIN") || IsPunct(t, "{")) break;
            if (t.kind != Kind::Ident)
                Fail(t.where, "expected a dialog option or BEGIN, found " + Describe(t));
            Take();
            if (t.text == "STYLE") {
                // Replaces the default style as a whole and does not add to it. When an option is
                // repeated, the last one counts.
                d.style = StyleValue();
            } else if (t.text == "EXSTYLE") {
                d.exStyle = StyleValue();
            } else if (t.text == "CAPTION") {
                d.hasCaption = true;
                d.caption = StringValue("the caption");
            } else if (t.text == "CLASS") {
                d.hasClass = true;
                d.className = StringValue("the class name");
            } else if (t.text == "FONT") {
                d.hasFont = true;
                d.fontPointSize = IntValue("font size", 1, 0x7FFF);
                ExpectComma("between the font size and its name");
                d.fontName = StringValue("the font name");
            } else if (t.text == "LANGUAGE") {
                // Read and checked for its form and range, but not stored; a dialog has no
                // language of its own in the result.
                IntValue("language", 0, 0x3FF);
                ExpectComma("between the language and its sublanguage");
                IntValue("sublanguage", 0, 0x3F);
            } else {
                Fail(t.where, "dialog option " + t.text + " is not supported (STYLE, EXSTYLE, CAPTION, "
                              "CLASS and FONT are)");
            }
        }
        // The platform's compiler marks a template that names a font.
        if (d.hasFont) d.style |= 0x40u;  // DS_SETFONT
        ExpectBegin("the dialog's controls");
        while (!AtEnd()) {
            Token t = Take();
            // Take stays on the End token, so without this test an unclosed dialog would have no
            // way out of the loop with a fitting message.
            if (t.kind == Kind::End) Fail(t.where, "dialog is never closed (missing END)");
            if (!IsWord(t, "CONTROL")) {
                if (t.kind == Kind::Ident)
                    Fail(t.where, "control statement " + t.text +
                                      " is not supported; write the control as CONTROL");
                Fail(t.where, "expected CONTROL or END, found " + Describe(t));
            }
            d.controls.push_back(Control());
        }
        Take();
        out_->dialogs.push_back(d);
    }

    ControlEntry Control() {
        ControlEntry c;
        c.text = StringValue("the control's text");
        ExpectComma("after the control's text");
        // The range takes in both signed and unsigned 16-bit values, so the customary -1 for a
        // label is accepted as well as 65535.
        c.id = IntValue("control id", -32768, 0xFFFF);
        ExpectComma("after the control's id");
        Token cls = Take();
        // The class may also be a bare word, which is kept as written and not checked against a
        // list.
        if (cls.kind == Kind::String || cls.kind == Kind::Ident) c.className = cls.text;
        else Fail(cls.where, "expected the control's class in double quotes, found " + Describe(cls));
        if (c.className.empty()) Fail(cls.where, "a control's class cannot be empty");
        ExpectComma("after the control's class");
        c.style = StyleValue();
        ExpectComma("after the control's style");
        Rectangle("control", &c.x, &c.y, &c.cx, &c.cy);
        // The extended style is the optional last value; the comma alone tells whether it follows.
        if (IsPunct(Peek(), ",")) {
            Take();
            c.exStyle = StyleValue();
        }
        return c;
    }

    void Accelerators(const ResourceName& name, const Location& where) {
        CheckUnique(name, where, "accelerator table", &acceleratorNames_);
        AcceleratorTableEntry table;
        table.name = name;
        SkipMemoryFlags();
        ExpectBegin("the accelerator table");
        while (!AtEnd()) {
            if (Peek().kind == Kind::End)
                Fail(Peek().where, "accelerator table is never closed (missing END)");
            table.entries.push_back(Accelerator());
        }
        Take();
        // Reported at the table's own name, as there is no entry to point to.
        if (table.entries.empty()) Fail(where, "accelerator table " + NameText(name) + " has no entries");
        out_->acceleratorTables.push_back(table);
    }

    // Reads key, command and any number of options. The key is finished only after the options,
    // since VIRTKEY changes what a quoted letter means.
    AcceleratorEntry Accelerator() {
        AcceleratorEntry a;
        Token keyToken = Peek();
        bool fromString = keyToken.kind == Kind::String;
        int key = 0;
        if (fromString) {
            Take();
            const std::string& s = keyToken.text;
            if (s.size() == 1) {
                key = static_cast<unsigned char>(s[0]);
            } else if (s.size() == 2 && s[0] == '^' && std::isalpha(static_cast<unsigned char>(s[1]))) {
                // "^C" gives 67 - 65 + 1 = 3, the code of Ctrl+C; "^c" gives the same. A lone "^"
                // has one character and is taken as itself by the case above.
                key = std::toupper(static_cast<unsigned char>(s[1])) - 'A' + 1;  // a control character
            } else {
                Fail(keyToken.where, "an accelerator key in quotes must be one character or ^ and a letter");
            }
        } else {
            key = IntValue("accelerator key", 0, 0xFFFF);
        }
        ExpectComma("after the accelerator key");
        int command = IntValue("accelerator command", -32768, 0xFFFF);
        // ASCII sets no flag bit: an entry with neither word is stored the same way. The two are
        // noted only to refuse an entry that names both.
        bool ascii = false, virtkey = false;
        uint16_t flags = 0;
        while (IsPunct(Peek(), ",")) {
            Take();
            Token opt = Take();
            if (opt.kind != Kind::Ident) Fail(opt.where, "expected an accelerator option, found " + Describe(opt));
            if (opt.text == "ASCII") ascii = true;
            else if (opt.text == "VIRTKEY") virtkey = true;
            else if (opt.text == "NOINVERT") flags |= 0x02;
            else if (opt.text == "SHIFT") flags |= 0x04;
            else if (opt.text == "CONTROL") flags |= 0x08;
            else if (opt.text == "ALT") flags |= 0x10;
            else
                Fail(opt.where, "unknown accelerator option " + opt.text +
                                    " (ASCII, VIRTKEY, NOINVERT, ALT, SHIFT, CONTROL are known)");
        }
        if (ascii && virtkey) Fail(keyToken.where, "an accelerator cannot be both ASCII and VIRTKEY");
        if (virtkey) {
            flags |= 0x01;
            // A virtual key named by a letter is the upper-case letter's code.
            if (fromString && key >= 'a' && key <= 'z') key -= 'a' - 'A';
        }
        a.flags = flags;
        a.key = static_cast<uint16_t>(key);
        // The cast keeps the low 16 bits, so a command of -1 is stored as 65535.
        a.command = static_cast<uint16_t>(command);
        return a;
    }

    void IconResource(const ResourceName& name, const Location& where) {
        CheckUnique(name, where, "icon", &iconNames_);
        SkipMemoryFlags();
        Token file = Take();
        if (file.kind != Kind::String)
            Fail(file.where, "expected the icon's file name in double quotes, found " + Describe(file));
        IconEntry icon;
        icon.name = name;
        // Relative to the file in which the name stands, not to the main script. For a name that
        // comes from a define, that is the file using the define, since Expand sets the place so.
        icon.fileName = Resolve(file.where.file, file.text);
        std::string bytes;
        if (!ReadWholeFile(icon.fileName, &bytes))
            Fail(file.where, "cannot open icon file \"" + icon.fileName + "\"");
        // The content is checked before it is stored, so a catalogue holds only icons whose
        // directory entries point inside their data.
        CheckIcon(bytes, icon.fileName, file.where);
        icon.data.assign(bytes.begin(), bytes.end());
        out_->icons.push_back(icon);
    }

    // Reads byte by byte, which gives the same result on any byte order and needs no alignment.
    // The casts keep bytes above 127 from being extended as negative numbers. The caller must make
    // sure that the bytes exist.
    static unsigned Le16(const std::string& b, size_t at) {
        return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    }
    static uint32_t Le32(const std::string& b, size_t at) {
        return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
    }

    // An .ico file: a header (0, 1, image count), a directory entry per
    // image, and the images where the entries say.
    static void CheckIcon(const std::string& b, const std::string& file, const Location& where) {
        std::string bad = "\"" + file + "\" is not an icon file: ";
        // The length comes first, since Le16 does not check it and the header fields take six
        // bytes.
        if (b.size() < 6 || Le16(b, 0) != 0 || Le16(b, 2) != 1) Fail(where, bad + "wrong header");
        unsigned count = Le16(b, 4);
        if (count == 0) Fail(where, bad + "it holds no image");
        // Each directory entry has 16 bytes, so two images need at least 6 + 32 = 38. After this
        // test the loop can read each entry without further checks.
        if (b.size() < 6 + 16ull * count) Fail(where, bad + "its directory is cut short");
        for (unsigned i = 0; i < count; ++i) {
            size_t entry = 6 + 16 * i;
            // Held in 64 bits so that the sum below cannot wrap: two values near 0xFFFFFFFF would
            // otherwise add up to a small number and pass.
            uint64_t size = Le32(b, entry + 8), offset = Le32(b, entry + 12);
            if (size == 0 || offset + size > b.size())
                Fail(where, bad + "image " + std::to_string(i + 1) + " lies outside the file");
        }
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    Catalogue* out_;
    std::map<unsigned, Location> stringIds_;
    std::map<std::string, Location> dialogNames_, acceleratorNames_, iconNames_;
};

// Runs the preprocessor over the whole text before the parser starts, so an include or define
// error anywhere is reported ahead of a faulty statement.
bool Parse(const std::string& text, const std::string& fileName, Catalogue* out, std::string* error) {
    try {
        Preprocessor pre;
        std::vector<Token> tokens = pre.Run(text, fileName);
        // The statements fill a local catalogue that is moved out at the end, so a failed parse
        // leaves *out as it was.
        Catalogue result;
        Parser parser(std::move(tokens), &result);
        parser.Run();
        *out = std::move(result);
        return true;
    } catch (const Failure& f) {
        // The error pointer may be null when the caller wants only the result. The text has the
        // form file:line: error: message, which many editors can follow.
        if (error)
            *error = f.where.file + ":" + std::to_string(f.where.line) + ": error: " + f.message;
        return false;
    }
}

}  // namespace

// The path is also used as the script's name, so its folder is the base for the includes and icons
// named in it.
bool ParseFile(const std::string& path, Catalogue* out, std::string* error) {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        if (error) *error = path + ": error: cannot open the resource script";
        return false;
    }
    return Parse(text, path, out, error);
}

// The text comes from memory, but fileName still matters: relative includes and icon files are
// read from disk in its folder, and errors name it.
bool ParseText(const std::string& text, const std::string& fileName, Catalogue* out,
               std::string* error) {
    return Parse(text, fileName, out, error);
}

}  // namespace vmrc
