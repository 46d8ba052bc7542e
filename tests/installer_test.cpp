// The installer shell run against the simulated Windows: the whole
// sequence from InstallerMain, each check and dialog on its own, the files
// and settings it leaves, and what it does when the platform fails it.
#include "installer/installer.h"

#include "bitstream_writer.h"
#include "encoder/encoder.h"
#include "package/names.h"
#include "package/package.h"
#include "entries.h"
#include "pe_writer.h"
#include "tests/sim/sim.h"

#include <gtest/gtest.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Shared by the confirmation and the Disk Full prompt; both offer a Cancel that stops the run.
constexpr UINT CONFIRM_TYPE = MB_OKCANCEL | MB_ICONINFORMATION;
constexpr UINT COMPLETE_TYPE = MB_OK | MB_ICONEXCLAMATION;

// Text that compresses a little but not to nothing.
std::string Bytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Unsigned arithmetic wraps, so a seed gives the same text on every platform and run, and
    // expected contents can be rebuilt instead of stored.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // About one byte in four comes from the generator's top bits; the others follow the
        // 13-character phrase by position, which leaves the encoder repeats to find.
        out[i] = (state >> 16) % 4 == 0 ? char(state >> 24) : "screen saver "[i % 13];
    }
    return out;
}

using testpe::Compressed;
using testpe::Stored;

// The three sizes add up to 11,500, the figure written out in the confirmation texts below;
// changing one size means changing those texts.
const std::string SAVER = Bytes(6000, 1);
const std::string DATA = Bytes(3000, 2);
const std::string EXTRA = Bytes(2500, 3);

// Sample.exe: the saver and the third entry compressed, the data file stored.
std::vector<testpe::Entry> SampleEntries() {
    // The order decides the destination: entry 0 becomes the saver, entry 1 the .DAT file and the
    // third a numbered file, so .TMP is the one extension that reaches a file name.
    return {Compressed(SAVER), Stored(DATA), Compressed(EXTRA, ".TMP")};
}

// The 19 is the number given to the third entry, which becomes FILE0019.TMP.
std::string SampleInstaller() { return testpe::BuildInstaller("Fish Tank", 19, SampleEntries()); }

struct Outcome {
    // Stays -1 when the run is stopped by WouldBlock, so a status of 0 shows that InstallerMain
    // returned or that the process ended with 0.
    int status = -1;
    bool ended_inside = false; // the process ended before InstallerMain returned
};

// A fresh machine with the installer file at the module path (none when
// `installer` is empty) and the globals as a new process has them.
void ClearGlobals() {
    // Several runs share one test process, so without this the title, saver name and size total of
    // one run would still be there in the next.
    app_instance = nullptr;
    std::memset(saver_title, 0, sizeof saver_title);
    std::memset(saver_file_name, 0, sizeof saver_file_name);
    install_size_total = 0;
}

// A test that needs earlier files on the machine puts them there between this call and the run, as
// Reset makes the machine anew.
void Prepare(const sim::Config& config, const std::string& installer) {
    sim::Reset(config);
    ClearGlobals();
    if (!installer.empty()) sim::PutFile(config.module_path, installer);
}

// The simulation turns the end of the process into a ProcessExit exception, which unwinds to here
// and lets the test look at the machine afterwards. A message loop with nothing left to fetch
// arrives as WouldBlock and fails the test instead of hanging it.
Outcome RunInstaller(HINSTANCE previous = nullptr) {
    Outcome outcome;
    // InstallerMain takes a writable string, hence an array and not a literal.
    char command_line[] = "";
    try {
        outcome.status = InstallerMain(sim::instance(), previous, command_line, SW_SHOWNORMAL);
    } catch (const sim::ProcessExit& exit) {
        outcome.status = int(exit.status);
        outcome.ended_inside = true;
    } catch (const sim::WouldBlock&) {
        ADD_FAILURE() << "the message loop would wait for ever";
    }
    return outcome;
}

// With no arguments this runs the sample from C:\Downloads\Sample.exe on a machine whose Windows
// directory is C:\Windows, the paths that the expectations below are written for. An empty
// installer text leaves the module path without a file.
Outcome Install(const sim::Config& config = sim::Config(),
                const std::string& installer = SampleInstaller()) {
    Prepare(config, installer);
    return RunInstaller();
}

// The caller passes each piece as the user sees it: the directory in capitals and the size already
// grouped, such as "11,500". Nothing is converted here, so a wrong conversion in the installer
// cannot be repeated by the test.
std::string Confirmation(const std::string& name, const std::string& title,
                         const std::string& dir, const std::string& size) {
    return "This program will install " + name + " (" + title + " Screen Saver) to " + dir +
           " and will make it your default Screen Saver.  This installation will take " + size +
           " bytes.";
}

// The directory brings its trailing backslash and the tail its leading one: "C:\Windows\" and
// "\SAMPLE" give C:\Windows\QUILMONT\VORELTA\SAMPLE. An empty directory leaves a text that begins
// the path at QUILMONT, which is what an unreadable Windows directory must show.
std::string Completion(const std::string& dir, const std::string& tail) {
    return "Installation Complete!\r\n\r\nData files have also been installed in your " + dir +
           "QUILMONT\\VORELTA" + tail + " directory.";
}

// Captions in order of appearance are enough to tell which prompts came up and in what sequence.
std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (const sim::MessageBoxCall& box : sim::message_boxes()) out.push_back(box.caption);
    return out;
}

// A missing file gives a marker text that no test stores, so it differs from an empty file and
// shows up plainly in a failed comparison.
std::string FileAt(const std::string& path) {
    std::string bytes;
    return sim::ReadFile(path, &bytes) ? bytes : "<missing>";
}

// Every file and directory of the machine but the installer itself.
struct Snapshot {
    // Contents are kept along with the paths, so a file rewritten in place counts as a change just
    // as a new one does.
    std::map<std::string, std::string> files;
    std::vector<std::string> directories;
    bool operator==(const Snapshot& o) const {
        return files == o.files && directories == o.directories;
    }
};

// AllFiles lists the installer file too, so a run that altered its own executable would also make
// two snapshots differ.
Snapshot TakeSnapshot() { return Snapshot{sim::AllFiles(), sim::AllDirectories()}; }

// Nothing of an installation happened: no file, setting, dialog or launch.
void ExpectNothingInstalled(const Snapshot& before) {
    // Message boxes are left out of these checks, since a refusal is itself an answer to one;
    // callers compare the captions on their own. The snapshots go through EXPECT_TRUE so that a
    // failure does not print whole files.
    EXPECT_TRUE(TakeSnapshot() == before);
    EXPECT_TRUE(sim::dialogs().empty());
    EXPECT_TRUE(sim::profile_writes().empty());
    EXPECT_TRUE(sim::system_parameters().empty());
    EXPECT_TRUE(sim::launches().empty());
    EXPECT_TRUE(sim::cursors().empty());
}

// Handles, streams and memory must be back at zero, and loads must be matched by frees, on every
// way out that returns from InstallerMain. Tests in which the process ends inside do not call
// this, because such an end leaves its streams open.
void ExpectNothingLeftOpen() {
    EXPECT_EQ(sim::open_file_handles(), 0);
    EXPECT_EQ(sim::open_find_handles(), 0);
    EXPECT_EQ(sim::open_streams(), 0);
    EXPECT_EQ(sim::local_allocs_outstanding(), 0);
    EXPECT_EQ(sim::load_library_calls(), sim::free_library_calls());
}

// The last component keeps the letter case of the installer's name, whereas the completion text
// shows the same component in capitals.
const char DATA_DIR[] = "C:\\Windows\\QUILMONT\\VORELTA\\Sample";

// ---------------------------------------------------------------------------
// Naming helpers

struct BaseNameCase {
    const char* module_path;
    const char* base;
    const char* saver;
};

// The rows pin down where a base name ends: at the last dot, but only if that dot comes after the
// last backslash. So C:\My.Dir\saver keeps its whole name, Fish.Tank.exe loses just .exe, and a
// path ending in a backslash gives an empty base.
TEST(NamesTest, BaseAndSaverNames) {
    const BaseNameCase cases[] = {
        {"C:\\DOWNLOADS\\Fishtank.exe", "Fishtank", "FISHTANK.SCR"},
        {"C:\\D\\fishtank.exe", "fishtank", "FISHTANK.SCR"},
        {"C:\\D\\Fish.Tank.exe", "Fish.Tank", "FISH.TANK.SCR"},
        {"C:\\D\\a.b.exe", "a.b", "A.B.SCR"},
        {"C:\\D\\Saver", "Saver", "SAVER.SCR"},
        {"C:\\My.Dir\\saver", "saver", "SAVER.SCR"},
        {"Fishtank.com", "Fishtank", "FISHTANK.SCR"},
        {"C:\\D\\\xe9t\xe9 z9_{}.exe", "\xe9t\xe9 z9_{}", "\xe9T\xe9 Z9_{}.SCR"},
        {"C:\\D\\.exe", "", ".SCR"},
        {"C:\\D\\", "", ".SCR"},
    };
    for (const BaseNameCase& c : cases) {
        SCOPED_TRACE(c.module_path);
        char base[MAX_PATH], saver[MAX_PATH];
        // Both functions return the length without the NUL, and the base produced here is the
        // input of the next call, so each row follows one name through both steps.
        EXPECT_EQ(InstallerBaseName(c.module_path, base, sizeof base), int(strlen(c.base)));
        EXPECT_STREQ(base, c.base);
        EXPECT_EQ(SaverFileName(base, saver, sizeof saver), int(strlen(c.saver)));
        EXPECT_STREQ(saver, c.saver);
    }
}

TEST(NamesTest, NamesThatDoNotFitLeaveEmptyText) {
    // Eight bytes hold seven characters and the NUL: Fishtan fits, Fishtank does not. A failure
    // returns -1 and empties the buffer, so a caller cannot go on with half a name.
    char out[8];
    EXPECT_EQ(InstallerBaseName("C:\\Fishtank.exe", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(InstallerBaseName("C:\\Fishtan.exe", out, sizeof out), 7);
    EXPECT_EQ(SaverFileName("ABCD", out, sizeof out), -1); // "ABCD.SCR" needs 9
    EXPECT_STREQ(out, "");
    EXPECT_EQ(SaverFileName("ABC", out, sizeof out), 7);
    // A last component of 256 characters leaves no room for ".SCR" in MAX_PATH.
    std::string long_base(256, 'x');
    // MAX_PATH is 260 and counts the NUL. A base of 256 plus .SCR needs 261 bytes and fails; a
    // base of 255 fills the buffer exactly and returns 259.
    char saver[MAX_PATH];
    EXPECT_EQ(SaverFileName(long_base.c_str(), saver, sizeof saver), -1);
    EXPECT_STREQ(saver, "");
    EXPECT_EQ(SaverFileName(long_base.substr(1).c_str(), saver, sizeof saver), MAX_PATH - 1);
}

struct NumberedCase {
    uint32_t number;
    char extension[4];
    const char* name;
};

// The number gets at least four digits and as many more as it needs. The extension field is taken
// up to its first NUL or to all four bytes, and no dot is supplied: {'X', 0, 'Y', 'Z'} gives
// FILE0007X.
TEST(NamesTest, NumberedFileNames) {
    const NumberedCase cases[] = {
        {19, {'.', 'T', 'M', 'P'}, "FILE0019.TMP"},
        {0, {0, 0, 0, 0}, "FILE0000"},
        {9999, {'.', 'D', 0, 0}, "FILE9999.D"},
        {65535, {'.', 'B', 'M', 'P'}, "FILE65535.BMP"},
        {65536, {0, 'X', 'Y', 'Z'}, "FILE65536"},
        {7, {'X', 0, 'Y', 'Z'}, "FILE0007X"},
        {7, {'A', 'B', 'C', 'D'}, "FILE0007ABCD"},
        {4294967295u, {'.', 'A', 'B', 'C'}, "FILE4294967295.ABC"},
    };
    for (const NumberedCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[32];
        EXPECT_EQ(NumberedFileName(c.number, c.extension, out, sizeof out), int(strlen(c.name)));
        EXPECT_STREQ(out, c.name);
    }
    // FILE0019.TMP has 12 characters, so 12 bytes lack room for the NUL and 13 are exactly enough.
    char small[12];
    const char extension[4] = {'.', 'T', 'M', 'P'};
    EXPECT_EQ(NumberedFileName(19, extension, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    char exact[13];
    EXPECT_EQ(NumberedFileName(19, extension, exact, sizeof exact), 12);
}

TEST(NamesTest, AppendingStaysWithinTheBuffer) {
    // Five characters and the NUL fit. The calls below build on each other's text, so their order
    // matters; an append that does not fit returns 0 and leaves the text as it was.
    char out[6] = "C:";
    EXPECT_EQ(AppendBackslash(out, sizeof out), 1);
    EXPECT_STREQ(out, "C:\\");
    EXPECT_EQ(AppendBackslash(out, sizeof out), 1); // already ends in one
    EXPECT_STREQ(out, "C:\\");
    EXPECT_EQ(AppendText(out, sizeof out, "abc"), 0); // would need 7
    EXPECT_STREQ(out, "C:\\");
    EXPECT_EQ(AppendText(out, sizeof out, "ab"), 1); // exactly full
    EXPECT_STREQ(out, "C:\\ab");
    // The text ends in b, so a backslash is needed and there is no room for it. Compare the
    // earlier call on a text that already ended in one, which succeeds without adding anything.
    EXPECT_EQ(AppendBackslash(out, sizeof out), 0);
    EXPECT_STREQ(out, "C:\\ab");
    // An empty text does not count as ending in a backslash, so one is added, and it fills the two
    // bytes together with the NUL.
    char empty[2] = "";
    EXPECT_EQ(AppendBackslash(empty, sizeof empty), 1);
    EXPECT_STREQ(empty, "\\");
}

TEST(NamesTest, UpperCasingTouchesOnlyAsciiLetters) {
    // The characters ` and { stand directly before a and after z, and \xe0 and \xff are letters in
    // some code pages; a conversion with a wrong bound or one that follows the locale would change
    // them.
    char text[] = "az AZ 09 \xe0\xff{}`~_.\\";
    UpperCaseAscii(text);
    EXPECT_STREQ(text, "AZ AZ 09 \xe0\xff{}`~_.\\");
}

// ---------------------------------------------------------------------------
// FormatThousands

TEST(FormatThousandsTest, GroupsOfThree) {
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {99999, "99,999"},
        {123456, "123,456"},
        {1000000, "1,000,000"},
        {2147483648u, "2,147,483,648"},
        {4294967295u, "4,294,967,295"},
    };
    for (const auto& c : cases) {
        // The largest value, 4,294,967,295, has 13 characters, so 14 bytes do for every 32-bit
        // number. The x filling makes a missing NUL visible, because the text would then run on.
        char out[14];
        memset(out, 'x', sizeof out);
        // The function hands back the caller's buffer, so that it can be used inside a larger
        // expression.
        EXPECT_EQ(FormatThousands(c.value, out), out);
        EXPECT_STREQ(out, c.text);
    }
}

// ---------------------------------------------------------------------------
// The whole installation

TEST(InstallationTest, SampleInstallsEveryEntryAndRegistersTheSaver) {
    // One complete run is compared with all that the simulation recorded: files, directories,
    // message boxes, dialogs, settings, the launch and what is still open. The tests further down
    // vary one condition and check just what it affects.
    Outcome outcome = Install();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(outcome.ended_inside);

    // Entry 0 as the upper-cased saver name, the rest in the data directory
    // in the letter case of the Windows directory and the installer name.
    std::map<std::string, std::string> expected = {
        {"C:\\Downloads\\Sample.exe", SampleInstaller()},
        {"C:\\Windows\\SAMPLE.SCR", SAVER},
        {"C:\\Windows\\QUILMONT\\VORELTA\\Sample\\Sample.DAT", DATA},
        {"C:\\Windows\\QUILMONT\\VORELTA\\Sample\\FILE0019.TMP", EXTRA},
    };
    // Whole maps are compared, so an extra file fails the test as surely as a missing or damaged
    // one.
    EXPECT_TRUE(sim::AllFiles() == expected);
    // The levels below the Windows directory did not exist before, so QUILMONT, VORELTA and the
    // installer's own directory must each have been made on the way to the first data file.
    EXPECT_EQ(sim::AllDirectories(),
              (std::vector<std::string>{"C:\\Downloads", "C:\\Windows", "C:\\Windows\\QUILMONT",
                                        "C:\\Windows\\QUILMONT\\VORELTA", DATA_DIR}));

    // Confirmation, then completion, both without owner.
    const std::string caption = "Fish Tank Screen Saver Installation";
    const auto& boxes = sim::message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    char size[14];
    FormatThousands(uint32_t(SAVER.size() + DATA.size() + EXTRA.size()), size);
    // The total counts decoded sizes. Two of the three entries are compressed, so adding up stored
    // sizes would give another figure.
    EXPECT_EQ(std::string(size), "11,500");
    // Written out in full and not through Confirmation, so the helper's wording has an independent
    // counterpart in this file.
    EXPECT_EQ(boxes[0].text,
              "This program will install SAMPLE.SCR (Fish Tank Screen Saver) to C:\\WINDOWS and "
              "will make it your default Screen Saver.  This installation will take 11,500 "
              "bytes.");
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].type, CONFIRM_TYPE);
    // The Windows directory keeps its own letter case here, unlike in the confirmation, and the
    // installer's name is in capitals, unlike in the directory really made.
    EXPECT_EQ(boxes[1].text,
              "Installation Complete!\r\n\r\nData files have also been installed in your "
              "C:\\Windows\\QUILMONT\\VORELTA\\SAMPLE directory.");
    EXPECT_EQ(boxes[1].caption, caption);
    EXPECT_EQ(boxes[1].type, COMPLETE_TYPE);
    for (const auto& box : boxes) EXPECT_FALSE(box.has_owner);

    // Dialog 103 shows the title and runs the work on its own posted OK;
    // dialog 104 follows; neither has a parent.
    const auto& dialogs = sim::dialogs();
    // Asserted and not merely expected, since the lines below index both records.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].template_id, 103);
    EXPECT_EQ(dialogs[0].window_text, caption);
    // Control 1001 takes the title with " Screen Saver" behind it, without the word Installation
    // that the caption adds.
    EXPECT_EQ(dialogs[0].item_text.at(1001), "Fish Tank Screen Saver");
    EXPECT_EQ(dialogs[0].commands, (std::vector<WPARAM>{IDOK}));
    EXPECT_EQ(dialogs[0].command_results, (std::vector<BOOL>{TRUE}));
    EXPECT_EQ(dialogs[0].messages.front(), UINT(WM_INITDIALOG));
    EXPECT_TRUE(dialogs[0].ended);
    EXPECT_EQ(dialogs[0].result, IDOK);
    EXPECT_EQ(dialogs[1].template_id, 104);
    EXPECT_TRUE(dialogs[1].ended);
    for (const auto& d : dialogs) {
        EXPECT_FALSE(d.has_parent);
        EXPECT_EQ(d.init, 0);
        // The single move is the centring of the dialog; its arithmetic is tested in
        // CentringHalvesEachTermOnItsOwn.
        ASSERT_EQ(d.moves.size(), 1u);
        EXPECT_EQ(d.move_repaint[0], FALSE);
    }

    // The short path into system.ini, the saver switched on without a
    // broadcast, then the quoted launch.
    ASSERT_EQ(sim::profile_writes().size(), 1u);
    const sim::ProfileWrite& write = sim::profile_writes()[0];
    EXPECT_EQ(write.section, "boot");
    EXPECT_EQ(write.key, "SCRNSAVE.EXE");
    // The simulated short path is in capitals. The launch below uses the long path, so the two
    // strings differ for the same file.
    EXPECT_EQ(write.value, "C:\\WINDOWS\\SAMPLE.SCR");
    EXPECT_EQ(write.file, "system.ini");
    ASSERT_EQ(sim::system_parameters().size(), 1u);
    const sim::SystemParameterCall& parameter = sim::system_parameters()[0];
    EXPECT_EQ(parameter.action, UINT(SPI_SETSCREENSAVEACTIVE));
    // SPI_SETSCREENSAVEACTIVE takes its on or off value in this argument, which is why the pointer
    // argument stays null.
    EXPECT_EQ(parameter.uparam, UINT(TRUE));
    EXPECT_TRUE(parameter.pvparam_null);
    EXPECT_EQ(parameter.flags, UINT(SPIF_UPDATEINIFILE));
    ASSERT_EQ(sim::launches().size(), 1u);
    // The quotes keep a Windows directory with spaces in it together as one program path.
    EXPECT_EQ(sim::launches()[0].command, "\"C:\\Windows\\SAMPLE.SCR\"");
    EXPECT_EQ(sim::launches()[0].show, UINT(SW_SHOW));

    // The hourglass only while dialog 103 runs.
    EXPECT_EQ(sim::cursors(), (std::vector<std::string>{"wait", "arrow"}));
    // The query names the drive root and not C:\Windows, as the path is cut after its last
    // backslash.
    EXPECT_EQ(sim::disk_space_queries(), (std::vector<std::string>{"C:\\"}));
    // One call is enough because the quit message must already be waiting when the loop starts.
    EXPECT_EQ(sim::get_message_calls(), 1);
    ExpectNothingLeftOpen();
}

// The files it makes are normal ones (attribute 0: not read-only, hidden or
// system), and it opens its own executable sharing it with every other
// opener (OF_SHARE_DENY_NONE): the system holds the running file open, and
// a second copy of the installer may be reading it too.
TEST(InstallationTest, FilesAreCreatedNormalAndTheInstallerOpenedShareable) {
    sim::Config config;
    // Stored and compressed entries are mixed because they are written in different ways, and the
    // package has to be found again after a compressed one.
    Install(config, testpe::BuildInstaller("T", 0, {Stored(SAVER), Stored(DATA),
                                                    Compressed(EXTRA, ".TMP"), Stored("x", ".X")}));
    std::vector<std::string> created;
    for (const sim::FileCreate& create : sim::file_creates()) {
        EXPECT_EQ(create.attribute, 0) << create.path;
        created.push_back(create.path);
    }
    const std::string dir = DATA_DIR;
    // FILE0000.TMP is missing from this list because a compressed entry's file is not made through
    // the call recorded here; its contents are checked at the end of the test.
    EXPECT_EQ(created, (std::vector<std::string>{"C:\\WINDOWS\\SAMPLE.SCR", dir + "\\Sample.DAT",
                                                 dir + "\\FILE0001.X"}));
    // For the title, the total, the placement, and the placement again
    // after the compressed entry.
    EXPECT_EQ(sim::file_opens().size(), 4u);
    for (const sim::FileOpen& open : sim::file_opens()) {
        // The opens recorded here are all of the installer itself, so the mode check below cannot
        // be satisfied by some other file.
        EXPECT_EQ(open.path, config.module_path);
        EXPECT_EQ(open.mode, OF_READ | OF_SHARE_DENY_NONE) << open.path;
    }
    EXPECT_EQ(FileAt(dir + "\\FILE0000.TMP"), EXTRA);
    ExpectNothingLeftOpen();
}

TEST(InstallationTest, WindowClassAndMainWindow) {
    Install();
    ASSERT_TRUE(sim::class_registered());
    // Handles are compared with what the same simulated calls return now, so icon 101, the arrow
    // cursor and the white brush are checked by identity.
    WNDCLASSA window_class = sim::registered_class();
    EXPECT_EQ(window_class.style, UINT(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(window_class.lpfnWndProc, &MainWindowProc);
    EXPECT_EQ(window_class.cbClsExtra, 0);
    EXPECT_EQ(window_class.cbWndExtra, 0);
    EXPECT_EQ(window_class.hInstance, sim::instance());
    EXPECT_EQ(window_class.hIcon, LoadIconA(sim::instance(), MAKEINTRESOURCEA(101)));
    EXPECT_EQ(window_class.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(static_cast<HGDIOBJ>(window_class.hbrBackground), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(window_class.lpszMenuName, nullptr);
    EXPECT_STREQ(window_class.lpszClassName, "VoreltaInst");
    EXPECT_EQ(sim::window_class_names_created(), (std::vector<std::string>{"VoreltaInst"}));
    // ClearGlobals had set this to null, so the value comes from this run.
    EXPECT_EQ(app_instance, sim::instance());
}

TEST(InstallationTest, SystemDllsComeOnlyFromSystem32) {
    Install();
    // With this flag alone, DLLs loaded by name are looked up in System32 and not in the directory
    // the installer was started from, here C:\Downloads.
    EXPECT_EQ(sim::dll_directory_flags(), (std::vector<DWORD>{LOAD_LIBRARY_SEARCH_SYSTEM32}));

    // Older systems without the call install all the same.
    sim::Config old_system;
    old_system.dll_directories_missing = true;
    EXPECT_EQ(Install(old_system).status, 0);
    // Install resets the machine, so the empty list belongs to this second run and not to the
    // first.
    EXPECT_TRUE(sim::dll_directory_flags().empty());
    EXPECT_EQ(sim::launches().size(), 1u);
}

// The class or the window cannot be made: the process ends at once with 0
// instead of waiting for a quit message that never comes.
TEST(InstallationTest, NoWindowEndsTheProcess) {
    const struct {
        const char* name;
        // With a previous instance given, the installer relies on the window class being there
        // already. Here no earlier instance registered it, so making the window fails for want of
        // a class.
        bool class_fails, window_fails, previous;
    } cases[] = {
        {"class", true, false, false},
        {"window", false, true, false},
        {"previous instance given: no class registered", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.register_class_fails = c.class_fails;
        config.create_window_fails = c.window_fails;
        Prepare(config, SampleInstaller());
        Outcome outcome = RunInstaller(c.previous ? sim::instance() : nullptr);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_FALSE(outcome.ended_inside);
        // The loop must not be entered at all: with no window there would be nobody to post the
        // quit message.
        EXPECT_EQ(sim::get_message_calls(), 0);
        EXPECT_TRUE(sim::message_boxes().empty());
        // One attempt is recorded in all three cases, so a failed class registration does not keep
        // the installer from trying to make the window.
        EXPECT_EQ(sim::window_class_names_created().size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Titles and names

struct TitleCase {
    const char* name;
    std::string title; // as stored in the package (cut to 32 bytes)
    // What must appear in the global title, the captions and the dialog, once trailing spaces are
    // gone.
    std::string shown;
};

TEST(InstallationTest, TitlesLoseOnlyTrailingSpaces) {
    // A 32-character title fills its field with no NUL, so the reader has to end the text itself.
    // The "100% %s" row would come out changed if a title were ever used as a format string.
    const TitleCase cases[] = {
        {"two trailing spaces", "AB  ", "AB"},
        {"a tab stays", "AB\t", "AB\t"},
        {"inner spaces stay", " A  B ", " A  B"},
        {"32 characters, no NUL", "0123456789abcdefghijklmnopqrstuv", "0123456789abcdefghijklmnopqrstuv"},
        {"spaces only", std::string(32, ' '), ""},
        {"ampersand", "Fish & Chips", "Fish & Chips"},
        {"percent is text", "100% %s", "100% %s"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Install(sim::Config(), testpe::BuildInstaller(c.title, 0, {Stored("x")}));
        EXPECT_EQ(std::string(saver_title), c.shown);
        ASSERT_EQ(sim::message_boxes().size(), 2u);
        // A title of nothing but spaces becomes empty, and the caption then starts with the space
        // before Screen Saver.
        std::string caption = c.shown + " Screen Saver Installation";
        EXPECT_EQ(sim::message_boxes()[0].caption, caption);
        EXPECT_EQ(sim::message_boxes()[0].text,
                  Confirmation("SAMPLE.SCR", c.shown, "C:\\WINDOWS", "1"));
        EXPECT_EQ(sim::message_boxes()[1].caption, caption);
        ASSERT_EQ(sim::dialogs().size(), 2u);
        EXPECT_EQ(sim::dialogs()[0].window_text, caption);
        EXPECT_EQ(sim::dialogs()[0].item_text.at(1001), c.shown + " Screen Saver");
    }
}

struct NameCase {
    std::string module_path;
    std::string saver;      // in the Windows directory
    std::string data_dir;   // below C:\Windows\QUILMONT\VORELTA
    std::string data_file;  // entry 1
    // Starts with the backslash that follows VORELTA and is in capitals, though the directory
    // itself keeps the installer's letter case.
    std::string completion; // the completion text's second part
};

TEST(InstallationTest, InstallerNameGivesEveryName) {
    // The rows with \xe9 show that letters outside ASCII pass through unchanged while the plain t
    // between them is raised, in the saver name and in the completion text alike.
    const NameCase cases[] = {
        {"C:\\Downloads\\fishtank.exe", "FISHTANK.SCR", "fishtank", "fishtank.DAT", "\\FISHTANK"},
        {"C:\\Downloads\\Fish.Tank.exe", "FISH.TANK.SCR", "Fish.Tank", "Fish.Tank.DAT",
         "\\FISH.TANK"},
        {"C:\\Downloads\\a.b.exe", "A.B.SCR", "a.b", "a.b.DAT", "\\A.B"},
        {"C:\\Downloads\\Saver", "SAVER.SCR", "Saver", "Saver.DAT", "\\SAVER"},
        {"C:\\Downloads\\\xe9t\xe9 9.exe", "\xe9T\xe9 9.SCR", "\xe9t\xe9 9", "\xe9t\xe9 9.DAT",
         "\\\xe9T\xe9 9"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.module_path);
        sim::Config config;
        config.module_path = c.module_path;
        Install(config, testpe::BuildInstaller("T", 0, {Stored("saver"), Stored("data")}));
        // InstallerMain leaves this global behind, and the later steps build the saver's path from
        // it.
        EXPECT_STREQ(saver_file_name, c.saver.c_str());
        EXPECT_EQ(FileAt("C:\\Windows\\" + c.saver), "saver");
        std::string dir = "C:\\Windows\\QUILMONT\\VORELTA\\" + c.data_dir;
        EXPECT_EQ(FileAt(dir + "\\" + c.data_file), "data");
        ASSERT_EQ(sim::message_boxes().size(), 2u);
        // The 9 is the sum of the two stored entries, "saver" with 5 bytes and "data" with 4.
        EXPECT_EQ(sim::message_boxes()[0].text, Confirmation(c.saver, "T", "C:\\WINDOWS", "9"));
        EXPECT_EQ(sim::message_boxes()[1].text, Completion("C:\\Windows\\", c.completion));
        ASSERT_EQ(sim::launches().size(), 1u);
        EXPECT_EQ(sim::launches()[0].command, "\"C:\\Windows\\" + c.saver + "\"");
    }
}

// A drive root already ends in a backslash and gets no second one.
TEST(InstallationTest, WindowsDirectoryAtTheDriveRoot) {
    sim::Config config;
    // The paths expected below have one backslash after the colon. Two would still name the same
    // file on many systems, but the texts and the profile value would show it.
    config.windows_dir = "C:\\";
    Install(config);
    EXPECT_EQ(FileAt("C:\\SAMPLE.SCR"), SAVER);
    EXPECT_EQ(FileAt("C:\\QUILMONT\\VORELTA\\Sample\\Sample.DAT"), DATA);
    EXPECT_EQ(FileAt("C:\\QUILMONT\\VORELTA\\Sample\\FILE0019.TMP"), EXTRA);
    ASSERT_EQ(sim::message_boxes().size(), 2u);
    // A root keeps its backslash in the text, where C:\WINDOWS is shown without one.
    EXPECT_EQ(sim::message_boxes()[0].text,
              Confirmation("SAMPLE.SCR", "Fish Tank", "C:\\", "11,500"));
    EXPECT_EQ(sim::message_boxes()[1].text, Completion("C:\\", "\\SAMPLE"));
    EXPECT_EQ(sim::launches()[0].command, "\"C:\\SAMPLE.SCR\"");
    ASSERT_EQ(sim::profile_writes().size(), 1u);
    EXPECT_EQ(sim::profile_writes()[0].value, "C:\\SAMPLE.SCR");
}

TEST(InstallationTest, LowerCaseWindowsDirectoryIsUpperCasedOnlyInTheConfirmation) {
    sim::Config config;
    config.windows_dir = "c:\\winnt";
    Install(config);
    ASSERT_EQ(sim::message_boxes().size(), 2u);
    EXPECT_EQ(sim::message_boxes()[0].text,
              Confirmation("SAMPLE.SCR", "Fish Tank", "C:\\WINNT", "11,500"));
    // The completion text and the launch repeat the directory exactly as the system reported it,
    // small drive letter included.
    EXPECT_EQ(sim::message_boxes()[1].text, Completion("c:\\winnt\\", "\\SAMPLE"));
    EXPECT_EQ(sim::launches()[0].command, "\"c:\\winnt\\SAMPLE.SCR\"");
    // Asked for with a capital C although the machine was given c:\winnt; the simulated file
    // system finds the file either way.
    EXPECT_EQ(FileAt("C:\\winnt\\QUILMONT\\VORELTA\\Sample\\Sample.DAT"), DATA);
}

// ---------------------------------------------------------------------------
// Refusals

struct RefusalCase {
    const char* name;
    bool existing_saver;
    // 100 GiB keeps the Disk Full prompt away, and 0 is sure to raise it.
    uint64_t free_bytes;
    // Handed out one per message box, in order. The "replace: No" case lists one answer for two
    // boxes, because the second box only informs and its answer decides nothing.
    std::deque<int> answers;
    std::vector<std::string> captions;
};

TEST(InstallationTest, NothingIsWrittenAfterARefusal) {
    // Each case stops at a different prompt, or at the same prompt after different ones, so that
    // an answer taken for the wrong box shows up in the captions.
    const RefusalCase cases[] = {
        {"replace: No", true, 100ull << 30, {IDNO},
         {"Replace Screen Saver?", "Rename Installer"}},
        {"disk space: Cancel", false, 0, {IDCANCEL}, {"Disk Full"}},
        {"disk space after replace", true, 0, {IDYES, IDCANCEL},
         {"Replace Screen Saver?", "Disk Full"}},
        {"confirmation: Cancel", false, 100ull << 30, {IDCANCEL},
         {"Fish Tank Screen Saver Installation"}},
        {"confirmation: closed", true, 0, {IDYES, IDOK, IDCANCEL},
         {"Replace Screen Saver?", "Disk Full", "Fish Tank Screen Saver Installation"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.free_bytes = c.free_bytes;
        config.message_box_answers = c.answers;
        Prepare(config, SampleInstaller());
        // Put there after Prepare, which resets the machine, and before the snapshot, so that the
        // old saver belongs to the state that must survive.
        if (c.existing_saver) sim::PutFile("C:\\Windows\\SAMPLE.SCR", "old saver");
        Snapshot before = TakeSnapshot();
        Outcome outcome = RunInstaller();
        // A refusal ends with 0, just as a finished installation does. The status therefore proves
        // little here, and the snapshot carries the test.
        EXPECT_EQ(outcome.status, 0);
        EXPECT_FALSE(outcome.ended_inside);
        EXPECT_EQ(Captions(), c.captions);
        ExpectNothingInstalled(before);
        ExpectNothingLeftOpen();
    }
}

// With every prompt raised they come in this order, and an answer other
// than No or Cancel goes on.
TEST(InstallationTest, PromptsComeInOrder) {
    sim::Config config;
    // The sample needs 11 kilobytes (11,500 bytes with the remainder dropped), so 5 free raise the
    // Disk Full prompt.
    config.free_bytes = 5 << 10;
    // The fourth answer goes to the completion box, which appears once the files are in place.
    config.message_box_answers = {IDYES, IDOK, IDOK, IDOK};
    Prepare(config, SampleInstaller());
    sim::PutFile("C:\\Windows\\SAMPLE.SCR", "old saver");
    EXPECT_EQ(RunInstaller().status, 0);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Replace Screen Saver?", "Disk Full",
                                                    "Fish Tank Screen Saver Installation",
                                                    "Fish Tank Screen Saver Installation"}));
    // The simulated disk does not enforce its free space, so the old saver is really replaced once
    // the warning is passed.
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), SAVER);
    EXPECT_EQ(sim::launches().size(), 1u);
}

// ---------------------------------------------------------------------------
// CheckExistingSaver

struct ExistingCase {
    const char* name;
    std::string module_path;
    std::string windows_dir;
    std::string existing; // path of what is already there
    // FindFirstFile reports directories as well as files, so a directory with the saver's name
    // must raise the prompt too.
    bool existing_is_directory;
    int answer;
    std::vector<std::string> texts; // the prompts shown
    // 1 lets the installation go on, 0 stops it.
    int result;
};

// The name shown joins the installer's base name, in its own letter case, to .SCR. It is not the
// upper-cased name the file will get.
const char REPLACE_FISHTANK[] =
    "There is already a screen saver by the same name (Fishtank.SCR) installed on your "
    "system.  Would you like to replace it?";
// The text says .EXE whatever the installer's real extension is; the Fishtank.com row below
// depends on that.
const char RENAME_FISHTANK[] =
    "If you would like to change the name of the .SCR file that would be installed on your "
    "system, simply change the installers file name (Fishtank.EXE) and run it again.";

TEST(ChecksTest, ExistingSaver) {
    const ExistingCase cases[] = {
        {"Yes replaces", "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS", "C:\\WINDOWS\\FISHTANK.SCR",
         false, IDYES, {REPLACE_FISHTANK}, 1},
        {"No stops", "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS", "C:\\WINDOWS\\FISHTANK.SCR", false,
         IDNO, {REPLACE_FISHTANK, RENAME_FISHTANK}, 0},
        {"a .com installer is named .EXE", "C:\\GAMES\\Fishtank.com", "C:\\WINDOWS",
         "C:\\WINDOWS\\fishtank.scr", false, IDNO, {REPLACE_FISHTANK, RENAME_FISHTANK}, 0},
        {"a directory of that name", "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS",
         "C:\\WINDOWS\\Fishtank.SCR", true, IDYES, {REPLACE_FISHTANK}, 1},
        {"Windows at the drive root", "C:\\GAMES\\Fishtank.exe", "C:\\", "C:\\FISHTANK.SCR",
         false, IDNO, {REPLACE_FISHTANK, RENAME_FISHTANK}, 0},
        {"nothing there", "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS", "C:\\WINDOWS\\OTHER.SCR",
         false, IDNO, {}, 1},
        {"only a data directory", "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS",
         "C:\\WINDOWS\\FISHTANK", true, IDNO, {}, 1},
    };
    for (const ExistingCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.module_path = c.module_path;
        config.windows_dir = c.windows_dir;
        // The last two rows answer No and still expect 1, which can happen only if no question was
        // asked.
        config.message_box_answers = {c.answer};
        // No installer file is needed, since the check works from the module path alone.
        Prepare(config, "");
        if (c.existing_is_directory)
            sim::MakeDirectory(c.existing);
        else
            sim::PutFile(c.existing, "old");
        EXPECT_EQ(CheckExistingSaver(sim::instance()), c.result);
        std::vector<std::string> texts;
        for (const auto& box : sim::message_boxes()) texts.push_back(box.text);
        EXPECT_EQ(texts, c.texts);
        // The number of boxes was compared through their texts above; the conditions here keep the
        // indexing within the list when that comparison has failed.
        const auto& boxes = sim::message_boxes();
        if (boxes.size() > 0) {
            EXPECT_EQ(boxes[0].caption, "Replace Screen Saver?");
            EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
        }
        if (boxes.size() > 1) {
            EXPECT_EQ(boxes[1].caption, "Rename Installer");
            EXPECT_EQ(boxes[1].type, UINT(MB_OK | MB_ICONINFORMATION));
        }
        for (const auto& box : boxes) EXPECT_FALSE(box.has_owner);
        // The search for the saver opens a find handle when it succeeds, and that handle has to be
        // closed before either answer is acted on or returned.
        EXPECT_EQ(sim::open_find_handles(), 0);
    }
}

// No module name, no Windows directory, or a path too long to be a file the
// installer could write: the check goes on without a prompt.
TEST(ChecksTest, ExistingSaverGoesOnWhenThePathCannotBeFormed) {
    const std::string long_dir = "C:\\" + std::string(120, 'w') + "\\" + std::string(120, 'x');
    const std::string long_name = std::string(20, 'f');
    // Every row puts a file at the place a careless check might still look, so that going on
    // silently differs from finding nothing.
    const struct {
        const char* name;
        bool module_fails, windows_fails;
        std::string module_path, windows_dir, existing;
    } cases[] = {
        {"no module name", true, false, "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS",
         "C:\\WINDOWS\\Fishtank.SCR"},
        {"no Windows directory", false, true, "C:\\GAMES\\Fishtank.exe", "C:\\WINDOWS",
         "C:\\WINDOWS\\Fishtank.SCR"},
        {"module name cut at MAX_PATH", false, false, "C:\\" + std::string(300, 'g') + ".exe",
         "C:\\WINDOWS", "C:\\WINDOWS\\" + std::string(200, 'g') + ".SCR"},
        // 244 + 1 + 24 characters: over MAX_PATH, though the file is there.
        {"path over MAX_PATH", false, false, "C:\\GAMES\\" + long_name + ".exe", long_dir,
         long_dir + "\\" + long_name + ".SCR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.module_path = c.module_path;
        config.windows_dir = c.windows_dir;
        config.module_path_fails = c.module_fails;
        config.windows_dir_fails = c.windows_fails;
        // Were a prompt raised, it would be answered No and the result would be 0.
        config.message_box_answers = {IDNO};
        Prepare(config, "");
        sim::PutFile(c.existing, "old");
        // A failure that left the base name empty would turn the saver's name into ".SCR". This
        // file lies in wait for that name and would bring up a prompt.
        sim::PutFile("C:\\WINDOWS\\.SCR", "old");
        EXPECT_EQ(CheckExistingSaver(sim::instance()), 1);
        EXPECT_TRUE(sim::message_boxes().empty());
    }
}

// ---------------------------------------------------------------------------
// Free space

struct QueryPathCase {
    std::string windows_dir;
    std::string query_path;
};

TEST(ChecksTest, QueryPathIsCutAfterTheLastBackslashWithin32Characters) {
    // "C:\" takes three characters, so 28 letters put the next backslash in 32nd place, where it
    // still counts, and 29 letters put it in 33rd place, where the cut falls back to the root.
    const QueryPathCase cases[] = {
        {"C:\\WINDOWS", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:\\OS\\WINDOWS", "C:\\OS\\"},
        // 40 characters: the third backslash is the 33rd character.
        {"C:\\ABCDEFGHIJ\\KLMNOPQRSTUVWXYZ01\\WINDOWS", "C:\\ABCDEFGHIJ\\"},
        // A backslash as the 32nd character is within them; as the 33rd it is not.
        {"C:\\" + std::string(28, 'a') + "\\WINDOWS", "C:\\" + std::string(28, 'a') + "\\"},
        {"C:\\" + std::string(29, 'a') + "\\WINDOWS", "C:\\"},
        {"\\\\SERVER\\SHARE\\WINDOWS", "\\\\SERVER\\SHARE\\"},
        {"WINDOWS", ""},
    };
    for (const QueryPathCase& c : cases) {
        SCOPED_TRACE(c.windows_dir);
        sim::Reset();
        // The result is dropped, because this test is about the path handed to the system and not
        // about the amount.
        QueryFreeKilobytes(c.windows_dir.c_str());
        ASSERT_EQ(sim::disk_space_queries().size(), 1u);
        EXPECT_EQ(sim::disk_space_queries()[0], c.query_path);
    }
}

struct FreeSpaceCase {
    const char* name;
    // Four separate faults: kernel32 does not load, it lacks the extended call, that call fails,
    // or the older call fails. Combined, they lead down each branch of the fallback.
    bool load_fails, ex_missing, ex_fails, classic_fails;
    uint64_t free_bytes;
    // 0xFFFFFFFF stands for an amount that could not be found out.
    uint32_t kilobytes;
    // Counts the attempts: a missing extended call is not one, a failing one is, so "extended
    // fails" expects 2 and "extended missing" 1.
    int queries;
    int frees;
};

TEST(ChecksTest, FreeSpaceFallsBackAndFreesTheLibraryOnce) {
    // This many kilobytes need a 33rd bit, so the 32-bit result wraps to 0, and the extra 8192
    // bytes in the rows below leave 8.
    constexpr uint64_t TIB4 = 1ull << 42; // 2^32 KiB
    const FreeSpaceCase cases[] = {
        {"extended query", false, false, false, false, 5ull << 20, 5120, 1, 1},
        {"remainder dropped", false, false, false, false, 2047, 1, 1, 1},
        {"extended missing", false, true, false, false, 5ull << 20, 5120, 1, 1},
        {"extended fails", false, false, true, false, 5ull << 20, 5120, 2, 1},
        {"library not loaded", true, false, false, false, 5ull << 20, 5120, 1, 0},
        {"both fail", false, false, true, true, 5ull << 20, 0xFFFFFFFFu, 2, 1},
        {"missing, classic fails", false, true, false, true, 5ull << 20, 0xFFFFFFFFu, 1, 1},
        {"not loaded, classic fails", true, false, false, true, 5ull << 20, 0xFFFFFFFFu, 1, 0},
        {"4 TiB wraps (extended)", false, false, false, false, TIB4 + 8192, 8, 1, 1},
        {"4 TiB wraps (classic)", false, true, false, false, TIB4 + 8192, 8, 1, 1},
    };
    for (const FreeSpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.kernel32_load_fails = c.load_fails;
        config.ex_query_missing = c.ex_missing;
        config.ex_query_fails = c.ex_fails;
        config.classic_query_fails = c.classic_fails;
        config.free_bytes = c.free_bytes;
        sim::Reset(config);
        EXPECT_EQ(QueryFreeKilobytes("C:\\WINDOWS"), c.kilobytes);
        EXPECT_EQ(int(sim::disk_space_queries().size()), c.queries);
        // One attempt to load is made in each case, even where it fails. A free is due only after
        // a load that worked, which is why the "not loaded" rows expect none.
        EXPECT_EQ(sim::load_library_calls(), 1);
        EXPECT_EQ(sim::free_library_calls(), c.frees);
    }
}

struct DiskCase {
    const char* name;
    std::vector<testpe::Entry> entries;
    uint64_t free_bytes;
    // Makes both free-space calls fail, which overrides the amount in free_bytes.
    bool undetermined;
    int answer;
    std::string prompt; // "" for none
    int result;
};

// Both figures come in as shown text, already grouped, as with Confirmation.
std::string DiskPrompt(const std::string& need, const std::string& free) {
    return "You will need " + need +
           " kilobytes free in your Windows directory to install this screen saver.  It "
           "appears that you only have " +
           free + " kilobytes free on this drive.  Would you like to continue the installation?";
}

// Compressed entries of a given decoded size: the check reads only the table.
testpe::Entry Sized(uint32_t unpacked_size) { return testpe::Entry{"x", unpacked_size, ""}; }

TEST(ChecksTest, DiskSpace) {
    // The prompt comes up unless more is free than needed, both in whole kilobytes. 267,776 +
    // 222,891 bytes make 490,667, which is 479 with the remainder dropped: 479 free still asks,
    // 480 free does not.
    const DiskCase cases[] = {
        {"479 needed, 300 free", {Sized(267776), Sized(222891)}, 300 << 10, false, IDOK,
         DiskPrompt("479", "300"), 1},
        {"Cancel stops", {Sized(267776), Sized(222891)}, 300 << 10, false, IDCANCEL,
         DiskPrompt("479", "300"), 0},
        {"equal raises the prompt", {Sized(267776), Sized(222891)}, 479 << 10, false, IDOK,
         DiskPrompt("479", "479"), 1},
        {"one more is enough", {Sized(267776), Sized(222891)}, 480 << 10, false, IDCANCEL, "",
         1},
        {"need 0, free 0", {Stored("x")}, 0, false, IDCANCEL, DiskPrompt("0", "0"), 0},
        {"1023 bytes need 0", {Sized(1023)}, 1 << 10, false, IDCANCEL, "", 1},
        {"1024 bytes need 1", {Sized(1024)}, 1 << 10, false, IDCANCEL, DiskPrompt("1", "1"), 0},
        {"2047 bytes need 1", {Sized(2047)}, 1 << 10, false, IDCANCEL, DiskPrompt("1", "1"), 0},
        {"stored entries count their stored size", {Stored(std::string(3072, 's'))}, 2 << 10,
         false, IDOK, DiskPrompt("3", "2"), 1},
        {"thousands", {Sized(4000000000u)}, 1234567ull << 10, false, IDOK,
         DiskPrompt("3,906,250", "1,234,567"), 1},
        {"undetermined goes on", {Sized(4000000000u)}, 0, true, IDCANCEL, "", 1},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.free_bytes = c.free_bytes;
        // The "undetermined" row needs 3,906,250 kilobytes and has 0 free, yet expects no prompt:
        // an unknown amount must not be taken for a small one.
        config.ex_query_fails = config.classic_query_fails = c.undetermined;
        // Rows without a prompt answer Cancel, so their result of 1 also shows that nobody was
        // asked.
        config.message_box_answers = {c.answer};
        Prepare(config, testpe::BuildInstaller("T", 0, c.entries));
        EXPECT_EQ(CheckDiskSpace(), c.result);
        if (c.prompt.empty()) {
            EXPECT_TRUE(sim::message_boxes().empty());
        } else {
            ASSERT_EQ(sim::message_boxes().size(), 1u);
            EXPECT_EQ(sim::message_boxes()[0].text, c.prompt);
            EXPECT_EQ(sim::message_boxes()[0].caption, "Disk Full");
            EXPECT_EQ(sim::message_boxes()[0].type, CONFIRM_TYPE);
            // The check runs with no owner window for its box, like the other prompts of the
            // sequence.
            EXPECT_FALSE(sim::message_boxes()[0].has_owner);
        }
        EXPECT_EQ(sim::open_file_handles(), 0);
    }
}

TEST(ChecksTest, DiskSpaceGoesOnSilentlyWithoutItsFacts) {
    // No package: no scan, no query, nothing counted.
    sim::Config config;
    // With nothing free, even a need of 0 raises the prompt, so silence here means that the
    // comparison was not made.
    config.free_bytes = 0;
    Prepare(config, "");
    EXPECT_EQ(CheckDiskSpace(), 1);
    EXPECT_EQ(install_size_total, 0u);
    EXPECT_TRUE(sim::disk_space_queries().empty());
    EXPECT_TRUE(sim::message_boxes().empty());

    // No Windows directory: the total is known, the drive is not.
    config.windows_dir_fails = true;
    // The configuration still has 0 bytes free, so a query that did take place would lead to a
    // prompt.
    Prepare(config, testpe::BuildInstaller("T", 0, {Sized(1 << 20)}));
    EXPECT_EQ(CheckDiskSpace(), 1);
    // The total must be kept even though the check gives up, because the confirmation shows it
    // afterwards.
    EXPECT_EQ(install_size_total, 1u << 20);
    EXPECT_TRUE(sim::disk_space_queries().empty());
    EXPECT_TRUE(sim::message_boxes().empty());
}

// Without a package the sequence goes on with an empty title and 0 bytes.
TEST(InstallationTest, NoPackageShowsAnEmptyTitleAndNoBytes) {
    sim::Config config;
    // No Disk Full prompt may come from this, since without a package the check stops before it
    // asks for the free space.
    config.free_bytes = 0;
    EXPECT_EQ(Install(config, "").status, 0);
    ASSERT_EQ(sim::message_boxes().size(), 2u);
    EXPECT_EQ(sim::message_boxes()[0].text, Confirmation("SAMPLE.SCR", "", "C:\\WINDOWS", "0"));
    // The leading space is what remains of the caption when the title is empty.
    EXPECT_EQ(sim::message_boxes()[0].caption, " Screen Saver Installation");
    EXPECT_EQ(sim::message_boxes()[1].text, Completion("C:\\Windows\\", "\\SAMPLE"));
    // Nothing placed; the saver switched on, but the profile never names a
    // file that is not there.
    EXPECT_EQ(sim::AllFiles().size(), 0u);
    EXPECT_TRUE(sim::profile_writes().empty());
    EXPECT_EQ(sim::system_parameters().size(), 1u);
    // The saver's name and the Windows directory are both known, so the launch is tried even
    // though no file was placed.
    EXPECT_EQ(sim::launches().size(), 1u);
    ExpectNothingLeftOpen();
}

// ---------------------------------------------------------------------------
// Placement

struct PlacementCase {
    const char* name;
    // The package holds 16 bits, but the running number goes on beyond them: after 65535 comes
    // 65536. Entry 2 gets this number itself, entry 3 the next one, and so on.
    uint16_t first_file_number;
    std::vector<testpe::Entry> entries;
    // File names relative to the data directory, so the saver from entry 0 is not among them and
    // is checked apart.
    std::map<std::string, std::string> data_files; // below DATA_DIR
};

TEST(PlacementTest, EntriesGoToTheirNames) {
    const std::string a = Bytes(100, 4), b = Bytes(5000, 5), c = Bytes(40, 6);
    // The last row starts with two compressed entries and then alternates, so that a file position
    // lost while decoding would show in the entry after it.
    const PlacementCase cases[] = {
        {"FILE0000", 0, {Stored("s"), Stored("d"), Stored(a, ".BMP")},
         {{"Sample.DAT", "d"}, {"FILE0000.BMP", a}}},
        {"FILE9999", 9998, {Stored("s"), Stored("d"), Stored(a), Compressed(b, ".WAV")},
         {{"Sample.DAT", "d"}, {"FILE9998", a}, {"FILE9999.WAV", b}}},
        {"FILE65535", 65535, {Stored("s"), Stored("d"), Stored(a, ".X"), Stored(c, ".Y")},
         {{"Sample.DAT", "d"}, {"FILE65535.X", a}, {"FILE65536.Y", c}}},
        {"extension cut at its NUL", 19, {Stored("s"), Stored("d"), Stored(a, std::string("X\0YZ", 4))},
         {{"Sample.DAT", "d"}, {"FILE0019X", a}}},
        {"four-byte extension", 19, {Stored("s"), Stored("d"), Stored(a, "ABCD")},
         {{"Sample.DAT", "d"}, {"FILE0019ABCD", a}}},
        {"extensions of entries 0 and 1 ignored", 19,
         {Stored("s", ".AAA"), Stored("d", ".BBB"), Stored(a, ".TMP")},
         {{"Sample.DAT", "d"}, {"FILE0019.TMP", a}}},
        {"compressed and stored mixed", 1,
         {Compressed(b), Compressed(a), Stored(c, ".1"), Compressed(b, ".2"), Stored(a, ".3")},
         {{"Sample.DAT", a}, {"FILE0001.1", c}, {"FILE0002.2", b}, {"FILE0003.3", a}}},
    };
    for (const PlacementCase& p : cases) {
        SCOPED_TRACE(p.name);
        Install(sim::Config(), testpe::BuildInstaller("T", p.first_file_number, p.entries));
        std::map<std::string, std::string> found;
        // The backslash keeps files out that merely start with the same letters as the directory.
        std::string prefix = std::string(DATA_DIR) + "\\";
        for (const auto& file : sim::AllFiles())
            if (file.first.compare(0, prefix.size(), prefix) == 0)
                found[file.first.substr(prefix.size())] = file.second;
        EXPECT_TRUE(found == p.data_files);
        // A stored entry has an unpacked size of 0, so its length is that of its data; a
        // compressed one is measured by its decoded size.
        const testpe::Entry& saver = p.entries[0];
        EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR").size(),
                  saver.unpacked_size ? saver.unpacked_size : saver.data.size());
        ExpectNothingLeftOpen();
    }
}

// Stored data is copied in 2048-byte reads and never past stored_size, also
// when more data follows it or it ends at the end of the file.
TEST(PlacementTest, StoredSizesAroundTheTransferBuffer) {
    // One byte below, at and above the 2048-byte transfer buffer, then two full reads, then 5000
    // bytes, which are two full reads and 904 more.
    for (size_t size : {size_t(1), size_t(2047), size_t(2048), size_t(2049), size_t(4096),
                        size_t(5000)}) {
        SCOPED_TRACE(size);
        const std::string data = Bytes(size, unsigned(size));
        // As the data file, followed by another entry; and as the last
        // entry, ending at the end of the file.
        Install(sim::Config(), testpe::BuildInstaller(
                                   "T", 7, {Stored("s"), Stored(data), Stored(data, ".END")}));
        // Another entry follows this one, so a read past its stored size would bring in the next
        // entry's bytes.
        EXPECT_EQ(FileAt(std::string(DATA_DIR) + "\\Sample.DAT"), data);
        EXPECT_EQ(FileAt(std::string(DATA_DIR) + "\\FILE0007.END"), data);
        std::string installer;
        ASSERT_TRUE(sim::ReadFile("C:\\Downloads\\Sample.exe", &installer));
        // Confirms the layout that the test relies on: the last entry really ends where the
        // installer file ends.
        EXPECT_EQ(installer.substr(installer.size() - size), data);
    }
}

TEST(PlacementTest, EmptyTableAndSaverOnly) {
    // The first record is the terminator: nothing placed, registration runs.
    Install(sim::Config(), testpe::BuildInstaller("T", 0, {}));
    // The data directories are made for entry 1 and later, so without such an entry none may
    // appear.
    EXPECT_EQ(sim::AllDirectories(),
              (std::vector<std::string>{"C:\\Downloads", "C:\\Windows"}));
    EXPECT_EQ(sim::AllFiles().size(), 1u);
    EXPECT_EQ(sim::system_parameters().size(), 1u);
    // The profile is left alone because the saver it would name was not placed.
    EXPECT_TRUE(sim::profile_writes().empty()); // no saver file to name
    EXPECT_EQ(sim::message_boxes().size(), 2u);

    // Entry 0 alone: the saver, and no data directory.
    Install(sim::Config(), testpe::BuildInstaller("T", 0, {Compressed(SAVER)}));
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), SAVER);
    EXPECT_EQ(sim::AllDirectories(),
              (std::vector<std::string>{"C:\\Downloads", "C:\\Windows"}));
    // One saver file is enough for the profile value; the data files play no part in it.
    EXPECT_EQ(sim::profile_writes().size(), 1u);
}

// A second run passes over the directories and writes each file anew from
// length 0.
TEST(PlacementTest, RepeatedInstallation) {
    sim::Config config;
    Prepare(config, testpe::BuildInstaller(
                        "T", 0, {Stored(Bytes(5000, 7)), Compressed(Bytes(5000, 8)),
                                 Stored(Bytes(5000, 9), ".TMP")}));
    EXPECT_EQ(RunInstaller().status, 0);
    const std::vector<std::string> directories = sim::AllDirectories();
    // The recorded message boxes go on from the first run, as the machine is not reset in between,
    // so the second run's boxes start at this index.
    const size_t boxes = sim::message_boxes().size();

    // Stands for the start of a new process on the same machine. Prepare would also wipe the files
    // that the first run left, which this test needs.
    ClearGlobals();
    // The new contents are far shorter than the 5000 bytes already there, so a file opened without
    // being cut to length 0 would keep an old tail.
    sim::PutFile(config.module_path,
                 testpe::BuildInstaller("T", 0, {Stored("new saver"), Compressed("new data"),
                                                 Stored("new extra", ".TMP")}));
    EXPECT_EQ(RunInstaller().status, 0);
    // Three more boxes: the question about the saver from the first run, the confirmation and the
    // completion.
    ASSERT_EQ(sim::message_boxes().size(), boxes + 3);
    EXPECT_EQ(sim::message_boxes()[boxes].caption, "Replace Screen Saver?");
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), "new saver");
    EXPECT_EQ(FileAt(std::string(DATA_DIR) + "\\Sample.DAT"), "new data");
    EXPECT_EQ(FileAt(std::string(DATA_DIR) + "\\FILE0000.TMP"), "new extra");
    EXPECT_EQ(sim::AllDirectories(), directories);
    EXPECT_EQ(sim::launches().size(), 2u);
    ExpectNothingLeftOpen();
}

// ---------------------------------------------------------------------------
// The integrity record

// Everything a run shows and leaves, but the installer file itself, as one
// text: two runs did the same exactly when their texts are equal.
std::string Observed(const Outcome& outcome, const std::string& module_path) {
    // The lists are written one after another, each in recorded order. Two runs thus compare equal
    // if each kind of event matches, though the order between different kinds is not part of the
    // text.
    std::string out = "status " + std::to_string(outcome.status) +
                      (outcome.ended_inside ? ", ended inside\n" : "\n");
    auto line = [&out](const std::string& text) { out += text + "\n"; };
    // The installer's own file has to stay out, because the record under test changes its bytes.
    for (const auto& [path, bytes] : sim::AllFiles())
        if (path != module_path) line("file " + path + " " + std::to_string(bytes.size()) + ": " + bytes);
    for (const std::string& dir : sim::AllDirectories()) line("directory " + dir);
    for (const sim::MessageBoxCall& b : sim::message_boxes())
        line("box " + b.caption + " | " + b.text + " | " + std::to_string(b.type) + " " +
             std::to_string(b.has_owner) + " " + std::to_string(b.answer));
    for (const sim::DialogRun& d : sim::dialogs()) {
        line("dialog " + std::to_string(d.template_id) + " " + d.window_text + " ended " +
             std::to_string(d.ended) + " result " + std::to_string(d.result));
        for (const auto& [id, text] : d.item_text) line("  item " + std::to_string(id) + " " + text);
        for (UINT message : d.messages) line("  message " + std::to_string(message));
        for (WPARAM command : d.commands) line("  command " + std::to_string(command));
    }
    for (const sim::ProfileWrite& w : sim::profile_writes())
        line("profile " + w.file + " [" + w.section + "] " + w.key + "=" + w.value);
    for (const sim::SystemParameterCall& c : sim::system_parameters())
        line("parameter " + std::to_string(c.action) + " " + std::to_string(c.uparam) + " " +
             std::to_string(c.flags));
    for (const sim::Launch& l : sim::launches()) line("launch " + l.command);
    for (const std::string& root : sim::disk_space_queries()) line("free space of " + root);
    for (const std::string& cursor : sim::cursors()) line("cursor " + cursor);
    // Taken as a count and not required to be zero, since a run that ends inside may leave files
    // open; it just has to be the same for both.
    line("open files " + std::to_string(sim::open_file_handles()));
    return out;
}

struct RecordCase {
    const char* name;
    std::vector<testpe::Entry> entries;
    // Changes the machine's configuration before it is made; null leaves the defaults.
    std::function<void(sim::Config&)> machine;
    std::function<void()> before; // after the machine is made, before the run
};

// The record lies after the last entry's data, where the installer never
// reads: an installer with it does byte for byte what one without does,
// whatever the installation meets.
TEST(IntegrityRecordTest, ChangesNothingTheInstallerDoes) {
    std::vector<testpe::Entry> many = {Compressed(SAVER), Stored(DATA)};
    // Twelve entries in all, with stored and compressed ones in turn and stored sizes that differ
    // from one to the next, so mixed-up files could not pass for each other.
    for (int i = 0; i < 10; ++i)
        many.push_back(i % 2 ? Stored(Bytes(700 + i, 20 + i), ".BIN") : Compressed(EXTRA, ".TXT"));
    const RecordCase cases[] = {
        {"sample", SampleEntries(), nullptr, nullptr},
        {"saver only", {Compressed(SAVER)}, nullptr, nullptr},
        {"no entries", {}, nullptr, nullptr},
        {"many files", many, nullptr, nullptr},
        {"an older saver replaced", SampleEntries(), nullptr,
         [] { sim::PutFile("C:\\Windows\\SAMPLE.SCR", "earlier"); }},
        {"cancelled", SampleEntries(), [](sim::Config& c) { c.message_box_answers = {IDCANCEL}; },
         nullptr},
        {"disk full", SampleEntries(), [](sim::Config& c) { c.free_bytes = 4096; }, nullptr},
        {"write failure", SampleEntries(), [](sim::Config& c) { c.short_write_at = 1; }, nullptr},
    };
    // The offset is read from a default image, so it holds as long as BuildInstaller puts its
    // packages behind that same image.
    const uint32_t start = testpe::BuildPe().package_start;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        if (c.machine) c.machine(config);
        const std::string plain = testpe::BuildInstaller("Fish Tank", 19, c.entries);
        std::string observed[2];
        // The first pass runs the plain installer and the second the one with the record, each on
        // a machine made afresh from the same configuration.
        for (int with_record = 0; with_record < 2; ++with_record) {
            Prepare(config, with_record ? testpe::WithIntegrityRecord(plain, start) : plain);
            // Has to follow Prepare, whose reset would remove the earlier saver.
            if (c.before) c.before();
            observed[with_record] = Observed(RunInstaller(), config.module_path);
        }
        EXPECT_EQ(observed[1], observed[0]);
        // Two runs that did nothing would be equal as well; a message box in the text rules that
        // out.
        EXPECT_NE(observed[0].find("box "), std::string::npos) << "the installer ran";
    }
}

// ---------------------------------------------------------------------------
// Failures during the extraction

TEST(FailureTest, NoTransferBufferPlacesNothingButRegisters) {
    sim::Config config;
    config.local_alloc_fails = true;
    Prepare(config, SampleInstaller());
    // This earlier saver has two effects: it brings up the replace question, and its survival
    // shows that nothing was written over it.
    sim::PutFile("C:\\Windows\\SAMPLE.SCR", "earlier");
    EXPECT_EQ(RunInstaller().status, 0);
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), "earlier");
    EXPECT_EQ(sim::AllDirectories(),
              (std::vector<std::string>{"C:\\Downloads", "C:\\Windows"}));
    // The profile value is written because a file stands at the saver's path, even though it is
    // the earlier one.
    EXPECT_EQ(sim::profile_writes().size(), 1u);
    EXPECT_EQ(sim::system_parameters().size(), 1u);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Replace Screen Saver?",
                                                    "Fish Tank Screen Saver Installation",
                                                    "Fish Tank Screen Saver Installation"}));
    EXPECT_EQ(sim::launches().size(), 1u);
    ExpectNothingLeftOpen();
}

// A package cut short in its header or table: the extraction stops at the
// last whole record, handles nothing twice, and registration follows.
TEST(FailureTest, PackageCutShort) {
    const testpe::PeImage image = testpe::BuildPe();
    // The executable part without its package, to which the cases append packages of their own.
    const std::string start = image.bytes.substr(0, image.package_start);
    // Three letters and 29 NULs make up the full 32-byte title field, so the cases differ only in
    // what comes after it.
    const std::string title = std::string("Cut") + std::string(29, '\0');
    // The 34 bytes are title and file number, the 16 one whole record, and the 8 the beginning of
    // a terminator that is never completed. The data of the last case starts right behind them.
    const uint32_t data_at = image.package_start + 34 + 16 + 8;
    // In the last case 12 bytes follow the first record, 8 zeros and SAVE. That is less than
    // another record, so the table ends there without a terminator, but the entry already read
    // must still be placed.
    const struct {
        const char* name;
        std::string package;
        std::vector<std::string> placed;
    } cases[] = {
        {"title only", title, {}},
        {"one byte of first_file_number", title + std::string(1, '\0'), {}},
        {"half a first record", title + std::string(2, '\0') + std::string(8, 'r'), {}},
        {"no terminator", title + std::string(2, '\0') + testpe::Record(data_at, 4, 0) +
                              std::string(8, '\0') + "SAVE",
         {"C:\\Windows\\SAMPLE.SCR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(sim::Config(), start + c.package);
        std::vector<std::string> placed;
        for (const auto& file : sim::AllFiles())
            if (file.first != "C:\\Downloads\\Sample.exe") placed.push_back(file.first);
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(sim::system_parameters().size(), 1u);
        EXPECT_EQ(sim::message_boxes().size(), 2u);
        EXPECT_EQ(sim::launches().size(), 1u);
        ExpectNothingLeftOpen();
    }
    // Looks at the machine left by the last case, the only one that places a file.
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), "SAVE");
}

// An installer placed where its own data file goes decodes over itself; it
// then no longer holds a package, and no further entry is placed.
TEST(FailureTest, PackageThatCannotBeOpenedAgainEndsThePlacement) {
    sim::Config config;
    // The base name is B, so entry 1 goes to C:\Windows\QUILMONT\VORELTA\B\B.DAT, which is this
    // very path.
    config.module_path = "C:\\Windows\\QUILMONT\\VORELTA\\B\\B.DAT";
    // Entry 1 has to be compressed, because the package is opened again only after such an entry.
    // Entry 0 is placed before the installer is overwritten and so arrives intact.
    Prepare(config, testpe::BuildInstaller(
                        "T", 0, {Stored("saver"), Compressed(Bytes(100, 10)), Stored("x", ".X")}));
    EXPECT_EQ(RunInstaller().status, 0);
    EXPECT_EQ(FileAt("C:\\Windows\\B.SCR"), "saver");
    EXPECT_EQ(FileAt("C:\\Windows\\QUILMONT\\VORELTA\\B\\FILE0000.X"), "<missing>");
    // Losing the package ends the placement but not the run: the saver is in place, so it is
    // registered and the completion is shown.
    EXPECT_EQ(sim::system_parameters().size(), 1u);
    EXPECT_EQ(sim::profile_writes().size(), 1u);
    EXPECT_EQ(sim::message_boxes().size(), 2u);
    ExpectNothingLeftOpen();
}

// A fresh empty working directory for the life of the object, so that
// anything made at a relative path shows up in it.
class ScratchDirectory {
public:
    // The old working directory is saved before anything changes, since the destructor has to go
    // back to it.
    ScratchDirectory() : previous_(std::filesystem::current_path()) {
        // mkdtemp writes the final letters over the X's, so it needs a string it may change.
        std::string pattern = (std::filesystem::temp_directory_path() / "vorelta-cwd-XXXXXX");
        path_ = ::mkdtemp(&pattern[0]);
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        // Goes back first, because some systems refuse to remove a directory that is the current
        // one.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    // Checked while the object is alive; any file or directory made at a relative path makes this
    // false.
    bool Empty() const { return std::filesystem::is_empty(path_); }

private:
    std::filesystem::path previous_, path_;
};

struct WindowsDirCase {
    const char* name;
    // This call and all later ones fail, so each case loses one step more than the case after it.
    int fails_from_call; // calls: existing saver 1, disk space 2, confirmation 3,
                         // entry 0 4, entries 1 and 2 5 and 6, registration 7, completion 8
    std::vector<std::string> placed;
    std::string confirmation_dir;
    // Covers both the profile value and the switching on of the saver, which stand or fall
    // together here.
    bool registered;
    std::string completion_dir;
};

// A Windows directory that cannot be read leaves that step's text empty and
// skips what it would have named; nothing goes to a relative path.
TEST(FailureTest, WindowsDirectoryUnreadable) {
    const std::string dat = std::string(DATA_DIR) + "\\Sample.DAT";
    const std::string tmp = std::string(DATA_DIR) + "\\FILE0019.TMP";
    // The placed files are listed in path order, as AllFiles gives them, and not in the order of
    // placement, so the data files come before SAMPLE.SCR.
    const WindowsDirCase cases[] = {
        {"from the confirmation", 3, {}, "", false, ""},
        {"from entry 0", 4, {}, "C:\\WINDOWS", false, ""},
        {"from entry 1", 5, {"C:\\Windows\\SAMPLE.SCR"}, "C:\\WINDOWS", false, ""},
        {"from entry 2", 6, {dat, "C:\\Windows\\SAMPLE.SCR"}, "C:\\WINDOWS", false, ""},
        {"from the registration", 7, {tmp, dat, "C:\\Windows\\SAMPLE.SCR"}, "C:\\WINDOWS",
         false, ""},
        {"at the completion", 8, {tmp, dat, "C:\\Windows\\SAMPLE.SCR"}, "C:\\WINDOWS", true, ""},
    };
    for (const WindowsDirCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so that each case starts in an empty directory of its own and
        // leaves the working directory as it was.
        ScratchDirectory scratch;
        sim::Config config;
        config.windows_dir_fails_from_call = c.fails_from_call;
        Install(config);
        std::vector<std::string> placed;
        for (const auto& file : sim::AllFiles())
            if (file.first != "C:\\Downloads\\Sample.exe") placed.push_back(file.first);
        EXPECT_EQ(placed, c.placed);
        ASSERT_EQ(sim::message_boxes().size(), 2u);
        // The 11,500 is there in all cases, because the total was taken during the disk space
        // check, before the earliest failure in the table.
        EXPECT_EQ(sim::message_boxes()[0].text,
                  Confirmation("SAMPLE.SCR", "Fish Tank", c.confirmation_dir, "11,500"));
        EXPECT_EQ(sim::message_boxes()[1].text, Completion(c.completion_dir, "\\SAMPLE"));
        EXPECT_EQ(sim::profile_writes().size(), c.registered ? 1u : 0u);
        // Without the Windows directory the whole registration is skipped. This differs from a
        // missing short path, where the saver is still switched on.
        EXPECT_EQ(sim::system_parameters().size(), c.registered ? 1u : 0u);
        // No directory to start the saver from: nothing is started.
        EXPECT_TRUE(sim::launches().empty());
        EXPECT_TRUE(scratch.Empty());
        ExpectNothingLeftOpen();
    }
}

// Without the module name there is no saver name: the texts show it empty,
// and nothing is placed, named in the profile or started.
TEST(FailureTest, ModuleNameUnavailable) {
    const struct {
        const char* name;
        bool fails;
        // The second case has 13 + 250 + 4 = 267 characters, more than MAX_PATH holds, so the call
        // gives a cut name that must be refused and not used.
        std::string module_path;
    } cases[] = {
        {"call fails", true, "C:\\Downloads\\Sample.exe"},
        {"name cut at MAX_PATH", false, "C:\\Downloads\\" + std::string(250, 'n') + ".exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        config.module_path_fails = c.fails;
        config.module_path = c.module_path;
        EXPECT_EQ(Install(config, "").status, 0);
        EXPECT_STREQ(saver_file_name, "");
        ASSERT_EQ(sim::message_boxes().size(), 2u);
        EXPECT_EQ(sim::message_boxes()[0].text, Confirmation("", "", "C:\\WINDOWS", "0"));
        // The tail is a lone backslash: the separator is written, but there is no name to put
        // behind it.
        EXPECT_EQ(sim::message_boxes()[1].text, Completion("C:\\Windows\\", "\\"));
        EXPECT_TRUE(sim::AllFiles().empty());
        EXPECT_TRUE(sim::profile_writes().empty());
        EXPECT_EQ(sim::system_parameters().size(), 1u);
        // With no saver name there is nothing to start. When just the package is missing, the name
        // is known and the launch is tried.
        EXPECT_TRUE(sim::launches().empty());
    }
}

// No short path for the saver: the profile keeps what it had, the saver is
// still switched on.
TEST(FailureTest, NoShortPathWritesNoProfileValue) {
    sim::Config config;
    config.short_path_fails = true;
    Install(config);
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), SAVER);
    // An unusable short path must not be replaced by the long one in the profile.
    EXPECT_TRUE(sim::profile_writes().empty());
    EXPECT_EQ(sim::system_parameters().size(), 1u);
    // The launch goes by the long path and so does not depend on the short one.
    EXPECT_EQ(sim::launches().size(), 1u);
}

// Paths near MAX_PATH: texts are shown whole; a place whose path would not
// fit is passed over, as are the directory levels beyond it.
TEST(FailureTest, LongWindowsDirectoryAndInstallerName) {
    // 250 characters: "\QUILMONT" still fits, "\VORELTA" and the saver do not.
    const std::string windows_dir = "C:\\" + std::string(120, 'w') + "\\" + std::string(126, 'v');
    // Adding "\QUILMONT" gives 259 characters, the most that MAX_PATH leaves beside the NUL.
    // "\SAMPLE.SCR" would give 261 and "\VORELTA" behind QUILMONT 267, so both are passed over.
    ASSERT_EQ(windows_dir.size(), 250u);
    sim::Config config;
    config.windows_dir = windows_dir;
    Install(config);
    std::string upper = windows_dir;
    // Makes the expected text with the installer's own helper, whose behaviour has its own test
    // above.
    UpperCaseAscii(&upper[0]);
    ASSERT_EQ(sim::message_boxes().size(), 2u);
    EXPECT_EQ(sim::message_boxes()[0].text,
              Confirmation("SAMPLE.SCR", "Fish Tank", upper, "11,500"));
    EXPECT_EQ(sim::message_boxes()[1].text, Completion(windows_dir + "\\", "\\SAMPLE"));
    EXPECT_EQ(sim::AllFiles().size(), 1u);
    // The deepest directory sorts last, so this also shows that nothing was made below QUILMONT.
    EXPECT_EQ(sim::AllDirectories().back(), windows_dir + "\\QUILMONT");
    EXPECT_TRUE(sim::profile_writes().empty());

    // A 248-character installer base name (the longest whose path the
    // package reader still takes): a saver name of 252, shown whole.
    const std::string base(248, 'b');
    // Back to the defaults, so the long Windows directory does not carry over into the second
    // part.
    config = sim::Config();
    config.module_path = "C:\\" + base + ".exe";
    Install(config);
    std::string saver = std::string(248, 'B') + ".SCR";
    EXPECT_STREQ(saver_file_name, saver.c_str());
    ASSERT_EQ(sim::message_boxes().size(), 2u);
    EXPECT_EQ(sim::message_boxes()[0].text, Confirmation(saver, "Fish Tank", "C:\\WINDOWS", "11,500"));
    EXPECT_EQ(sim::message_boxes()[1].text, Completion("C:\\Windows\\", "\\" + std::string(248, 'B')));
    EXPECT_EQ(sim::AllFiles().size(), 1u); // every path exceeds MAX_PATH
    ASSERT_EQ(sim::launches().size(), 1u);
    // Path length does not hold the launch back: the command is given whole although no file could
    // be placed under that name.
    EXPECT_EQ(sim::launches()[0].command, "\"C:\\Windows\\" + saver + "\"");
}

// A chunk of decoded output that cannot be written ends the process at
// once with 0; a short write to a stored entry's file is not looked at.
TEST(FailureTest, WriteFailureWhileDecodingEndsTheProcess) {
    sim::Config config;
    config.short_write_at = 1;
    Outcome outcome = Install(config, testpe::BuildInstaller("T", 0, {Compressed(SAVER)}));
    EXPECT_TRUE(outcome.ended_inside);
    EXPECT_EQ(outcome.status, 0);
    // The confirmation is the single box: the completion would belong to a run that got past the
    // extraction, and the failure itself shows no message.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"T Screen Saver Installation"}));
    EXPECT_EQ(sim::dialogs().size(), 1u);
    EXPECT_TRUE(sim::profile_writes().empty());
    EXPECT_TRUE(sim::launches().empty());
    // The arrow is missing because the process ends while dialog 103 is still at work.
    EXPECT_EQ(sim::cursors(), (std::vector<std::string>{"wait"}));

    const std::string stored = Bytes(5000, 11);
    outcome = Install(config, testpe::BuildInstaller("T", 0, {Stored(stored)}));
    EXPECT_FALSE(outcome.ended_inside);
    EXPECT_EQ(outcome.status, 0);
    // The first 2048-byte write stops after 1024 bytes and copying simply goes on, so the second
    // half of that chunk is absent and the rest moves up.
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), stored.substr(0, 1024) + stored.substr(2048));
    EXPECT_EQ(sim::launches().size(), 1u);
}

// ---------------------------------------------------------------------------
// One compressed entry into its file

std::vector<uint8_t> BitBytes(const std::string& bits) {
    // Takes codes as text, with spaces to set them apart, which keeps the short streams in the
    // tests below readable bit by bit.
    BitstreamWriter w;
    w.Bits(bits);
    return w.bytes();
}


class ExtractEntryTest : public ::testing::Test {
protected:
    // The same path the default machine reports as its module path, so ExtractEntry finds this
    // file as its own executable.
    const std::string installer = "C:\\Downloads\\Sample.exe";
    const std::string target = "C:\\Windows\\FILE0001.DAT";

    void SetUp() override { sim::Reset(); }

    // The installer file: a head, the entry at `offset`, a tail.
    void PutInstaller(const std::vector<uint8_t>& stored, size_t offset = 1000) {
        // The M's before the stream and the T's behind it would turn a wrong start or a read
        // beyond the stored size into wrong output, and not into an early end of file.
        std::string file(offset, 'M');
        file.append(stored.begin(), stored.end());
        file.append(300, 'T');
        sim::PutFile(installer, file);
    }
};

TEST_F(ExtractEntryTest, DecodesIntoAFileOfExactlyUnpackedSize) {
    // A fixed seed and the raw generator output give the same stream on every standard library,
    // which the distribution classes would not.
    std::mt19937 random(5);
    StreamBuilder b;
    for (int i = 0; i < 30000; ++i) {
        // Matches have 3 to 30 bytes and reach back at most ten, counted from 0 to 9. Waiting
        // until eleven literals are out ensures that they copy bytes the stream itself has
        // written.
        if (i > 10 && i % 4 == 0)
            b.Match(3 + static_cast<int>(random() % 28), static_cast<int>(random() % 10));
        else
            b.Literal(static_cast<uint8_t>('a' + random() % 8));
    }
    PutInstaller(b.bytes());
    // ExtractEntry does not make directories, so the target's has to exist.
    sim::MakeDirectory("C:\\Windows");
    ASSERT_EQ(ExtractEntry(sim::instance(), 1000, static_cast<uint32_t>(b.expected().size()),
                           static_cast<uint32_t>(b.bytes().size()), target.c_str()),
              1);
    std::string file;
    ASSERT_TRUE(sim::ReadFile(target, &file));
    // The builder keeps its own record of the decoded bytes, so the decoder's output is compared
    // with something it did not produce.
    EXPECT_EQ(file, std::string(b.expected().begin(), b.expected().end()));
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(ExtractEntryTest, ReplacesAnExistingTarget) {
    PutInstaller(BitBytes("00001001  00001001 000 000000"));
    sim::PutFile(target, std::string(5000, 'o'));
    // The stream's 25 bits take up four bytes, the stored size given here, and decode to 31 times
    // A. The 5000 bytes already in the target must be gone afterwards, not just overwritten at the
    // front.
    ASSERT_EQ(ExtractEntry(sim::instance(), 1000, 31, 4, target.c_str()), 1);
    std::string file;
    ASSERT_TRUE(sim::ReadFile(target, &file));
    EXPECT_EQ(file, std::string(31, 'A'));
}

struct EmptyCase {
    const char* name;
    // Values from 0x80000000 up are negative as a 32-bit signed count, so they must give no
    // output, just as 0 does, and not an attempt at 2 GiB or more.
    uint32_t unpacked_size;
};

// Takes the paths, the reset and PutInstaller from the plain fixture and adds the parameter, so
// the two groups work on the same layout.
class ExtractEmptyEntryTest : public ExtractEntryTest,
                            public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(ExtractEmptyEntryTest, CreatesAnEmptyFile) {
    // The entry does hold a valid code, so an empty result comes from the size and not from a lack
    // of data.
    PutInstaller(BitBytes("00001001"));
    sim::PutFile(target, "old");
    ASSERT_EQ(ExtractEntry(sim::instance(), 1000, GetParam().unpacked_size, 1, target.c_str()),
              1);
    // Starts with a text that is neither the old contents nor empty, so a read that left the
    // string alone would be noticed.
    std::string file = "unread";
    ASSERT_TRUE(sim::ReadFile(target, &file));
    EXPECT_EQ(file, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExtractEmptyEntryTest,
                         ::testing::Values(EmptyCase{"Zero", 0},
                                           EmptyCase{"TopBitSet", 0x80000000u},
                                           EmptyCase{"AllBits", 0xFFFFFFFFu}),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) {
                             // Becomes part of the test's name, and so may hold only letters,
                             // digits and underscores.
                             return info.param.name;
                         });

TEST_F(ExtractEntryTest, ModulePathFailureCreatesNothing) {
    PutInstaller(BitBytes("00001001"));
    // Changes the machine that is already running, without a reset, so the installer file put
    // before stays in place.
    sim::config().module_path_fails = true;
    auto files_before = sim::AllFiles();
    EXPECT_EQ(ExtractEntry(sim::instance(), 1000, 1, 1, target.c_str()), 0);
    // The target is made only after the installer has been found and opened, so a failure this
    // early leaves no empty file behind.
    EXPECT_EQ(sim::AllFiles(), files_before);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(ExtractEntryTest, ModulePathTooLongCreatesNothing) {
    // 307 characters, more than the path buffer takes. No installer file is put there, as its name
    // already rules it out.
    sim::config().module_path = "C:\\" + std::string(300, 'd') + ".exe";
    auto files_before = sim::AllFiles();
    EXPECT_EQ(ExtractEntry(sim::instance(), 0, 1, 1, target.c_str()), 0);
    EXPECT_EQ(sim::AllFiles(), files_before);
}

TEST_F(ExtractEntryTest, MissingInstallerFileCreatesNothing) {
    // The directory is there, so the missing installer is the one thing that can keep the target
    // from being made.
    sim::MakeDirectory("C:\\Windows");
    EXPECT_EQ(ExtractEntry(sim::instance(), 1000, 1, 1, target.c_str()), 0);
    std::string file;
    EXPECT_FALSE(sim::ReadFile(target, &file));
}

TEST_F(ExtractEntryTest, OffsetThatCannotBeSetCreatesNothing) {
    PutInstaller(BitBytes("00001001"));
    auto files_before = sim::AllFiles();
    // Seeking to a negative offset fails after the installer has been opened, so this also checks
    // that the file is closed again on that way out.
    EXPECT_EQ(ExtractEntry(sim::instance(), -1, 1, 1, target.c_str()), 0);
    EXPECT_EQ(sim::AllFiles(), files_before);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(ExtractEntryTest, TargetThatCannotBeCreatedGivesZero) {
    PutInstaller(BitBytes("00001001"));
    auto files_before = sim::AllFiles();
    // By now the installer is open and positioned; it has to be closed even though the target
    // could not be opened.
    EXPECT_EQ(ExtractEntry(sim::instance(), 1000, 1, 1, "C:\\NoSuchDir\\FILE0001.DAT"), 0);
    EXPECT_EQ(sim::AllFiles(), files_before);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(ExtractEntryTest, ShortWriteEndsTheProcessKeepingEarlierChunks) {
    StreamBuilder b;
    // One literal and 2000 matches of 30 bytes decode to 60,001 bytes, enough for the three chunks
    // of 16,384 that the test needs.
    b.Literal('A');
    for (int i = 0; i < 2000; ++i)
        b.Match(30, 0);
    PutInstaller(b.bytes());
    sim::MakeDirectory("C:\\Windows");
    // The third write falls short, so two whole chunks are in the file by the time the process
    // ends.
    sim::config().short_write_at = 3;
    try {
#ifdef __SANITIZE_ADDRESS__
        // The process ends inside: the streams it opened are never closed.
        __lsan::ScopedDisabler streams_left_open;
#endif
        ExtractEntry(sim::instance(), 1000, static_cast<uint32_t>(b.expected().size()),
                     static_cast<uint32_t>(b.bytes().size()), target.c_str());
        // Reached only if ExtractEntry returns, which it must not do after a write that fell
        // short.
        FAIL() << "the process went on";
    } catch (const sim::ProcessExit& e) {
        EXPECT_EQ(e.status, 0u);
    }
    std::string file;
    ASSERT_TRUE(sim::ReadFile(target, &file));
    EXPECT_EQ(file.substr(0, 32768), std::string(32768, 'A'));
    // The third chunk may be there in part, as the failed write stored some of it, but not whole.
    EXPECT_LT(file.size(), 3 * 16384u);
}

TEST(FatalExitTest, EndsTheProcessWithStatusZeroShowingNothing) {
    sim::Reset();
    try {
        // The message is passed in but must not appear anywhere, which the check for message boxes
        // at the end confirms.
        FatalExit("Write error in function WritePtr()");
        FAIL() << "FatalExit returned";
    } catch (const sim::ProcessExit& e) {
        EXPECT_EQ(e.status, 0u);
    }
    EXPECT_TRUE(sim::message_boxes().empty());
}

// ---------------------------------------------------------------------------
// Dialog procedures

struct CommandCase {
    const char* name;
    std::deque<WPARAM> commands;
    // One result per command, in order: TRUE where the procedure acted on it, FALSE where it left
    // it alone.
    std::vector<BOOL> results;
    INT_PTR ended_with;
};

// The low half of WM_COMMAND's parameter is the control's id and the high half a notification
// code. The procedure compares the whole value, so MAKEWPARAM(IDOK, 1), which is 0x10001, is not
// OK. Such rows end with a plain command so that the dialog can close.
TEST(DialogTest, OrderDialogAcceptsOnlyWholeOkOrCancel) {
    const CommandCase cases[] = {
        {"OK", {IDOK}, {TRUE}, IDOK},
        {"Esc or close box", {IDCANCEL}, {TRUE}, IDCANCEL},
        {"OK with a notification code", {MAKEWPARAM(IDOK, 1), IDOK}, {FALSE, TRUE}, IDOK},
        {"Cancel with a notification code", {MAKEWPARAM(IDCANCEL, 5), IDCANCEL}, {FALSE, TRUE},
         IDCANCEL},
        {"another id", {3, 1001, IDOK}, {FALSE, FALSE, TRUE}, IDOK},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config;
        // Queued under the dialog's template number and delivered once the dialog runs.
        config.dialog_commands[104] = c.commands;
        sim::Reset(config);
        DialogBoxParamA(sim::instance(), MAKEINTRESOURCEA(104), nullptr, OrderDialogProc, 0);
        ASSERT_EQ(sim::dialogs().size(), 1u);
        EXPECT_EQ(sim::dialogs()[0].command_results, c.results);
        EXPECT_TRUE(sim::dialogs()[0].ended);
        EXPECT_EQ(sim::dialogs()[0].result, c.ended_with);
    }
    // However it closes, the saver is started after it.
    sim::Config config;
    // The first command is one the dialog ignores, so it must stay open until the plain Cancel
    // arrives.
    config.dialog_commands[104] = {MAKEWPARAM(IDOK, 1), IDCANCEL};
    Install(config);
    EXPECT_EQ(sim::dialogs()[1].result, IDCANCEL);
    EXPECT_EQ(sim::launches().size(), 1u);
}

TEST(DialogTest, InstallDialogIgnoresOtherMessages) {
    Prepare(sim::Config(), SampleInstaller());
    Snapshot before = TakeSnapshot();
    // A null window will do, because these messages must be turned down before anything is done
    // with the window.
    EXPECT_EQ(InstallDialogProc(nullptr, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0), FALSE);
    EXPECT_EQ(InstallDialogProc(nullptr, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0), FALSE);
    EXPECT_EQ(InstallDialogProc(nullptr, WM_COMMAND, 3, 0), FALSE);
    EXPECT_EQ(InstallDialogProc(nullptr, WM_CLOSE, 0, 0), FALSE);
    EXPECT_EQ(OrderDialogProc(nullptr, WM_CLOSE, 0, 0), FALSE);
    // The installer is in place and could be unpacked, so an unchanged machine shows that none of
    // these messages started the work.
    EXPECT_TRUE(TakeSnapshot() == before);
    EXPECT_TRUE(sim::system_parameters().empty());
}

// IDCANCEL does the same work as IDOK.
TEST(DialogTest, InstallDialogCancelRunsTheSameWork) {
    Prepare(sim::Config(), SampleInstaller());
    // InstallerMain normally fills this in before the dialog opens. Calling the procedure directly
    // skips that step, and without the name the saver would have no path to go to.
    std::strcpy(saver_file_name, "SAMPLE.SCR");
    EXPECT_EQ(InstallDialogProc(nullptr, WM_COMMAND, IDCANCEL, 0), TRUE);
    EXPECT_EQ(FileAt("C:\\Windows\\SAMPLE.SCR"), SAVER);
    EXPECT_EQ(FileAt(std::string(DATA_DIR) + "\\FILE0019.TMP"), EXTRA);
    EXPECT_EQ(sim::profile_writes().size(), 1u);
    EXPECT_EQ(sim::system_parameters().size(), 1u);
}

struct CentreCase {
    RECT rect;
    int screen_width, screen_height;
    RECT move; // x, y, w, h
};

// The position is half the screen minus half the dialog, each half rounded by itself: 1024 / 2 -
// 375 / 2 is 512 - 187 = 325, where (1024 - 375) / 2 would give 324. A dialog larger than the
// screen gets a negative position and is not moved back inside.
TEST(DialogTest, CentringHalvesEachTermOnItsOwn) {
    const CentreCase cases[] = {
        {{0, 0, 375, 150}, 1024, 768, {325, 309, 375, 150}},
        {{0, 0, 375, 151}, 1024, 768, {325, 309, 375, 151}},
        {{100, 50, 475, 201}, 1023, 767, {324, 308, 375, 151}},
        {{0, 0, 1100, 900}, 1024, 768, {-38, -66, 1100, 900}},
        {{0, 0, 1101, 901}, 1024, 768, {-38, -66, 1101, 901}},
        // A negative size halves toward zero: -375 / 2 is -187.
        {{375, 151, 0, 0}, 1024, 768, {699, 459, -375, -151}},
    };
    for (const CentreCase& c : cases) {
        // Both dialogs are held to the same arithmetic, so a change to the centring of one alone
        // would fail here.
        for (int id : {103, 104}) {
            SCOPED_TRACE(id);
            sim::Config config;
            config.dialog_rect = c.rect;
            config.screen_width = c.screen_width;
            config.screen_height = c.screen_height;
            // Dialog 103 still starts its work when it opens, and without an installer file that
            // work finds no package to unpack.
            Prepare(config, "");
            DialogBoxParamA(sim::instance(), MAKEINTRESOURCEA(id), nullptr,
                            id == 103 ? InstallDialogProc : OrderDialogProc, 0);
            ASSERT_EQ(sim::dialogs().size(), 1u);
            ASSERT_EQ(sim::dialogs()[0].moves.size(), 1u);
            // This RECT serves as a plain group of four numbers: right and bottom hold the width
            // and height, not the far corner.
            const RECT& m = sim::dialogs()[0].moves[0];
            EXPECT_EQ(m.left, c.move.left);
            EXPECT_EQ(m.top, c.move.top);
            EXPECT_EQ(m.right, c.move.right);
            EXPECT_EQ(m.bottom, c.move.bottom);
            EXPECT_EQ(sim::dialogs()[0].move_repaint[0], FALSE);
        }
    }
}

}  // namespace
