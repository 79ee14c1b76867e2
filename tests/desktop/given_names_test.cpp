// The names a user gave for songs that name no file, found again from the
// host path the program's upper-cased form of them maps to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/given_names.h"
#include "platform/desktop.h"
#include "tests/desktop/scratch_folder.h"

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string Windows(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

class GivenNames : public InScratchFolder {
protected:
    void TearDown() override {
        platform::SetProgramArguments({});
        InScratchFolder::TearDown();
    }
    // What the program's queue makes of the host path, mapped back.
    static std::string AsTheProgramHasIt(const std::string& hostPath) {
        return platform::HostPathOf(Upper(Windows(hostPath)));
    }
};

TEST_F(GivenNames, AMissingNameIsFoundAsGivenAndAnExistingOneIsNotKept) {
    const std::string missing = root_ + "/Missing Song.mid";
    const std::string there = root_ + "/There.mid";
    std::ofstream(there) << "x";
    desktop::RememberGiven(missing);
    desktop::RememberGiven(there);
    EXPECT_EQ(desktop::GivenName(AsTheProgramHasIt(missing)), missing);
    EXPECT_EQ(desktop::GivenName(AsTheProgramHasIt(there)), "") << "its file knows its name";
    EXPECT_EQ(desktop::GivenName(AsTheProgramHasIt(root_ + "/other.mid")), "");
}

TEST_F(GivenNames, ASongIsSaidByItsPathUnlessItNamesNoFileAndANameWasGiven) {
    const std::string missing = root_ + "/Gone.mid";
    const std::string there = root_ + "/Here.mid";
    std::ofstream(there) << "x";
    desktop::RememberGiven(missing);
    EXPECT_EQ(desktop::AsGiven(AsTheProgramHasIt(missing)), missing);
    EXPECT_EQ(desktop::AsGiven(there), there);
    const std::string other = root_ + "/Never Given.mid";
    EXPECT_EQ(desktop::AsGiven(other), other);
}

TEST_F(GivenNames, TheCommandLineTakenAsOnePathIsFoundAsTheUserWroteIt) {
    // The second word names a file: the program's command line gives it in
    // full, the whole line still names nothing.
    std::ofstream(root_ + "/a.mid") << "x";
    platform::SetProgramArguments({"missing.mid", "a.mid"});
    desktop::RememberCommandLine(root_ + "/missing.mid a.mid");
    const std::string tail = "MISSING.MID " + Upper(Windows(root_)) + "\\A.MID";
    EXPECT_EQ(desktop::GivenName(platform::HostPathOf(tail)), root_ + "/missing.mid a.mid");
}

}  // namespace
