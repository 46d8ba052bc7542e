// The simulated Windows behind the host build: the behaviours the installer
// relies on (Win32 semantics of files, paths, free-space queries, windows,
// dialogs and the message queue) and the controls tests script it with.
#include "platform/platform.h"
#include "tests/sim/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the simulated Win32 calls and checks both what they return and what the simulator records
// about them. Each test starts from a fresh simulator, may set knobs in its configuration to force
// failures or script answers, makes the calls, and then reads back files, counters or logs. Window
// and dialog tests also collect messages in globals, which outlive a test and so must be cleared
// before use. Where real Windows would wait for ever or end the process, the simulator throws, and
// the tests catch that.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
};

// ---- Files and paths ---------------------------------------------------------

TEST_F(PlatformTest, PathsResolveIgnoringCase) {
    sim::PutFile("C:\\Windows\\Fish.SCR", "fish");
    // These cover the exact name, another case, forward slashes and dot segments. The folder sub
    // is never created, so the last path opens only if \"..\" is resolved without looking for it.
    const char* spellings[] = {"C:\\Windows\\Fish.SCR", "c:\\WINDOWS\\fish.scr",
                               "C:/windows/FISH.scr", "C:\\Windows\\.\\sub\\..\\Fish.SCR"};
    for (const char* path : spellings) {
        SCOPED_TRACE(path);
        HFILE h = _lopen(path, OF_READ);
        ASSERT_NE(h, HFILE_ERROR);
        // Zeroed, so the four bytes read are already terminated for the string comparison.
        char buffer[8] = {};
        EXPECT_EQ(_lread(h, buffer, sizeof buffer), 4u);
        EXPECT_STREQ(buffer, "fish");
        _lclose(h);
    }
    // A new file in an existing folder keeps the folder's own spelling.
    HFILE h = _lcreat("C:\\WINDOWS\\New.txt", 0);
    ASSERT_NE(h, HFILE_ERROR);
    _lclose(h);
    // The lookup here is by exact spelling: the file was created through WINDOWS but is listed
    // under Windows.
    EXPECT_EQ(sim::AllFiles().count("C:\\Windows\\New.txt"), 1u);
}

TEST_F(PlatformTest, OtherPathsAreHostPaths) {
    sim::PutFile("C:\\Data\\plain.bin", "abc");
    std::string host = sim::HostPath("C:\\Data\\plain.bin");
    // A path that starts with a slash and has no drive letter is the host's own, and both ways of
    // opening files must accept it.
    ASSERT_EQ(host[0], '/');
    HFILE h = _lopen(host.c_str(), OF_READ);
    ASSERT_NE(h, HFILE_ERROR);
    _lclose(h);
    std::FILE* f = OpenFileStream(host.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(PlatformTest, ReadSeekAndEndOfFile) {
    sim::PutFile("C:\\f.bin", "0123456789");
    HFILE h = _lopen("C:\\f.bin", OF_READ | OF_SHARE_DENY_NONE);
    ASSERT_NE(h, HFILE_ERROR);
    char b[16];
    // The position goes to 4, then 2 further to 6, which leaves 4 of the 10 bytes for a read that
    // asks for 16.
    EXPECT_EQ(_llseek(h, 4, FILE_BEGIN), 4);
    EXPECT_EQ(_llseek(h, 2, FILE_CURRENT), 6);
    EXPECT_EQ(_lread(h, b, 16), 4u); // the count read, short at the end
    EXPECT_EQ(_lread(h, b, 16), 0u); // then 0
    EXPECT_EQ(_llseek(h, 0, FILE_END), 10);
    // From position 10 this would land at -10, before the start of the file, so the seek fails.
    EXPECT_EQ(_llseek(h, -20, FILE_CURRENT), HFILE_ERROR);
    EXPECT_EQ(_llseek(h, 100, FILE_BEGIN), 100); // past the end is allowed
    EXPECT_EQ(_lread(h, b, 16), 0u);
    EXPECT_EQ(_lclose(h), 0);
    // The return type is unsigned, so the error value has to be cast before comparing. A closed
    // handle fails in reading, seeking and closing alike.
    EXPECT_EQ(_lread(h, b, 1), UINT(HFILE_ERROR));
    EXPECT_EQ(_llseek(h, 0, FILE_BEGIN), HFILE_ERROR);
    EXPECT_EQ(_lclose(h), HFILE_ERROR);
}

TEST_F(PlatformTest, OpenAndCreateFailures) {
    sim::MakeDirectory("C:\\Windows\\Dir");
    EXPECT_EQ(_lopen("C:\\Windows\\missing.txt", OF_READ), HFILE_ERROR);
    // A directory exists but can be neither opened nor created as a file.
    EXPECT_EQ(_lopen("C:\\Windows\\Dir", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lcreat("C:\\Windows\\Dir", 0), HFILE_ERROR);
    EXPECT_EQ(_lcreat("C:\\Windows\\NoSuchDir\\x.txt", 0), HFILE_ERROR);
    // The failed calls above must not leave a handle counted as open.
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(PlatformTest, CreateEmptiesAnExistingFile) {
    sim::PutFile("C:\\Windows\\x.txt", "old contents");
    // The other spelling must reach the same file, not make a second one beside it.
    HFILE h = _lcreat("C:\\Windows\\X.TXT", 0);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(sim::open_file_handles(), 1);
    EXPECT_EQ(_lwrite(h, "new", 3), 3u);
    _lclose(h);
    std::string bytes;
    ASSERT_TRUE(sim::ReadFile("C:\\Windows\\x.txt", &bytes));
    // Had the file been overwritten without being emptied, it would now read \"new contents\".
    EXPECT_EQ(bytes, "new");
    EXPECT_EQ(sim::open_file_handles(), 0);
}

// One count over the run, for _lwrite on created files and writes to
// streams opened for writing alike.
TEST_F(PlatformTest, ScriptedShortWrite) {
    // The third write of the run is the short one: \"1234\" is the first, \"abcd\" the second,
    // \"efgh\" the third, and \"ijkl\" goes through whole again.
    sim::config().short_write_at = 3;
    HFILE h = _lcreat("C:\\Windows\\a.bin", 0);
    EXPECT_EQ(_lwrite(h, "1234", 4), 4u);
    _lclose(h);
    std::FILE* f = OpenFileStream("C:\\Windows\\b.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite("abcd", 1, 4, f), 4u);
    EXPECT_LT(std::fwrite("efgh", 1, 4, f), 4u);
    EXPECT_EQ(std::fwrite("ijkl", 1, 4, f), 4u);
    std::fclose(f);
    std::string bytes;
    ASSERT_TRUE(sim::ReadFile("C:\\Windows\\b.bin", &bytes));
    // The short write stored \"ef\", half of its four bytes, and the next write carries on
    // straight after them.
    EXPECT_EQ(bytes, "abcdefijkl");
}

TEST_F(PlatformTest, StreamsReadAndWriteMappedPaths) {
    std::FILE* f = OpenFileStream("C:\\Windows\\s.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("stream", f);
    std::fclose(f);
    // Streams follow the same case-blind path rules as file handles.
    f = OpenFileStream("c:\\windows\\S.BIN", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(sim::open_streams(), 1);
    char b[8] = {};
    EXPECT_EQ(std::fread(b, 1, sizeof b, f), 6u);
    std::fclose(f);
    EXPECT_EQ(OpenFileStream("C:\\Windows\\none.bin", "rb"), nullptr);
    EXPECT_EQ(OpenFileStream("C:\\No\\Dir\\x.bin", "wb"), nullptr);
    // Closing lowers the count, and the two failed opens never raised it.
    EXPECT_EQ(sim::open_streams(), 0);
}

// The status query of the replace check: a directory counts as existing.
TEST_F(PlatformTest, FindFirstFileFindsFilesAndDirectories) {
    sim::PutFile("C:\\Windows\\SAVER.SCR", "x");
    sim::MakeDirectory("C:\\Windows\\Folder.SCR");
    struct Case {
        const char* path;
        bool found;
        bool directory;
    } cases[] = {{"C:\\Windows\\saver.scr", true, false},
                 {"C:\\Windows\\folder.scr", true, true},
                 {"C:\\Windows\\other.scr", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(c.path, &data);
        // The same condition checks both outcomes: a handle for a file or a directory,
        // INVALID_HANDLE_VALUE for a missing name.
        EXPECT_EQ(find != INVALID_HANDLE_VALUE, c.found);
        // A failed search gives no handle, so there is nothing to read or close.
        if (find == INVALID_HANDLE_VALUE) continue;
        EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.directory);
        EXPECT_EQ(sim::open_find_handles(), 1);
        EXPECT_TRUE(FindClose(find));
        EXPECT_EQ(sim::open_find_handles(), 0);
    }
}

TEST_F(PlatformTest, CreateDirectory) {
    EXPECT_TRUE(CreateDirectoryA("C:\\Windows\\QUILMONT", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\windows\\quilmont", nullptr)); // exists
    EXPECT_FALSE(CreateDirectoryA("C:\\Windows\\A\\B", nullptr));     // no parent
    // The two refused calls left nothing behind, and the new folder keeps the spelling it was
    // created with.
    EXPECT_EQ(sim::AllDirectories(),
              (std::vector<std::string>{"C:\\Windows", "C:\\Windows\\QUILMONT"}));
}

TEST_F(PlatformTest, ModuleAndWindowsDirectory) {
    char b[260];
    // The count leaves out the terminating NUL.
    EXPECT_EQ(GetModuleFileNameA(nullptr, b, sizeof b), 23u);
    EXPECT_STREQ(b, "C:\\Downloads\\Sample.exe");
    // A buffer of 8 holds 7 characters and the NUL. The result equals the buffer size, which is
    // how a caller can tell that the path was cut.
    EXPECT_EQ(GetModuleFileNameA(sim::instance(), b, 8), 8u); // cut and terminated
    EXPECT_STREQ(b, "C:\\Down");
    EXPECT_EQ(GetWindowsDirectoryA(b, sizeof b), 10u);
    EXPECT_STREQ(b, "C:\\Windows");
    // When the buffer is too small the result includes the NUL, 11 for a path of 10 characters, so
    // a result not below the buffer size means failure.
    EXPECT_EQ(GetWindowsDirectoryA(b, 4), 11u); // too small: the size needed

    sim::Config c;
    c.module_path_fails = true;
    // The first call after the reset still works and the later ones fail; the calls made before
    // the reset don't count.
    c.windows_dir_fails_from_call = 2;
    sim::Reset(c);
    EXPECT_EQ(GetModuleFileNameA(nullptr, b, sizeof b), 0u);
    EXPECT_EQ(GetWindowsDirectoryA(b, sizeof b), 10u);
    EXPECT_EQ(GetWindowsDirectoryA(b, sizeof b), 0u);
    EXPECT_EQ(GetWindowsDirectoryA(b, sizeof b), 0u);
}

TEST_F(PlatformTest, ShortPathNames) {
    sim::PutFile("C:\\Windows\\SAMPLE.SCR", "x");
    sim::PutFile("C:\\Program Files\\Long Name Saver.scr", "x");
    // The last dot alone starts the extension and the other one is dropped. FISHTANK would fit in
    // 8 characters, but a changed name still gets the ~1 tail.
    sim::PutFile("C:\\Windows\\fish.tank.scr", "x");
    struct Case {
        const char* path;
        const char* expected; // nullptr: fails
    } cases[] = {{"C:\\Windows\\SAMPLE.SCR", "C:\\WINDOWS\\SAMPLE.SCR"},
                 {"c:\\windows\\sample.scr", "C:\\WINDOWS\\SAMPLE.SCR"},
                 {"C:\\Program Files\\Long Name Saver.scr", "C:\\PROGRA~1\\LONGNA~1.SCR"},
                 {"C:\\Windows\\fish.tank.scr", "C:\\WINDOWS\\FISHTA~1.SCR"},
                 {"C:\\Windows\\MISSING.SCR", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[260] = {};
        DWORD n = GetShortPathNameA(c.path, out, sizeof out);
        // A path that doesn't exist has no short name, and the result is 0.
        if (!c.expected) {
            EXPECT_EQ(n, 0u);
            continue;
        }
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    // The knob wins even over a file that exists.
    sim::config().short_path_fails = true;
    char out[260];
    EXPECT_EQ(GetShortPathNameA("C:\\Windows\\SAMPLE.SCR", out, sizeof out), 0u);
}

// ---- Free space ----------------------------------------------------------------

struct FreeSpaceCase {
    // Used as the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique.
    const char* name;
    // The knobs to set; the next line holds the results expected from them.
    bool load_fails, ex_missing, ex_fails, classic_fails;
    bool ex_found, ex_succeeds, classic_succeeds;
};

// Joins the simulator reset of PlatformTest with a parameter, so every row starts clean.
class FreeSpaceTest : public PlatformTest, public ::testing::WithParamInterface<FreeSpaceCase> {};

TEST_P(FreeSpaceTest, Knobs) {
    const FreeSpaceCase& p = GetParam();
    sim::Config& c = sim::config();
    // 3 GB is more than a signed 32-bit number can hold, so a wrong type in the sum would show.
    c.free_bytes = 3ull << 30;
    c.kernel32_load_fails = p.load_fails;
    c.ex_query_missing = p.ex_missing;
    c.ex_query_fails = p.ex_fails;
    c.classic_query_fails = p.classic_fails;

    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    EXPECT_EQ(kernel != nullptr, !p.load_fails);
    // The attempt is counted even when loading fails.
    EXPECT_EQ(sim::load_library_calls(), 1);
    FARPROC found = kernel ? GetProcAddress(kernel, "GetDiskFreeSpaceExA") : nullptr;
    EXPECT_EQ(found != nullptr, p.ex_found);
    if (found) {
        // The cast passes through void (*)(), which GCC accepts between unlike function types
        // without a warning. The target type must match the real signature, as the compiler can't
        // check it.
        auto query = reinterpret_cast<GetDiskFreeSpaceExA_t>(reinterpret_cast<void (*)()>(found));
        ULARGE_INTEGER available, total, total_free;
        available.QuadPart = 0;
        EXPECT_EQ(query("C:\\", &available, &total, &total_free) != 0, p.ex_succeeds);
        if (p.ex_succeeds) {
            EXPECT_EQ(available.QuadPart, 3ull << 30);
        }
    }
    if (kernel) {
        EXPECT_TRUE(FreeLibrary(kernel));
    }
    // A library that was loaded is freed once, and one that failed to load is not freed at all.
    EXPECT_EQ(sim::free_library_calls(), kernel ? 1 : 0);

    DWORD sectors = 0, bytes = 0, free_clusters = 0, total_clusters = 0;
    BOOL ok = GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &free_clusters, &total_clusters);
    EXPECT_EQ(ok != 0, p.classic_succeeds);
    if (ok) {
        // The classic query reports clusters, not bytes, so the size is a product, taken in 64
        // bits because larger disks would overflow 32.
        EXPECT_EQ(uint64_t(sectors) * bytes * free_clusters, 3ull << 30);
    }
    for (const std::string& root : sim::disk_space_queries()) EXPECT_EQ(root, "C:\\");
}

// ex_missing and ex_fails differ in where the newer query stops: at the lookup, or at the call
// after a successful lookup. The classic query works in both, since its own knob alone makes it
// fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeSpaceTest,
    ::testing::Values(FreeSpaceCase{"all_work", false, false, false, false, true, true, true},
                      FreeSpaceCase{"load_fails", true, false, false, false, false, false, true},
                      FreeSpaceCase{"ex_missing", false, true, false, false, false, false, true},
                      FreeSpaceCase{"ex_fails", false, false, true, false, true, false, true},
                      FreeSpaceCase{"classic_fails", false, false, false, true, true, true, false}),
    [](const ::testing::TestParamInfo<FreeSpaceCase>& info) { return std::string(info.param.name); });

TEST_F(PlatformTest, FreeClustersAreCappedAt32Bits) {
    // With 512-byte sectors and one sector per cluster this would be 2^41 clusters, far beyond a
    // DWORD, so the count stops at the largest value and doesn't wrap.
    sim::config().free_bytes = 1ull << 50;
    sim::config().sectors_per_cluster = 1;
    DWORD s, b, f, t;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &s, &b, &f, &t));
    EXPECT_EQ(f, 0xffffffffu);
    // The simulated lookup doesn't hand out this function, which is called directly above.
    EXPECT_EQ(GetProcAddress(LoadLibraryA("KERNEL32.DLL"), "GetDiskFreeSpaceA"), nullptr);
}

// ---- Windows and the message queue --------------------------------------------

std::vector<UINT> g_window_messages;
// Filled in on WM_CREATE and not cleared between tests, so it means something only after a window
// was created in the same test.
CREATESTRUCTA g_create;
// What the window procedure answers to WM_CREATE; -1 refuses the window.
LRESULT g_create_result;

// Records every message before acting on it, so the log also shows those that end in
// DefWindowProcA.
LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    g_window_messages.push_back(message);
    if (message == WM_CREATE) {
        // The structure is copied because the pointer is good only while the message is being
        // handled.
        g_create = *reinterpret_cast<CREATESTRUCTA*>(lparam);
        return g_create_result;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
}

class WindowTest : public PlatformTest {
protected:
    // This override replaces the base version, so it has to call it to keep the simulator reset.
    void SetUp() override {
        PlatformTest::SetUp();
        g_window_messages.clear();
        g_create_result = 0;
    }
    static ATOM Register() {
        WNDCLASSA wc = {};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = RecordingWindowProc;
        wc.hInstance = sim::instance();
        wc.lpszClassName = "TestClass";
        return RegisterClassA(&wc);
    }
    static HWND Create() {
        // The class was registered as \"TestClass\"; the lower-case name checks that classes are
        // found whatever the case.
        return CreateWindowExA(0, "testclass", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               sim::instance(), nullptr);
    }
};

// The installer's whole run: creation returns -1, the window is destroyed,
// its WM_DESTROY posts the quit message and the loop ends at once.
TEST_F(WindowTest, CreationThatReturnsMinusOneDestroysTheWindow) {
    ASSERT_NE(Register(), 0);
    // Must be set before Create, because WM_CREATE is delivered while CreateWindowExA is still
    // running.
    g_create_result = -1;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(g_window_messages, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(g_create.hInstance, sim::instance());
    EXPECT_EQ(g_create.style, LONG(WS_OVERLAPPEDWINDOW));
    // The structure carries the name given at creation, while the registered class keeps its own
    // spelling.
    EXPECT_STREQ(g_create.lpszClass, "testclass");
    EXPECT_EQ(sim::window_class_names_created(), std::vector<std::string>{"testclass"});
    EXPECT_STREQ(sim::registered_class().lpszClassName, "TestClass");

    MSG msg;
    // FALSE stands for WM_QUIT, and wParam carries the 0 given to PostQuitMessage.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(sim::get_message_calls(), 1);
}

TEST_F(WindowTest, CreatedWindowGetsPostedMessages) {
    ASSERT_NE(Register(), 0);
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    // Posting only queues the message; the window procedure sees it when DispatchMessageA is
    // called.
    EXPECT_TRUE(PostMessageA(window, WM_USER, 7, 8));
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, window);
    DispatchMessageA(&msg);
    // No WM_DESTROY appears, since the window was created successfully and nothing destroys it.
    EXPECT_EQ(g_window_messages, (std::vector<UINT>{WM_CREATE, WM_USER}));
}

TEST_F(WindowTest, EmptyQueueWouldBlock) {
    MSG msg;
    // Real Windows would wait here. The simulator throws, so a loop that runs dry fails the test
    // and doesn't hang it.
    EXPECT_THROW(GetMessageA(&msg, nullptr, 0, 0), sim::WouldBlock);
    PostQuitMessage(5);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 5u);
    // The quit message is delivered once; after that the queue is empty again.
    EXPECT_THROW(GetMessageA(&msg, nullptr, 0, 0), sim::WouldBlock);
}

TEST_F(WindowTest, FailureKnobs) {
    sim::config().register_class_fails = true;
    EXPECT_EQ(Register(), 0);
    EXPECT_FALSE(sim::class_registered());
    // The knobs are read at the time of the call, so clearing one takes effect without a reset.
    sim::config().register_class_fails = false;
    ASSERT_NE(Register(), 0);
    sim::config().create_window_fails = true;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_TRUE(g_window_messages.empty()); // failed before WM_CREATE
}

TEST_F(PlatformTest, ProcessExitIsObservable) {
    try {
        // ExitProcess must not return to its caller, so the simulator leaves it by an exception
        // that carries the exit status.
        ExitProcess(3);
        FAIL() << "ExitProcess returned";
    } catch (const sim::ProcessExit& e) {
        EXPECT_EQ(e.status, 3u);
    }
}

// ---- Dialogs -------------------------------------------------------------------

// A dialog shaped like the installer's: it posts itself IDOK while it is
// being set up and does its work when that command arrives.
std::vector<std::string> g_dialog_log;

INT_PTR CALLBACK SelfStartingDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        g_dialog_log.push_back("init");
        SetWindowTextA(dialog, "Caption");
        SetDlgItemTextA(dialog, 1001, "Item");
        RECT r;
        GetWindowRect(dialog, &r);
        // Centres the dialog. Each half is rounded down on its own: a width of 375 on a screen of
        // 1024 gives 512 - 187 = 325.
        MoveWindow(dialog, GetSystemMetrics(SM_CXSCREEN) / 2 - (r.right - r.left) / 2,
                   GetSystemMetrics(SM_CYSCREEN) / 2 - (r.bottom - r.top) / 2,
                   r.right - r.left, r.bottom - r.top, FALSE);
        // Posted, not sent: the command waits in the queue until WM_INITDIALOG has returned.
        PostMessageA(dialog, WM_COMMAND, IDOK,
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        g_dialog_log.push_back("init done");
        return TRUE;
    }
    case WM_COMMAND:
        // The whole of wparam is compared, so a command with a notification code in its high word
        // is refused.
        if (wparam != IDOK && wparam != IDCANCEL) return FALSE;
        g_dialog_log.push_back("work");
        // The second argument becomes the return value of DialogBoxParamA.
        EndDialog(dialog, INT_PTR(wparam));
        return TRUE;
    }
    return FALSE;
}

TEST_F(PlatformTest, MessagePostedDuringInitIsHandledInTheModalLoop) {
    g_dialog_log.clear();
    INT_PTR result = DialogBoxParamA(sim::instance(), MAKEINTRESOURCEA(103), nullptr,
                                     SelfStartingDialog, 0);
    EXPECT_EQ(result, IDOK);
    // \"init done\" before \"work\" proves that the posted command did not run inside the setup.
    EXPECT_EQ(g_dialog_log, (std::vector<std::string>{"init", "init done", "work"}));
    ASSERT_EQ(sim::dialogs().size(), 1u);
    const sim::DialogRun& run = sim::dialogs()[0];
    EXPECT_EQ(run.template_id, 103);
    EXPECT_FALSE(run.has_parent);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.window_text, "Caption");
    EXPECT_EQ(run.item_text.at(1001), "Item");
    ASSERT_EQ(run.moves.size(), 1u);
    EXPECT_EQ(run.moves[0].left, 512 - 187); // 375 wide on 1024
    EXPECT_EQ(run.moves[0].top, 384 - 75);
    // In a recorded move this field holds the width passed to MoveWindow, not the right edge,
    // which would be 325 + 375 = 700.
    EXPECT_EQ(run.moves[0].right, 375);
    EXPECT_EQ(run.move_repaint, std::vector<BOOL>{FALSE});
    EXPECT_EQ(run.commands, std::vector<WPARAM>{IDOK});
    EXPECT_EQ(run.command_results, std::vector<BOOL>{TRUE});
    EXPECT_EQ(run.messages[0], UINT(WM_INITDIALOG));
    EXPECT_EQ(run.messages[1], UINT(WM_COMMAND));
    // Indexing adds an empty queue when none was scripted, so this also holds for a dialog without
    // an entry.
    EXPECT_EQ(sim::config().dialog_commands[103].size(), 0u); // no scripted command used
}

// Unlike the dialog above it posts nothing itself, so its commands must come from the simulator.
INT_PTR CALLBACK WaitingDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The instance of the dialog's owner, in a 32-bit LONG.
        EXPECT_EQ(GetWindowLongA(dialog, GWL_HINSTANCE), LONG(0x00400000));
        return TRUE;
    }
    if (message == WM_COMMAND && (wparam == IDOK || wparam == IDCANCEL)) {
        // Adding 10 shows that the caller gets the value given to EndDialog and not the bare
        // command id.
        EndDialog(dialog, INT_PTR(wparam) + 10);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK NeverEndingDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(PlatformTest, ScriptedDialogCommands) {
    struct Case {
        const char* name;
        // Commands delivered in this order; once they are used up and the dialog is still open,
        // IDOK follows. In the last row the first two are refused and the default OK ends the
        // dialog, which makes three results.
        std::deque<WPARAM> script;
        std::vector<BOOL> results;
        INT_PTR returned;
    } cases[] = {
        {"default OK", {}, {TRUE}, IDOK + 10},
        {"cancel", {IDCANCEL}, {TRUE}, IDCANCEL + 10},
        {"notification code refused, then OK", {MAKEWPARAM(IDOK, 1), 3}, {FALSE, FALSE, TRUE},
         IDOK + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each row needs its own reset to find a single
        // recorded dialog.
        sim::Reset();
        sim::config().dialog_commands[104] = c.script;
        EXPECT_EQ(DialogBoxParamA(sim::instance(), MAKEINTRESOURCEA(104), nullptr, WaitingDialog, 9),
                  c.returned);
        ASSERT_EQ(sim::dialogs().size(), 1u);
        EXPECT_EQ(sim::dialogs()[0].command_results, c.results);
        // The last argument of DialogBoxParamA, recorded as the dialog's start value.
        EXPECT_EQ(sim::dialogs()[0].init, 9);
    }
    // A dialog that ignores even the default OK would wait for ever.
    EXPECT_THROW(DialogBoxParamA(sim::instance(), MAKEINTRESOURCEA(104), nullptr,
                                 NeverEndingDialog, 0),
                 sim::WouldBlock);
}

// ---- Message boxes, records, memory, formatting -------------------------------

TEST_F(PlatformTest, MessageBoxesTakeScriptedAnswersThenTheAffirmative) {
    // Used from the front, one for each box. The third and fourth boxes find none left and get Yes
    // or OK, whichever their buttons offer.
    sim::config().message_box_answers = {IDNO, IDCANCEL};
    EXPECT_EQ(MessageBoxA(nullptr, "replace?", "Replace", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "space?", "Disk Full", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "again?", "Replace", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "done", "Done", MB_OK | MB_ICONEXCLAMATION), IDOK);
    const auto& boxes = sim::message_boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "replace?");
    EXPECT_EQ(boxes[0].caption, "Replace");
    // The type is recorded whole, icon bits included.
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_FALSE(boxes[0].has_owner);
    EXPECT_EQ(boxes[3].answer, IDOK);
}

TEST_F(PlatformTest, SettingsLaunchesAndCursorsAreRecorded) {
    WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\SAMPLE.SCR", "system.ini");
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE);
    // WinExec reports success with a value above 31; lower values are error codes.
    EXPECT_GT(WinExec("\"C:\\Windows\\SAMPLE.SCR\"", SW_SHOW), 31u);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    ASSERT_EQ(sim::profile_writes().size(), 1u);
    EXPECT_EQ(sim::profile_writes()[0].value, "C:\\WINDOWS\\SAMPLE.SCR");
    EXPECT_EQ(sim::profile_writes()[0].file, "system.ini");
    ASSERT_EQ(sim::system_parameters().size(), 1u);
    // The setting travels in the second argument, so the pointer argument is expected to be null.
    EXPECT_TRUE(sim::system_parameters()[0].pvparam_null);
    EXPECT_EQ(sim::system_parameters()[0].flags, UINT(SPIF_UPDATEINIFILE));
    ASSERT_EQ(sim::launches().size(), 1u);
    // The quotes are part of the recorded command line.
    EXPECT_EQ(sim::launches()[0].command, "\"C:\\Windows\\SAMPLE.SCR\"");
    EXPECT_EQ(sim::cursors(), (std::vector<std::string>{"wait", "arrow"}));
}

TEST_F(PlatformTest, LocalMemory) {
    HLOCAL block = LocalAlloc(LMEM_FIXED, 2048);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sim::local_allocs_outstanding(), 1);
    // LocalFree returns null on success, and the count of outstanding blocks goes back to zero.
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(sim::local_allocs_outstanding(), 0);
    sim::config().local_alloc_fails = true;
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 2048), nullptr);
}

TEST_F(PlatformTest, WsprintfFormats) {
    struct Case {
        // Holds a copy, because the next wsprintfA call overwrites the shared buffer.
        std::string out;
        const char* expected;
    };
    // wsprintfA writes at most 1024 bytes with the NUL, so a buffer of this size can't overflow,
    // even in the long case at the end.
    char b[1100];
    std::vector<Case> cases;
    wsprintfA(b, "%s Screen Saver", "Fish");
    cases.push_back({b, "Fish Screen Saver"});
    wsprintfA(b, "%d|%u|%lu|%c|%x|%04d", -5, 4000000000u, DWORD(4294967295u), 'Q', 0xabu, 7);
    cases.push_back({b, "-5|4000000000|4294967295|Q|ab|0007"});
    // A precision cuts the text, a minus sign pads it on the right, and a doubled percent sign
    // prints one.
    wsprintfA(b, "%.3s|%-4s|100%%", "abcdef", "ab");
    cases.push_back({b, "abc|ab  |100%"});
    wsprintfA(b, "%s", "%d%s"); // text as an argument is never a format
    cases.push_back({b, "%d%s"});
    for (const Case& c : cases) EXPECT_EQ(c.out, c.expected);

    std::string long_text(2000, 'x');
    // 2000 characters are cut to 1023, so the \"!\" is never reached and the result is the length
    // actually written.
    EXPECT_EQ(wsprintfA(b, "%s!", long_text.c_str()), 1023);
    EXPECT_EQ(std::strlen(b), 1023u);
}

}  // namespace
