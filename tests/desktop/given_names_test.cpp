// The names a user gave for songs that name no file, found again from the
// host path the program's upper-cased form of them maps to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/given_names.h"
#include "platform/desktop.h"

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

class GivenNames : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-given-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override {
        platform::SetProgramArguments({});
        ASSERT_EQ(chdir(cwd_), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // What the program's queue makes of the host path, mapped back.
    static std::string AsTheProgramHasIt(const std::string& hostPath) {
        return platform::HostPathOf(Upper(Windows(hostPath)));
    }
    std::string root_;
    char cwd_[4096];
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
