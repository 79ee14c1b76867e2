// Which session bus the program may use: the one the environment names, or
// none at all (never one started for it).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/session_bus.h"

namespace {

// Sets the two variables for one case and puts them back afterwards.
class SessionBusEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are saved before the first assertion, because TearDown runs even when SetUp fails
        // and would otherwise unset them.
        Save("DBUS_SESSION_BUS_ADDRESS", &address_);
        Save("XDG_RUNTIME_DIR", &runtime_);
        char pattern[] = "/tmp/session_bus_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // mkdtemp fills in the X's in place, so the array holds the folder's real name only after
        // the call.
        folder_ = pattern;
    }
    // The file goes first, as rmdir removes only an empty folder.
    void TearDown() override {
        ::unlink((folder_ + "/bus").c_str());
        ::rmdir(folder_.c_str());
        Restore("DBUS_SESSION_BUS_ADDRESS", address_);
        Restore("XDG_RUNTIME_DIR", runtime_);
    }
    static void Set(const char* name, const char* value) {
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    std::string folder_;

private:
    // An unset variable and an empty one both leave value empty; set tells them apart for Restore.
    struct Saved { bool set = false; std::string value; };
    static void Save(const char* name, Saved* saved) {
        const char* v = ::getenv(name);
        saved->set = v != nullptr;
        // Copied, since a later setenv or unsetenv may invalidate getenv's pointer.
        saved->value = v ? v : "";
    }
    static void Restore(const char* name, const Saved& saved) { Set(name, saved.set ? saved.value.c_str() : nullptr); }
    Saved address_, runtime_;
};

TEST_F(SessionBusEnvironment, ANamedBusIsKeptAndNoneIsNeverStarted) {
    struct Case {
        const char* address;      // nullptr: unset
        bool runtimeDir;          // XDG_RUNTIME_DIR names the scratch folder
        bool busSocket;           // ... and it holds "bus"
        bool named;               // SessionBusNamed, before and after the keeping
        const char* addressAfter; // DBUS_SESSION_BUS_ADDRESS after KeepToTheSessionsBus
    };
    // With no address, or an empty one, the "bus" file decides: when present the variable stays as
    // it was, when absent it becomes "disabled:". An address already given is kept, and
    // "disabled:" counts as no bus.
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", false, false, true, "unix:path=/run/user/1000/bus"},
        {"disabled:", false, false, false, "disabled:"},
        {nullptr, true, true, true, nullptr},
        {"", true, true, true, ""},
        {nullptr, true, false, false, "disabled:"},
        {nullptr, false, false, false, "disabled:"},
        {"", false, false, false, "disabled:"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.address ? c.address : "(unset)") + (c.runtimeDir ? " runtime" : "") +
                                 (c.busSocket ? " bus" : "");
        Set("DBUS_SESSION_BUS_ADDRESS", c.address);
        Set("XDG_RUNTIME_DIR", c.runtimeDir ? folder_.c_str() : nullptr);
        ::unlink((folder_ + "/bus").c_str());
        // A plain empty file stands for the socket, so only its presence counts. The unlink above
        // keeps the fourth case's file from reaching the fifth, which expects none.
        if (c.busSocket) std::fclose(std::fopen((folder_ + "/bus").c_str(), "w"));
        EXPECT_EQ(host::SessionBusNamed(), c.named) << name;
        host::KeepToTheSessionsBus();
        const char* after = ::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.addressAfter)
            EXPECT_STREQ(after, c.addressAfter) << name;
        else
            EXPECT_EQ(after, nullptr) << name;
        // Asked again because the call may have just written "disabled:", which must not turn the
        // answer to true.
        EXPECT_EQ(host::SessionBusNamed(), c.named) << name;
    }
}

}  // namespace
