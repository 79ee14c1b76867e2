// The SoundFont library as the sequencer uses it: one SoundFont for all
// songs, views that hold only the presets the songs use, the budget for
// recent songs across every player, and the song got ready ahead.
#include "sequencer_fixture.h"

namespace {

using namespace sequencer_testing;

TEST_F(SequencerTest, SongsShareOneSoundFont) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* a = Open(Chord(), 44100);
    winmm::DeviceSong* b = Open(HeldNote(), 22050, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(Peak(Render(a, 300, 44100)), 0.01f);
    EXPECT_GT(Peak(Render(b, 300, 22050, 1)), 0.01f);
    Close(a);
    // The next song reuses the synthesiser, from a clean state.
    winmm::DeviceSong* c = Open(Chord(), 44100);
    ASSERT_NE(c, nullptr);
    std::vector<float> sound = Render(c, 300, 44100);
    EXPECT_GT(Peak(sound), 0.01f);
}

// A song's synthesiser holds the presets its notes sound with, and only
// those: not a program chosen for a channel that never plays, not the
// power-on piano the song changes before its first note. With no budget
// for recent songs, the next song on the same synthesiser lets the last
// one's go as soon as its own are there.
TEST_F(SequencerTest, ASongHoldsOnlyThePresetsItsNotesUse) {
    soundfont::testing::SetRecentBudget(0);
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    Bytes a = Smf(0, 480,
                  {Track().Program(0, 0, 1).Program(0, 1, 0).NoteOn(0, 0, 70, 100).NoteOn(0, 9, 40, 100)
                       .NoteOff(480, 0, 70).NoteOff(0, 9, 40).End()});
    Bytes drums = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    winmm::DeviceSong* first = Open(a);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(Peak(Render(first, 200)), 0.01f);
    EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);  // 0/1 and the kit
    Close(first);
    winmm::DeviceSong* second = Open(drums);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(Peak(Render(second, 200)), 0.01f);
    EXPECT_EQ(soundfont::testing::HeldPresets(), 1u);
}

// Within the budget for recent songs, a view keeps the presets of the songs
// before its own: a song played again, or any song whose presets the view
// holds, is served as it is, with nothing read; past the budget the oldest
// songs' presets go first.
TEST_F(SequencerTest, SongsPlayedBeforeAreServedByTheViewAsItIs) {
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    const Bytes songs[] = {
        Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()}),
        Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()}),
        Smf(0, 480, {Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End()}),
    };
    struct Case {
        const char* name;
        uint64_t budget;
        size_t held;   // presets held after every song has played once
        size_t views;  // views loaded for two rounds of the three songs
    };
    const Case cases[] = {
        {"every song fits", 1 << 20, 3, 3},
        {"a song alone", 0, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soundfont::testing::SetRecentBudget(c.budget);
        for (int round = 0; round < 2; ++round) {
            for (const Bytes& song : songs) {
                winmm::DeviceSong* s = Open(song);
                ASSERT_NE(s, nullptr);
                EXPECT_GT(Peak(Render(s, 200)), 0.01f);
                Close(s);
            }
            if (round == 0) EXPECT_EQ(soundfont::testing::HeldPresets(), c.held);
        }
        EXPECT_EQ(soundfont::testing::ViewsLoaded(), c.views);
        soundfont::testing::Unload();
    }
}

// The budget for recent songs holds for the whole library: a song that gets
// a synthesiser of its own while another song still plays (or rings out)
// makes that player's parked views go when they are past the budget, and
// the song that plays on sounds exactly as it would have.
TEST_F(SequencerTest, AnotherPlayersParkedViewsGoPastTheBudget) {
    const std::string font = Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked));
    soundfont::testing::SetSearchPaths({font});
    const Bytes pad = Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    // Bank 8, which the SoundFont lacks: the synthesiser falls back to the
    // lead of bank 0, and must choose it again whenever its channels do.
    const Bytes lead = Smf(0, 480, {Track().Event(0, {0xB0, 0, 8}).Program(0, 0, 0).NoteOn(0, 0, 60, 100)
                                        .NoteOn(240, 0, 67, 90).NoteOff(720, 0, 60).NoteOff(0, 0, 67).End()});
    const Bytes kit = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    winmm::sf2view::Layout layout;
    ASSERT_TRUE(winmm::sf2view::ReadLayout(font, &layout));
    // The pad and the lead fit; the kit's samples on top of them do not.
    const uint64_t budget = winmm::sf2view::SampleBytes(layout, {{0, 1}, {0, 0}});
    ASSERT_GT(winmm::sf2view::SampleBytes(layout, {{0, 1}, {0, 0}, {128, 0}}), budget);
    std::vector<float> alone, beside;
    for (bool withKit : {false, true}) {
        SCOPED_TRACE(withKit ? "a second song beside it" : "the song alone");
        soundfont::testing::Unload();
        soundfont::testing::SetRecentBudget(budget);
        winmm::DeviceSong* first = Open(pad);
        ASSERT_NE(first, nullptr);
        EXPECT_GT(Peak(Render(first, 100)), 0.01f);
        Close(first);
        winmm::DeviceSong* playing = Open(lead);  // the pad's view parked beside the lead's
        ASSERT_NE(playing, nullptr);
        std::vector<float> sound = Render(playing, 100);
        EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);
        if (withKit) {
            winmm::DeviceSong* second = Open(kit);  // on a second synthesiser
            ASSERT_NE(second, nullptr);
            EXPECT_GT(Peak(Render(second, 100)), 0.01f);
            EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);  // the lead's and the kit's
            Close(second);
        }
        std::vector<float> rest = Render(playing, 400);
        sound.insert(sound.end(), rest.begin(), rest.end());
        Close(playing);
        (withKit ? beside : alone) = sound;
    }
    EXPECT_GT(Peak(alone, alone.size() / 2), 0.01f);  // the second note sounds after the second song came
    EXPECT_EQ(alone, beside);
}

// The song a player is started with is got ready ahead, on the worker; the
// open of that file, by whatever path names it, takes that synthesiser
// rather than ordering another. Another song opened first lets it go; a
// file that is not a song gets nothing ready.
TEST_F(SequencerTest, TheCommandLineSongIsGotReadyAheadAndTakenByItsOpen) {
    soundfont::testing::SetRecentBudget(0);  // a view holds its song's presets alone
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    Bytes lead = Smf(0, 480, {Track().NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    Bytes kit = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    struct Case {
        const char* name;
        bool aheadIsASong;
        bool openTheSameFile;
        size_t fills;  // synthesisers got ready: the one ahead is the song's own
    };
    const Case cases[] = {
        {"the same file, named another way", true, true, 1},
        {"another song first", true, false, 2},
        {"not a song", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ahead = Write("ahead.mid", c.aheadIsASong ? lead : Bytes(100, 'x'));
        std::string other = Write("other.mid", kit);
        // As the player starts: the SoundFont first, then the song ahead.
        winmm::soundfont::Preload();
        winmm::sequencer::PrepareAhead(ahead);
        std::string dir = base_.substr(0, base_.rfind('/'));
        std::string opened = c.openTheSameFile ? dir + "/./" + ahead.substr(dir.size() + 1) : other;
        winmm::DeviceSong* song = nullptr;
        ASSERT_EQ(Sequencer().open(opened, {44100, 2}, &song), 0u);
        open_.push_back(song);
        EXPECT_GT(Peak(Render(song, 200)), 0.01f);
        EXPECT_EQ(soundfont::testing::Fills(), c.fills);
        EXPECT_EQ(soundfont::testing::HeldPresets(), 1u);  // the opened song's alone
        Close(song);
        soundfont::testing::Unload();
    }
    // Got ready and never opened: nothing of it stays once the SoundFont is
    // let go.
    winmm::soundfont::Preload();
    winmm::sequencer::PrepareAhead(Write("ahead.mid", lead));
    soundfont::testing::Unload();
    EXPECT_EQ(soundfont::testing::HeldPresets(), 0u);
}

TEST_F(SequencerTest, PreloadIsWaitedForByTheFirstRender) {
    REQUIRE_SOUNDFONT();
    soundfont::Preload();
    soundfont::Preload();  // once is enough; more calls change nothing
    winmm::DeviceSong* song = Open(Chord());
    ASSERT_NE(song, nullptr);
    EXPECT_GT(Peak(Render(song, 300)), 0.01f);
    EXPECT_FALSE(soundfont::LoadedPath().empty());
}

}  // namespace
