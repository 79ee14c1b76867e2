// vmrc: the sample catalogue compiled at build time (as the program's own is)
// and looked up through vmres and LoadStringA; the reader's errors; the tool.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rc_emit.h"
#include "rc_parser.h"
#include "user32/resources.h"

namespace {

// Reads the whole file in binary mode, so its bytes can be compared exactly. A file that cannot be
// opened gives an empty string, not an error, so a caller that needs the contents has to check for
// that itself.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder for scripts, headers and icons that a test writes.
class Scratch {
public:
    // mkdtemp overwrites the six X characters in place with a unique ending, so the pattern has to
    // be a writable array, not a pointer to a literal.
    Scratch() {
        char pattern[] = "/tmp/rc_test_XXXXXX";
        if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
    }
    // The single quotes keep the path one word for the shell. A failed clean-up is only printed
    // and does not fail the test.
    ~Scratch() {
        std::string command = "rm -rf '" + dir_ + "'";
        if (std::system(command.c_str()) != 0) std::perror("rm");
    }
    // The stream is a temporary that ends with its statement, so the text is flushed and the file
    // closed before the path is returned. The reader or the tool can open it at once.
    std::string Write(const std::string& name, const std::string& text) const {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// --- The sample catalogue, compiled by vmrc into this executable -----------

TEST(SampleCatalogue, IsRegisteredAtStartUp) {
    // No test sets this up: the source that vmrc writes holds a static object whose constructor
    // registers the tables before main() runs.
    const vmres::Catalogue* c = vmres::ModuleCatalogue();
    ASSERT_NE(c, nullptr);
    // The strings have the ids 1, 2, 3 and 40000; the dialogs are SAMPLE_DIALOG and the one
    // numbered 7.
    EXPECT_EQ(c->stringCount, 4);
    EXPECT_EQ(c->dialogCount, 2);
    EXPECT_EQ(c->acceleratorTableCount, 1);
    EXPECT_EQ(c->iconCount, 1);
}

// The result counts bytes without the terminator. The two-byte é shows it: 3 letters, 2 bytes, a
// space and 10 digits make 16.
TEST(SampleCatalogue, LoadStringACopiesAndCuts) {
    struct Case {
        UINT id;
        int bufferMax;
        const char* text;
        int result;
    };
    // "Plain text" has 10 characters, so 11 is the smallest size that holds it whole. A size of 10
    // leaves room for 9, and a size of 1 for the terminator alone, which gives the result 0. A
    // missing id gives 0 too, but still leaves an empty, terminated string.
    const Case cases[] = {
        {1, 81, "Plain text", 10},
        {1, 11, "Plain text", 10},
        {1, 10, "Plain tex", 9},  // at most bufferMax - 1 characters and a terminator
        {1, 2, "P", 1},
        {1, 1, "", 0},
        {2, 81, "tab\there\nnew line \\ backslash AA", 32},
        {3, 81, "say \"hi\" and \"bye\"", 18},
        {40000, 81, "caf\xC3\xA9 0123456789", 16},
        {4, 81, "", 0},  // no such string
        {0, 81, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[128];
        // The fill makes a stray write visible: the byte at index bufferMax, the first one outside
        // the size passed in, must still be 'Z' afterwards. The array has 128 bytes, so that index
        // is inside it even for a size of 81.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), c.id, buffer, c.bufferMax), c.result)
            << c.id << "/" << c.bufferMax;
        EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.bufferMax;
        EXPECT_EQ(buffer[c.bufferMax], 'Z') << "wrote past the buffer";
    }
}

TEST(SampleCatalogue, LoadStringAWithNoBufferSizeGivesTheTextItself) {
    const char* text = nullptr;
    // With a size of 0 the buffer argument is taken as the address of a pointer, hence the cast.
    // The call stores a pointer to the text there and returns its length.
    EXPECT_EQ(LoadStringA(nullptr, 1, reinterpret_cast<LPSTR>(&text), 0), 10);
    ASSERT_NE(text, nullptr);
    // Built with the returned length, so the check does not depend on a terminator after the text.
    EXPECT_EQ(std::string(text, 10), "Plain text");
    // A null buffer with a size other than 0 copies nothing and gives 0.
    EXPECT_EQ(LoadStringA(nullptr, 1, nullptr, 81), 0);
}

TEST(SampleCatalogue, DialogKeepsItsControlsInOrder) {
    const vmres::Dialog* d = vmres::FindDialog("SAMPLE_DIALOG");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->style, 0x80C00040u);  // the script's style, and DS_SETFONT for its font
    EXPECT_EQ(d->exStyle, 0x8u);
    EXPECT_EQ(d->x, 10);
    EXPECT_EQ(d->y, 20);
    EXPECT_EQ(d->cx, 200);
    EXPECT_EQ(d->cy, 100);
    EXPECT_STREQ(d->caption, "Sample");
    EXPECT_STREQ(d->className, "Sample Class");
    EXPECT_EQ(d->menu, nullptr);
    EXPECT_STREQ(d->fontName, "System");
    EXPECT_EQ(d->fontPointSize, 8);
    // An assertion that ends the test, because the loop below reads four items and would run past
    // a shorter array.
    ASSERT_EQ(d->itemCount, 4);

    struct Item {
        const char* className;
        const char* text;
        int id;
        uint32_t style, exStyle;
        int x, y, cx, cy;
    };
    // These follow the script's order. The four styles share 0x50000000, which is STYLE_CHILD
    // (0x40000000) with STYLE_VISIBLE (0x10000000) from sample.h. The -3 and the id -1 check that
    // negative numbers keep their sign, and the last control has the name of an icon resource as
    // its text.
    const Item expected[] = {
        {"BUTTON", "&First", 100, 0x50010000u, 0, 5, 6, 50, 14},
        {"STATIC", "Second", 101, 0x50000000u, 0x20u, -3, 30, 60, 12},
        {"LISTBOX", "", -1, 0x50A00041u, 0, 5, 50, 190, 40},
        {"STATIC", "SAMPLE_ICON", 8, 0x50000003u, 0, 170, 5, 18, 20},
    };
    for (int i = 0; i < 4; ++i) {
        const vmres::DialogItem& got = d->items[i];
        const Item& want = expected[i];
        EXPECT_STREQ(got.className, want.className) << i;
        EXPECT_STREQ(got.text, want.text) << i;
        EXPECT_EQ(got.id, want.id) << i;
        EXPECT_EQ(got.style, want.style) << i;
        EXPECT_EQ(got.exStyle, want.exStyle) << i;
        EXPECT_EQ(got.x, want.x) << i;
        EXPECT_EQ(got.y, want.y) << i;
        EXPECT_EQ(got.cx, want.cx) << i;
        EXPECT_EQ(got.cy, want.cy) << i;
    }
}

TEST(SampleCatalogue, NamesAreTextsWithoutRegardToCaseOrNumbers) {
    const vmres::Dialog* byText = vmres::FindDialog("SAMPLE_DIALOG");
    // Comparing the pointers shows that both spellings reach the same record, not merely an equal
    // one.
    EXPECT_EQ(vmres::FindDialog("sample_dialog"), byText);
    // The whole name has to match; the beginning of one is not enough.
    EXPECT_EQ(vmres::FindDialog("SAMPLE"), nullptr);
    EXPECT_EQ(vmres::FindDialog(nullptr), nullptr);

    // A name that a define turns into a number is looked up by number.
    const vmres::Dialog* numbered = vmres::FindDialog(MAKEINTRESOURCEA(7));
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->name, nullptr);
    EXPECT_EQ(numbered->id, 7);
    // A text of '#' and decimal digits is another way to give a number, so it finds the same
    // record as MAKEINTRESOURCEA(7).
    EXPECT_EQ(vmres::FindDialog("#7"), numbered);
    // sample.h defines NUMBERED_DIALOG as 7, and the script's name was replaced by that number
    // when it was compiled, so the word itself is in no table.
    EXPECT_EQ(vmres::FindDialog("NUMBERED_DIALOG"), nullptr);
    EXPECT_EQ(vmres::FindDialog(MAKEINTRESOURCEA(8)), nullptr);
    // With no STYLE, a dialog is a popup with a border and a system menu.
    EXPECT_EQ(numbered->style, 0x80880000u);
    // Parts that the script leaves out come back as null pointers, not as empty strings. Code that
    // reads a dialog has to tell the two apart.
    EXPECT_EQ(numbered->itemCount, 0);
    EXPECT_EQ(numbered->caption, nullptr);
    EXPECT_EQ(numbered->className, nullptr);
    EXPECT_EQ(numbered->fontName, nullptr);

    EXPECT_NE(vmres::FindAcceleratorTable("Sample_Keys"), nullptr);
    // Each kind of resource is searched on its own, so the name of a dialog does not turn up among
    // the accelerator tables.
    EXPECT_EQ(vmres::FindAcceleratorTable("SAMPLE_DIALOG"), nullptr);
    EXPECT_NE(vmres::FindIcon("sample_icon"), nullptr);
    EXPECT_EQ(vmres::FindIcon(MAKEINTRESOURCEA(1)), nullptr);
}

TEST(SampleCatalogue, AcceleratorsMarkTheirLastEntry) {
    const vmres::AcceleratorTable* t = vmres::FindAcceleratorTable("SAMPLE_KEYS");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 4);
    struct Entry {
        uint16_t flags, key, command;
    };
    // The flags of the last entry add up as VIRTKEY 0x01, SHIFT 0x04 and CONTROL 0x08, which is
    // 0x0D, and the end mark 0x80 makes it 0x8D. The script does not state the end mark;
    // EmitCatalogue adds it to the last entry of each table.
    const Entry expected[] = {
        {0x10, 'o', 500},             // ALT, a character entry
        {0x00, 'O', 500},             // case kept
        {0x01, 0x70, 501},            // VIRTKEY
        {0x80 | 0x0D, 'H', 501},      // VIRTKEY, CONTROL, SHIFT, upper-cased key, last entry
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t->entries[i].flags, expected[i].flags) << i;
        EXPECT_EQ(t->entries[i].key, expected[i].key) << i;
        EXPECT_EQ(t->entries[i].command, expected[i].command) << i;
    }
}

TEST(SampleCatalogue, IconHoldsTheFileBytes) {
    const vmres::Icon* icon = vmres::FindIcon("SAMPLE_ICON");
    ASSERT_NE(icon, nullptr);
    std::string file = ReadFile(VELMORA_SOURCE_DIR "/app/velmora.ico");
    // ReadFile gives an empty string for a missing file, so this tells a wrong path from a wrong
    // icon.
    ASSERT_FALSE(file.empty());
    // The sizes must agree before memcmp runs, as it reads file.size() bytes from both sides.
    ASSERT_EQ(icon->size, file.size());
    EXPECT_EQ(std::memcmp(icon->data, file.data(), file.size()), 0);
}

// Registering swaps the whole catalogue and merges nothing: while the second one is in place,
// string 1 and SAMPLE_DIALOG cannot be found.
TEST(SampleCatalogue, ALaterCatalogueReplacesTheFirst) {
    const vmres::Catalogue* sample = vmres::ModuleCatalogue();
    const vmres::String strings[] = {{9, "nine"}};
    vmres::Catalogue other = {strings, 1, nullptr, 0, nullptr, 0, nullptr, 0};
    vmres::RegisterCatalogue(&other);
    char buffer[16];
    EXPECT_EQ(LoadStringA(nullptr, 9, buffer, sizeof buffer), 4);
    EXPECT_EQ(LoadStringA(nullptr, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(vmres::FindDialog("SAMPLE_DIALOG"), nullptr);
    // The second catalogue and its strings live in this function's frame, so the sample has to be
    // put back before the test returns, or later look-ups would go through dead memory. The checks
    // above are EXPECT, which carry on after a failure, so this line is still reached.
    vmres::RegisterCatalogue(sample);
    EXPECT_EQ(LoadStringA(nullptr, 1, buffer, sizeof buffer), 10);
}

TEST(AppIcon, IsOneOpaque32x32ImageInBlackAndLightGrey) {
    std::string ico = ReadFile(VELMORA_SOURCE_DIR "/app/velmora.ico");
    // 6 bytes of file header, 16 for one directory entry and 744 for the image, 766 in all. The
    // assertion also keeps the fixed offsets below inside the string.
    ASSERT_EQ(ico.size(), 6u + 16u + 744u);
    // Plain char may be signed, and a byte such as 0xC0 would then turn negative and spoil the
    // values put together from it.
    auto byte = [&](size_t at) { return static_cast<unsigned char>(ico[at]); };
    // The shift binds tighter than the |, so the second byte becomes the high one: the bytes 0xE8
    // 0x02 give 0x02E8, which is 744.
    auto le16 = [&](size_t at) { return static_cast<unsigned>(byte(at) | byte(at + 1) << 8); };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    EXPECT_EQ(le16(0), 0u);
    EXPECT_EQ(le16(2), 1u);           // an icon
    EXPECT_EQ(le16(4), 1u);           // one image
    EXPECT_EQ(byte(6), 32);           // 32 x 32
    EXPECT_EQ(byte(7), 32);
    EXPECT_EQ(byte(8), 16);           // 16 colours
    EXPECT_EQ(le16(12), 4u);          // 4 bits a pixel
    // A 40-byte header, 16 palette entries of 4 bytes (64), 32 x 32 pixels at half a byte each
    // (512), and a mask of 32 rows of 4 bytes (128).
    EXPECT_EQ(le32(14), 744u);        // 40 + 64 + 512 + 128
    // The offset of the image in the file, just after the 6-byte header and the 16-byte entry.
    EXPECT_EQ(le32(18), 22u);
    const size_t image = 22;
    EXPECT_EQ(le32(image), 40u);
    EXPECT_EQ(le32(image + 4), 32u);
    EXPECT_EQ(le32(image + 8), 64u);  // the colour image and the mask
    EXPECT_EQ(le16(image + 14), 4u);
    // The standard palette: black first, light grey at 7.
    const size_t palette = image + 40;
    EXPECT_EQ(le32(palette), 0u);
    EXPECT_EQ(le32(palette + 7 * 4), 0x00C0C0C0u);
    EXPECT_EQ(le32(palette + 15 * 4), 0x00FFFFFFu);
    std::set<int> used;
    // Each byte holds two pixels, one in its high four bits and one in its low four, so the 512
    // bytes cover all 1024 pixels. The set collects the palette indexes in use: 0 is black and 7
    // light grey.
    for (size_t i = palette + 64; i < palette + 64 + 512; ++i) {
        used.insert(byte(i) >> 4);
        used.insert(byte(i) & 0xF);
    }
    EXPECT_EQ(used, (std::set<int>{0, 7}));
    // A mask bit of 0 means that the pixel is drawn, so a mask of zeros makes the whole icon
    // opaque.
    for (size_t i = palette + 64 + 512; i < ico.size(); ++i) EXPECT_EQ(byte(i), 0) << "mask byte " << i;
}

// --- The reader ---------------------------------------------------------------

struct ErrorCase {
    // Passed to ParseText from memory; each "\n" moves the line number that the message must show
    // on by one.
    const char* script;
    const char* message;  // what the error reads after "<dir>/t.rc:"
};

TEST(RcReader, RefusesWhatItDoesNotKnowWithFileAndLine) {
    Scratch scratch;
    // Present but without an icon header, so it gets past the "cannot open" error and reaches the
    // check of its contents.
    scratch.Write("bad.ico", "this is no icon");
    scratch.Write("badnumber.h", "#define BROKEN 0x1G\n");
    const ErrorCase cases[] = {
        {"STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n",
         "4: error: string 1 is defined twice (first at {D}/t.rc:3)"},
        {"X MENU\nBEGIN\nEND\n", "1: error: resource type MENU is not supported"},
        {"X DIALOGEX 0, 0, 1, 1\n", "1: error: resource type DIALOGEX is not supported"},
        {"X WHATEVER\n", "1: error: unknown resource type 'WHATEVER' after 'X'"},
        {"1 2\n", "1: error: expected a resource type after '1', found '2'"},
        {"STRINGTABLE BEGIN\n UNDEFINED_ID \"x\"\nEND\n",
         "2: error: 'UNDEFINED_ID' is not defined (missing #define or #include?)"},
        {"STRINGTABLE BEGIN\n 1 \"open\nEND\n", "2: error: string is not closed on its line"},
        {"STRINGTABLE BEGIN\n 1 \"C:\\Music\"\nEND\n", "2: error: unknown escape \\M in a string"},
        {"STRINGTABLE BEGIN\n 70000 \"x\"\nEND\n", "2: error: string id 70000 is out of range"},
        {"STRINGTABLE BEGIN\n 1 \"a\"\n", "2: error: string table is never closed (missing END)"},
        {"STRINGTABLE\n 1 \"a\"\nEND\n", "2: error: expected BEGIN or { to open the string table, found '1'"},
        {"D DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"a\", 1, 0, 0, 10, 10\nEND\n",
         "3: error: control statement LTEXT is not supported; write the control as CONTROL"},
        {"D DIALOG 0, 0, 10\nBEGIN\nEND\n", "2: error: expected ',' after the dialog's width, found 'BEGIN'"},
        {"D DIALOG 0, 0, 1, 1\nMENU M\nBEGIN\nEND\n", "2: error: dialog option MENU is not supported"},
        {"D DIALOG 0, 0, 1, 1\nCAPTION Title\nBEGIN\nEND\n",
         "2: error: expected the caption in double quotes, found 'Title'"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\n CONTROL \"a\", 1, \"BUTTON\", 0, 1, 2, 3\nEND\n",
         "4: error: expected ',' after the control's width, found 'END'"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\n CONTROL \"a\", 1, \"BUTTON\", NOT 1, 1, 2, 3, 4\nEND\n",
         "3: error: NOT in styles is not supported"},
        {"D DIALOG 0,0,1,1 BEGIN\nEND\nD DIALOG 0,0,1,1 BEGIN\nEND\n",
         "3: error: dialog D is defined twice (first at {D}/t.rc:1)"},
        {"D DIALOG 0,0,1,1 BEGIN\n", "1: error: dialog is never closed (missing END)"},
        {"A ACCELERATORS BEGIN\n \"ab\", 1\nEND\n",
         "2: error: an accelerator key in quotes must be one character or ^ and a letter"},
        {"A ACCELERATORS BEGIN\n \"a\", 1, ASCII, WINKEY\nEND\n", "2: error: unknown accelerator option WINKEY"},
        {"A ACCELERATORS BEGIN\n \"a\", 1, ASCII, VIRTKEY\nEND\n",
         "2: error: an accelerator cannot be both ASCII and VIRTKEY"},
        {"A ACCELERATORS BEGIN\nEND\n", "1: error: accelerator table A has no entries"},
        {"I ICON \"missing.ico\"\n", "1: error: cannot open icon file \"{D}/missing.ico\""},
        {"I ICON \"bad.ico\"\n", "1: error: \"{D}/bad.ico\" is not an icon file: wrong header"},
        {"I ICON velmora.ico\n", "1: error: expected the icon's file name in double quotes"},
        {"#include \"nothere.h\"\n", "1: error: cannot open include file \"{D}/nothere.h\""},
        {"#include <windows.h>\n", "1: error: #include <...> is not supported"},
        {"#include \"badnumber.h\"\nSTRINGTABLE BEGIN BROKEN \"x\" END\n", "2: error: bad number '0x1G'"},
        {"#if 1\n#endif\n", "1: error: #if is not supported; use #ifdef or #ifndef"},
        {"\n#ifdef X\n", "2: error: #if block is never closed (missing #endif)"},
        {"#endif\n", "1: error: #endif without #ifdef"},
        {"#bogus\n", "1: error: unknown directive #bogus"},
        {"#error stop here\n", "1: error: #error stop here"},
        {"\n/* open comment\n\n", "2: error: comment is never closed (missing */)"},
        {"#define F(x) x\nSTRINGTABLE BEGIN F(1) \"x\" END\n",
         "2: error: 'F' is a macro with arguments, which scripts cannot use"},
        {"LANGUAGE 9\n", "1: error: expected ',' between the language and its sublanguage"},
        {"STRINGTABLE BEGIN 1 \"a\" END\n\"stray\"\n", "2: error: expected a resource type after the string \"stray\""},
    };
    for (const ErrorCase& c : cases) {
        // A new catalogue for each script, so nothing read from one case can count as a duplicate
        // in the next.
        vmrc::Catalogue catalogue;
        std::string error;
        // No t.rc is written here. The path serves to name the script in errors and to give the
        // folder in which includes and icons are looked for.
        EXPECT_FALSE(vmrc::ParseText(c.script, scratch.dir() + "/t.rc", &catalogue, &error)) << c.script;
        std::string expected = scratch.dir() + "/t.rc:" + c.message;
        // Each pass replaces the first {D} that is left. The loop ends because the folder's name,
        // "/tmp/rc_test_" and six characters, contains no {D} itself.
        for (size_t at; (at = expected.find("{D}")) != std::string::npos;) expected.replace(at, 3, scratch.dir());
        // Only the start of the error is compared, so a message may go on after the expected text.
        // An error that is too short still counts as different.
        EXPECT_EQ(error.compare(0, expected.size(), expected), 0) << "script:\n" << c.script << "\ngot:  " << error
                                                                 << "\nwant: " << expected;
    }
}

TEST(RcReader, HeadersGiveOnlyTheirDefines) {
    Scratch scratch;
    // ID_B is 10 + 5 = 15. ID_GONE is undefined again before its #ifdef, so the #else branch makes
    // ID_C 2. The backslash joins LONG_LINE to its next line, giving 0x10 | 0x01 = 0x11. The C
    // code between holds unpaired quotes, which would fail as script text, so lines that are no
    // directives have to be skipped.
    scratch.Write("ids.h",
                  "#pragma once\n"
                  "#ifndef IDS_H\n"
                  "#define IDS_H\n"
                  "/* C code that the script never sees */\n"
                  "int Function(const char* s = \"x'y\", char c = '\"');\n"
                  "double d = 1.5f;\n"
                  "#define ID_A 10\n"
                  "#define ID_B (ID_A + 5) // comment\n"
                  "#define ID_GONE 3\n"
                  "#undef ID_GONE\n"
                  "#ifdef ID_GONE\n"
                  "#define ID_C 1\n"
                  "#else\n"
                  "#define ID_C 2\n"
                  "#endif\n"
                  "#define LONG_LINE 0x10 | \\\n"
                  "    0x01\n"
                  "#endif\n");
    // The header is included twice on purpose, which must do no harm. The script also covers
    // braces for BEGIN and END, an optional comma after an id, neighbouring strings joined into
    // one ("b" "c" is "bc"), an L suffix, and octal, where 010 is 8.
    const std::string script =
        "#include \"ids.h\"\n"
        "#include \"ids.h\"\n"
        "STRINGTABLE { ID_A \"a\" ID_B, \"b\" \"c\" ID_C \"c\" LONG_LINE \"l\" 0x20L \"h\" 010 \"o\" }\n"
        "K ACCELERATORS { \"^C\", ID_A \"x\", ~0 & 0xFF, VIRTKEY }\n";
    std::string path = scratch.Write("t.rc", script);
    vmrc::Catalogue c;
    std::string error;
    ASSERT_TRUE(vmrc::ParseFile(path, &c, &error)) << error;
    ASSERT_EQ(c.strings.size(), 6u);
    // The strings stay in the order of the script and are not sorted by id: 15 comes before 2.
    const std::pair<unsigned, std::string> expected[] = {{10, "a"}, {15, "bc"}, {2, "c"},
                                                         {0x11, "l"}, {0x20, "h"}, {8, "o"}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c.strings[i].id, expected[i].first) << i;
        EXPECT_EQ(c.strings[i].text, expected[i].second) << i;
    }
    ASSERT_EQ(c.acceleratorTables.size(), 1u);
    ASSERT_EQ(c.acceleratorTables[0].entries.size(), 2u);
    EXPECT_EQ(c.acceleratorTables[0].entries[0].key, 3);  // ^C: the control character
    EXPECT_EQ(c.acceleratorTables[0].entries[0].command, 10);
    EXPECT_EQ(c.acceleratorTables[0].entries[1].key, 'X');  // a virtual key: the upper-case letter
    EXPECT_EQ(c.acceleratorTables[0].entries[1].command, 0xFF);
    // Only VIRTKEY is set, although this is the last entry: the end mark 0x80 is not part of the
    // model and appears when the table is written.
    EXPECT_EQ(c.acceleratorTables[0].entries[1].flags, 0x01);
}

TEST(RcEmit, LiteralsHoldTheBytesExactly) {
    // Some inputs are split or given a length for the sake of this file's own compiler: "\xA9" "1"
    // keeps the digit out of the hex escape, "?" "?=" avoids a trigraph, and the 6 carries the
    // text past its zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\t", "\"line\\012feed\\011\""},
        {"caf\xC3\xA9" "1", "\"caf\\303\\2511\""},  // octal escapes stop after three digits
        {"?" "?=", "\"\\?\\?=\""},
        {std::string("nul\0in", 6), "\"nul\\000in\""},
    };
    for (const auto& c : cases) EXPECT_EQ(vmrc::CxxLiteral(c.first), c.second);
}

// --- The tool ---------------------------------------------------------------

struct ToolRun {
    // The tool's exit code, or -1 if it could not be started or did not exit normally.
    int status;
    std::string output;
};

// The arguments go to the shell as they stand, so callers quote their own paths and can pass
// several words at once. popen reads standard output only, so 2>&1 brings the error messages in as
// well.
ToolRun RunVmrc(const std::string& arguments) {
    std::string command = std::string("'") + VMRC_PATH + "' " + arguments + " 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // Called after the output has been read to its end, so the tool is not cut off while it
    // writes. The value is a wait status, from which the exit code has to be extracted.
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(RcTool, WritesTheTablesOrReportsTheErrorAndWritesNothing) {
    Scratch scratch;
    std::string good = scratch.Write("good.rc", "STRINGTABLE BEGIN 5 \"five\" END\n");
    std::string bad = scratch.Write("bad.rc", "\n\nSTRINGTABLE BEGIN 5 five END\n");
    std::string out = scratch.dir() + "/out.cpp";

    ToolRun ok = RunVmrc("'" + good + "' -o '" + out + "'");
    EXPECT_EQ(ok.status, 0) << ok.output;
    // A successful run prints nothing at all.
    EXPECT_EQ(ok.output, "");
    std::string text = ReadFile(out);
    EXPECT_NE(text.find("{5u, \"five\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("vmres::RegisterCatalogue(&kCatalogue)"), std::string::npos) << text;

    std::string badOut = scratch.dir() + "/bad.cpp";
    ToolRun failed = RunVmrc("'" + bad + "' -o '" + badOut + "'");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, bad + ":3: error: expected the string's text in double quotes, found 'five'\n");
    // The script is parsed before any output is opened, so an error in it leaves neither a new
    // file nor a damaged old one.
    EXPECT_NE(::access(badOut.c_str(), F_OK), 0) << "a failed run left an output file";

    ToolRun missing = RunVmrc("'" + scratch.dir() + "/none.rc' -o '" + badOut + "'");
    EXPECT_EQ(missing.status, 1);
    // No line number here, as no line of the script was read.
    EXPECT_EQ(missing.output, scratch.dir() + "/none.rc: error: cannot open the resource script\n");

    // In turn: no arguments, no output, no input, two inputs, -o without its value, and an unknown
    // option. The files need not exist, because the arguments are refused before one is opened.
    for (const char* args : {"", "only.rc", "-o out.cpp", "a.rc b.rc -o out.cpp", "a.rc -o", "-x a.rc -o o.cpp"}) {
        ToolRun usage = RunVmrc(args);
        EXPECT_EQ(usage.status, 2) << args;
        EXPECT_EQ(usage.output, "usage: vmrc INPUT.rc -o OUTPUT.cpp\n") << args;
    }
}

}  // namespace
