// The screen-saver password of Windows 95, 98 and Me on the simulated
// system: when the show asks before it closes, how it takes the answer,
// what it tells the system, and "/a" changing the password; every way the
// system can lack a piece leaves the saver closing as it does without one.
#include "saver/password.h"
#include "tests/sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char PASSWORD_VALUE[] = "Control Panel\\Desktop\\ScreenSaveUsePassword";
const HWND SAVER_WINDOW = reinterpret_cast<HWND>(uintptr_t(0x1234));

std::string Dword(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

sim::Config Machine(bool windows_9x, DWORD type, const std::string& value) {
    sim::Config config;
    config.windows_9x = windows_9x;
    if (!value.empty()) config.user_registry[PASSWORD_VALUE] = sim::RegistryValue{type, value};
    return config;
}

// The SPI_SCREENSAVERRUNNING calls made, as their uparam in turn.
std::string RunningCalls() {
    std::string calls;
    for (const sim::SystemParameterCall& call : sim::system_parameters())
        if (call.action == SPI_SCREENSAVERRUNNING) calls += call.uparam ? "on " : "off ";
    return calls;
}

struct CheckCase {
    const char* name;
    sim::Config machine;
    bool asks;  // StartPasswordCheck's answer, and whether closing asks
};

class PasswordCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(PasswordCheck, AsksOnlyWhereTheSystemLeavesItToTheSaver) {
    const CheckCase& c = GetParam();
    sim::Config machine = c.machine;
    // Wrong, then cancelled, then right: the show goes on until the last.
    machine.password_answers = {FALSE, FALSE, TRUE};
    sim::Reset(machine);
    EXPECT_EQ(StartPasswordCheck(), c.asks ? 1 : 0);
    if (c.asks) {
        EXPECT_EQ(PasswordAllowsClose(SAVER_WINDOW), 0);
        EXPECT_EQ(PasswordAllowsClose(SAVER_WINDOW), 0);
        EXPECT_EQ(PasswordAllowsClose(SAVER_WINDOW), 1);
        ASSERT_EQ(sim::password_calls().size(), 3u);
        EXPECT_EQ(sim::password_calls()[0].function, "VerifyScreenSavePwd");
        EXPECT_EQ(sim::password_calls()[0].window, SAVER_WINDOW);
    } else {
        EXPECT_EQ(PasswordAllowsClose(SAVER_WINDOW), 1);
        EXPECT_TRUE(sim::password_calls().empty());
    }
    EndPasswordCheck();
    // Ctrl+Alt+Del is kept away exactly while a password guards the show.
    EXPECT_EQ(RunningCalls(), c.asks ? "on off " : "");
    EXPECT_EQ(sim::modules_loaded(), 0);
    EXPECT_EQ(sim::registry_keys_open(), 0);
    // After the end nothing asks any more.
    EXPECT_EQ(PasswordAllowsClose(SAVER_WINDOW), 1);
}

sim::Config Without(sim::Config config, const char* dll, const char* function) {
    if (dll) config.system_dlls.erase(dll);
    if (function) config.missing_functions.insert(function);
    return config;
}

const sim::Config PROTECTED_98 = Machine(true, REG_DWORD, Dword(1));

INSTANTIATE_TEST_SUITE_P(
    Saver, PasswordCheck,
    testing::Values(
        CheckCase{"Protected98Dword", PROTECTED_98, true},
        CheckCase{"Protected95Binary", Machine(true, REG_BINARY, std::string("\1\0\0\0", 4)), true},
        CheckCase{"ProtectedAsText", Machine(true, REG_SZ, std::string("1\0", 2)), true},
        CheckCase{"Unprotected98", Machine(true, REG_DWORD, Dword(0)), false},
        CheckCase{"UnprotectedText", Machine(true, REG_SZ, std::string("0\0", 2)), false},
        CheckCase{"NoValue", Machine(true, REG_DWORD, ""), false},
        CheckCase{"ValueOfAnotherType", Machine(true, 7 /* REG_MULTI_SZ */, "1\0\0"), false},
        CheckCase{"ValueTooLong", Machine(true, REG_BINARY, std::string(40, '\1')), false},
        // NT asks for the password itself, whatever the value says.
        CheckCase{"ProtectedNt", Machine(false, REG_DWORD, Dword(1)), false},
        CheckCase{"NoPasswordCpl", Without(PROTECTED_98, "PASSWORD.CPL", nullptr), false},
        CheckCase{"NoVerifyFunction", Without(PROTECTED_98, nullptr, "VerifyScreenSavePwd"),
                  false}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(Password, CheckIsLoadedFromTheSystemDirectoryOnly) {
    sim::Config machine = PROTECTED_98;
    machine.system_dir = "C:\\WIN98\\SYSTEM\\";
    sim::Reset(machine);
    ASSERT_EQ(StartPasswordCheck(), 1);
    ASSERT_EQ(sim::libraries_loaded().size(), 1u);
    EXPECT_EQ(sim::libraries_loaded()[0], "C:\\WIN98\\SYSTEM\\PASSWORD.CPL");
    EndPasswordCheck();

    // A system directory too long for the name: nothing loaded from elsewhere.
    machine.system_dir = "C:\\" + std::string(250, 'D');
    sim::Reset(machine);
    EXPECT_EQ(StartPasswordCheck(), 0);
    EXPECT_TRUE(sim::libraries_loaded().empty());
    EXPECT_EQ(PasswordAllowsClose(SAVER_WINDOW), 1);
}

TEST(Password, StartedTwiceHoldsOneCheck) {
    sim::Reset(PROTECTED_98);
    ASSERT_EQ(StartPasswordCheck(), 1);
    ASSERT_EQ(StartPasswordCheck(), 1);
    EXPECT_EQ(sim::modules_loaded(), 1);
    EndPasswordCheck();
    EXPECT_EQ(sim::modules_loaded(), 0);
    EXPECT_EQ(RunningCalls(), "on off on off ");
}

struct ChangeCase {
    const char* name;
    sim::Config machine;
    bool changes;
};

class PasswordChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(PasswordChange, RunsTheSystemDialogOn9xOnly) {
    const ChangeCase& c = GetParam();
    sim::Reset(c.machine);
    EXPECT_EQ(ChangePassword(SAVER_WINDOW), c.changes ? 1 : 0);
    if (c.changes) {
        ASSERT_EQ(sim::password_calls().size(), 1u);
        EXPECT_EQ(sim::password_calls()[0].function, "PwdChangePasswordA");
        EXPECT_EQ(sim::password_calls()[0].provider, "SCRSAVE");
        EXPECT_EQ(sim::password_calls()[0].window, SAVER_WINDOW);
    } else {
        EXPECT_TRUE(sim::password_calls().empty());
    }
    EXPECT_EQ(sim::modules_loaded(), 0);
}

sim::Config Windows98() {
    sim::Config config;
    config.windows_9x = true;
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Saver, PasswordChange,
    testing::Values(ChangeCase{"Windows98", Windows98(), true},
                    ChangeCase{"Nt", sim::Config(), false},
                    ChangeCase{"NoMpr", Without(Windows98(), "MPR.DLL", nullptr), false},
                    ChangeCase{"NoChangeFunction",
                               Without(Windows98(), nullptr, "PwdChangePasswordA"), false}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
