// A fresh folder under /tmp for each test, its current folder while the
// test runs (so relative names are found in it), removed afterwards.
#ifndef VELMORA_TESTS_DESKTOP_SCRATCH_FOLDER_H
#define VELMORA_TESTS_DESKTOP_SCRATCH_FOLDER_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

class InScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(cwd_), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string root_;
    char cwd_[4096];
};

#endif
