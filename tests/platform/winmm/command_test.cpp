// The media command reader: which texts read, which errors the others get,
// and what the program's own commands read as.
#include "winmm/command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using winmm::Command;
using winmm::ParseCommand;
using winmm::SeekTarget;
using winmm::StatusItem;
using winmm::Verb;

// Hands command texts to ParseCommand and checks the error number it returns and, for texts that
// read, the fields it fills in a Command. A table of texts with their expected errors drives one
// parameterized test; the single tests after it look at verb, device, times, flags and items. The
// table settles only whether a text reads, so a change to how a value is stored shows up in the
// single tests alone. The files and aliases named need not exist, because reading a command does
// not open anything.
struct ReadCase {
    const char* text;
    MCIERROR expected;
};

class CommandReadTest : public ::testing::TestWithParam<ReadCase> {};

// The text is added to the failure message because the generated test names carry just a row
// number.
TEST_P(CommandReadTest, Result) {
    Command c;
    EXPECT_EQ(ParseCommand(GetParam().text, &c), GetParam().expected) << GetParam().text;
}

// The rows pin down where one error ends and the next begins. 4294967295 is the largest time that
// reads and 4294967296 is out of range, while "abc" or "-5" is no number at all and counts as a
// missing parameter. A quoted word is not taken as a verb or keyword, hence the errors for "play"
// and "length" in quotes. A quote left open counts as a missing name. Times in the wrong order,
// such as from 200 to 100, are refused while reading, without knowing the song's length.
const ReadCase kReadCases[] = {
    // What the program sends.
    {"open \\HOME\\ANN\\A.MID type sequencer alias snddev", 0},
    {"open \"\\HOME\\ANN\\MY MUSIC\\A.MID\" type sequencer alias snddev", 0},
    {"open C:\\SOUND\\A.WAV type waveaudio alias snddev", 0},
    {"set snddev time format milliseconds", 0},
    {"play snddev notify", 0},
    {"pause snddev", 0},
    {"close snddev", 0},
    {"status snddev length", 0},
    {"status snddev position", 0},
    {"status snddev mode", 0},
    // The rest of the language.
    {"stop snddev", 0},
    {"resume snddev notify", 0},
    {"seek snddev to start", 0},
    {"seek snddev to end", 0},
    {"seek snddev to 1500", 0},
    {"status snddev ready", 0},
    {"status snddev time format", 0},
    {"status snddev start position", 0},
    {"status snddev media present", 0},
    {"play snddev from 100 to 200 notify", 0},
    {"play snddev to 4294967295", 0},
    {"set snddev time format ms", 0},
    {"close all wait", 0},
    {"  PLAY\tSNDDEV   NOTIFY  ", 0},
    {"open a.wav", 0},
    // Verbs.
    {"", MCIERR_UNRECOGNIZED_COMMAND},
    {"   ", MCIERR_UNRECOGNIZED_COMMAND},
    {"record snddev", MCIERR_UNRECOGNIZED_COMMAND},
    {"\"play\" snddev", MCIERR_UNRECOGNIZED_COMMAND},
    {"playx snddev", MCIERR_UNRECOGNIZED_COMMAND},
    // Devices and values left out.
    {"play", MCIERR_MISSING_PARAMETER},
    {"open", MCIERR_MISSING_PARAMETER},
    {"open \"\" type waveaudio", MCIERR_MISSING_PARAMETER},
    {"open \"a.wav type waveaudio", MCIERR_MISSING_PARAMETER},
    {"open a.wav type", MCIERR_MISSING_PARAMETER},
    {"open a.wav alias", MCIERR_MISSING_PARAMETER},
    {"open a.wav alias \"\"", MCIERR_MISSING_PARAMETER},
    {"status snddev", MCIERR_MISSING_PARAMETER},
    {"status snddev time", MCIERR_MISSING_PARAMETER},
    {"status snddev start", MCIERR_MISSING_PARAMETER},
    {"set snddev", MCIERR_MISSING_PARAMETER},
    {"set snddev time", MCIERR_MISSING_PARAMETER},
    {"set snddev time format", MCIERR_MISSING_PARAMETER},
    {"seek snddev", MCIERR_MISSING_PARAMETER},
    {"seek snddev to", MCIERR_MISSING_PARAMETER},
    {"play snddev from", MCIERR_MISSING_PARAMETER},
    {"play snddev from abc", MCIERR_MISSING_PARAMETER},
    {"play snddev to -5", MCIERR_MISSING_PARAMETER},
    // Keywords that do not belong.
    {"status snddev volume", MCIERR_UNRECOGNIZED_KEYWORD},
    {"play snddev loudly", MCIERR_UNRECOGNIZED_KEYWORD},
    {"play snddev wait", MCIERR_UNRECOGNIZED_KEYWORD},
    {"pause snddev from 10", MCIERR_UNRECOGNIZED_KEYWORD},
    {"close snddev alias x", MCIERR_UNRECOGNIZED_KEYWORD},
    {"open a.wav type waveaudio alias snddev extra", MCIERR_UNRECOGNIZED_KEYWORD},
    {"set snddev time format furlongs", MCIERR_UNRECOGNIZED_KEYWORD},
    {"set snddev audio all off", MCIERR_UNRECOGNIZED_KEYWORD},
    {"status snddev \"length\"", MCIERR_UNRECOGNIZED_KEYWORD},
    // Values out of range or in conflict.
    {"play snddev from 4294967296", MCIERR_OUTOFRANGE},
    {"play snddev from 99999999999999999999999", MCIERR_OUTOFRANGE},
    {"play snddev from 200 to 100", MCIERR_OUTOFRANGE},
    {"set snddev time format samples", MCIERR_BAD_TIME_FORMAT},
    {"set snddev time format smpte", MCIERR_BAD_TIME_FORMAT},
    {"status snddev length position", MCIERR_FLAGS_NOT_COMPATIBLE},
    {"seek snddev to start to end", MCIERR_FLAGS_NOT_COMPATIBLE},
};

// Tests are numbered by their place in the table, so a row put in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Table, CommandReadTest, ::testing::ValuesIn(kReadCases));

TEST(CommandRead, OpenOfTheProgram) {
    Command c;
    ASSERT_EQ(ParseCommand("open \\HOME\\ANN\\A.MID type sequencer alias snddev", &c), 0u);
    EXPECT_EQ(c.verb, Verb::Open);
    EXPECT_EQ(c.device, "\\HOME\\ANN\\A.MID");
    EXPECT_EQ(c.type, "sequencer");
    EXPECT_EQ(c.alias, "snddev");
    EXPECT_FALSE(c.notify);
}

TEST(CommandRead, QuotedElementKeepsItsBlanks) {
    Command c;
    // The two blanks inside the quotes have to survive, while outside quotes a run of blanks
    // merely separates words. The quotes themselves are not part of the device name.
    ASSERT_EQ(ParseCommand("open \"C:\\MY  MUSIC\\A.WAV\" type waveaudio alias snddev", &c), 0u);
    EXPECT_EQ(c.device, "C:\\MY  MUSIC\\A.WAV");
}

TEST(CommandRead, PlayFromTo) {
    Command c;
    ASSERT_EQ(ParseCommand("play snddev from 100 to 2500 notify", &c), 0u);
    EXPECT_EQ(c.verb, Verb::Play);
    // The flags say whether a time was given; the value alone could not, since 0 is a valid start.
    EXPECT_TRUE(c.hasFrom && c.hasTo && c.notify);
    EXPECT_EQ(c.from, 100u);
    EXPECT_EQ(c.to, 2500u);
}

TEST(CommandRead, StatusAndSeekItems) {
    // The upper-case row shows that item words are read in any case.
    const struct {
        const char* text;
        StatusItem item;
    } kItems[] = {{"status x length", StatusItem::Length},
                  {"status x POSITION", StatusItem::Position},
                  {"status x mode", StatusItem::Mode},
                  {"status x ready", StatusItem::Ready},
                  {"status x time format", StatusItem::TimeFormat}};
    for (const auto& item : kItems) {
        // A new Command for each text, so an item left over from the round before cannot make a
        // check pass.
        Command c;
        ASSERT_EQ(ParseCommand(item.text, &c), 0u) << item.text;
        EXPECT_EQ(c.item, item.item) << item.text;
    }
    Command c;
    ASSERT_EQ(ParseCommand("seek x to 42", &c), 0u);
    // A number selects the Position target and is stored in seekTo.
    EXPECT_EQ(c.seekTarget, SeekTarget::Position);
    EXPECT_EQ(c.seekTo, 42u);
}

TEST(CommandRead, AnUnquotedNameWithBlanksIsNotOneElement) {
    // Its words after the first are read as keywords, so the open fails
    // instead of opening a file that the command did not name.
    Command c;
    // The device ends at C:\MY, and the next word, MUSIC\A, is no keyword.
    EXPECT_EQ(ParseCommand("open C:\\MY  MUSIC\\A B.MID type sequencer alias snddev", &c),
              MCIERR_UNRECOGNIZED_KEYWORD);
    // Here the second word merely starts with TYPE. Which error results is left open; the text
    // just must not read.
    EXPECT_NE(ParseCommand("open C:\\MY TYPE\\A.MID type sequencer alias snddev", &c), 0u);
}

TEST(CommandRead, LongTextIsRefusedWhole) {
    // The command at the front is valid and blanks at the end are otherwise ignored, so length is
    // the one reason to refuse it. The text is over the limit by the 21 characters before the
    // added blanks.
    std::string text = "status snddev length " + std::string(winmm::kMaxCommandLength, ' ');
    Command c;
    EXPECT_EQ(ParseCommand(text, &c), MCIERR_PARAM_OVERFLOW);
}

}  // namespace
