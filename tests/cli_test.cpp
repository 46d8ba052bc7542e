// The vorelta tool, run as a process the way people and scripts run it:
// round trips through pack and extract, list in both forms, every refusal
// of pack, path safety of extract, hostile destinations, each anomaly check
// reports, and the command line's usage errors. A few pure helpers are
// tested directly.
#include "reading/archive.h"
#include "reading/installer_file.h"
#include "reading/json_reader.h"
#include "reading/integrity.h"
#include "reading/scan_walk.h"
#include "system/files.h"
#include "system/writing.h"
#include "reading/targets.h"
#include "system/text.h"
#include "entries.h"
#include "package/format.h"
#include "pe_writer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- helpers

// The tool the cases run: the one built, or under valgrind its twin linked
// to the shared C library (scripts/valgrind-tests), whose heap memcheck can
// watch, which it cannot in a static program.
std::string ToolPath() {
    const char* twin = std::getenv("VORELTA_TEST_TOOL");
    return twin && *twin ? twin : VORELTA_TOOL_PATH;
}

struct ToolRun {
    int status; // exit status; -1 when the process did not exit normally
    std::string out, err;
};

// Makes one shell word of an argument. Inside single quotes the shell takes everything literally
// but the quote itself, so each quote closes the string, adds an escaped quote and opens the
// string again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string, just like an empty file. Where that
// difference matters a test has to ask for the file itself as well.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the directories above the file first, so a test can name a path several levels deep. An
// existing file is cut to nothing before the bytes go in, and binary mode keeps them as they are.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Where the first difference lies, for a message that says more than
// "differ".
std::string FirstDifference(const std::string& want, const std::string& got) {
    // The part both strings have is compared first. When one string only continues the other, the
    // sizes tell it: "abc" against "abcd" gives "sizes 3 and 4". Equal strings give an empty
    // message, which one test compares directly.
    size_t n = std::min(want.size(), got.size());
    for (size_t i = 0; i < n; ++i)
        if (want[i] != got[i]) return "first difference at offset " + std::to_string(i);
    if (want.size() != got.size())
        return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    return "";
}

// Deterministic inputs of the kinds that matter to the codec.
std::string RandomBytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        // The state is unsigned and wraps at 32 bits, so a seed gives the same bytes in every run.
        // The byte is taken from bits 23 to 30 because the low bits of such a generator repeat
        // after a short period.
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 23);
    }
    return s;
}

// Bytes of 4 random bits each: about half the size once compressed.
std::string HalfNoise(size_t n) {
    std::string s = RandomBytes(n, 5);
    for (char& c : s) c = char(c & 0x0F);
    return s;
}

std::string Text(size_t n) {
    // The divisor 11 used below is the number of words in this list, so the two have to change
    // together. The text repeats so few words that it compresses well, which the tests of the
    // default method count on.
    static const char* words[] = {"screen ", "saver ", "the ", "night ", "sky ", "stars\n",
                                  "fish ", "tank ", "bubbles ", "of ", "a "};
    std::string s;
    uint32_t seed = 7;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 11];
    }
    // The loop stops at the first word that reaches n bytes, so the end is cut to size, perhaps
    // within a word. The seed is fixed: a shorter text is the beginning of a longer one.
    return s.substr(0, n);
}

std::string Runs(size_t n) {
    std::string s;
    // Run lengths go from 1 to 40 and the letters from A to G, each starting over by itself: A,
    // BB, CCC and so on, with the eighth run being eight times A. Runs(30) therefore holds the
    // first seven runs, 28 bytes, and two more A.
    for (size_t i = 0; s.size() < n; ++i) s += std::string(1 + i % 40, char('A' + i % 7));
    return s.substr(0, n);
}

std::string Header(const std::string& title, uint16_t first_number) {
    std::string h = title;
    // The title is filled up with NULs, or cut, to exactly its field, so the number after it
    // stands at a fixed place. The number goes low byte first: 19 is stored as 0x13, 0x00.
    h.resize(package::TITLE_SIZE, '\0');
    h += char(first_number & 0xFF);
    h += char(first_number >> 8);
    return h;
}

class ToolTest : public ::testing::Test {
public:
    // The installer of `entries` after the test stub, with the offsets the
    // packer would give them; or any bytes after the stub's package start.
    std::string Installer(const std::string& title, uint16_t first,
                          const std::vector<testpe::Entry>& entries) const {
        // The stub is cut where its package begins and the package takes the place of whatever
        // stood there. BuildPackage is told that offset because the table's offsets count from the
        // start of the file, not of the package.
        return image_.bytes.substr(0, image_.package_start) +
               testpe::BuildPackage(image_.package_start, title, first, entries);
    }
    std::string AtPackageStart(const std::string& package) const {
        // The bytes are put in as given, with no offset adjusted. A caller that writes records by
        // hand must give them places counted from the start of the file, as DataAt does.
        return image_.bytes.substr(0, image_.package_start) + package;
    }

protected:
    void SetUp() override {
        // An empty TMPDIR is treated like one that is not set. Otherwise the pattern would begin
        // at the root directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-cli-XXXXXX";
        // mkdtemp writes the name it chose over the X's of its argument, so it needs a writable
        // buffer ending in a NUL rather than the string's own constant characters.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        image_ = testpe::BuildPe();
        WriteFile(dir_ / "stub.exe", image_.bytes);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the tool in the test directory; stdout goes to `stdout_to` when
    // given (a path such as /dev/full), else it is captured. With
    // `limit_kb` its address space is limited to that many KiB (ulimit -v).
    ToolRun Tool(const std::vector<std::string>& args, const std::string& stdout_to = "",
                 uint64_t limit_kb = 0) {
        // The outputs go into files rather than pipes, so a tool that writes a lot cannot block on
        // a full pipe while Spawn is waiting for it to end.
        int raw = Spawn(args, stdout_to.empty() ? P("stdout.txt") : stdout_to, P("stderr.txt"),
                        limit_kb);
        ToolRun r;
        // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one. A run ended by a
        // signal, or one that never started, shows up as -1 and fails a comparison with an
        // expected status.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = stdout_to.empty() ? ReadFile(P("stdout.txt")) : std::string();
        r.err = ReadFile(P("stderr.txt"));
        // The captures are removed at once, so a listing of the test directory shows what the test
        // and the tool made and nothing of this helper. The pack error tests compare such listings
        // from before and after a run.
        fs::remove(P("stdout.txt"));
        fs::remove(P("stderr.txt"));
        return r;
    }

    // Runs the tool with one of its outputs, standard output (fd 1) or
    // standard error (fd 2), on a terminal: a pseudo-terminal in raw mode,
    // so the bytes arrive as they were written. The other is captured as
    // Tool captures it. Status -1 when no terminal can be had. `size` gives
    // the terminal's rows and columns (none: 0 by 0, size unknown).
    ToolRun ToolOnTerminal(const std::vector<std::string>& args, int terminal_fd,
                           const struct winsize* size = nullptr) {
        std::string tool = ToolPath(), other = P("other.txt"), dir = dir_.string();
        std::vector<char*> argv{&tool[0]};
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, size);
        ToolRun r{-1, "", ""};
        if (pid < 0) return r;
        if (pid == 0) {
            struct termios raw;
            if (tcgetattr(0, &raw) != 0) _exit(126);
            cfmakeraw(&raw);
            int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (tcsetattr(0, TCSANOW, &raw) != 0 || fd < 0 ||
                dup2(fd, terminal_fd == 1 ? 2 : 1) < 0 || chdir(dir.c_str()) != 0)
                _exit(126);
            if (terminal_type_.empty())
                unsetenv("TERM");
            else
                setenv("TERM", terminal_type_.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::string shown;
        char chunk[4096];
        ssize_t n;
        while ((n = read(master, chunk, sizeof chunk)) > 0) shown.append(chunk, size_t(n));
        close(master);
        int raw_status = 0;
        waitpid(pid, &raw_status, 0);
        r.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
        (terminal_fd == 1 ? r.out : r.err) = shown;
        (terminal_fd == 1 ? r.err : r.out) = ReadFile(other);
        fs::remove(other);
        return r;
    }

    uint32_t start() const { return image_.package_start; }

    // Starts the tool in the test directory straight from fork and exec, with
    // no shell in between (under valgrind a shell would be traced and checked
    // as well, for every run), its output into the two files, the four
    // signals at their defaults (a test run in the background has SIGINT
    // ignored, and the tool keeps what it inherits) and, with `limit_kb`, its
    // address space limited to that many KiB. With `stdin_path` its standard
    // input is opened from there (a FIFO's opening waits for its writer);
    // else it is the test's. Returns its pid, or -1.
    pid_t StartTool(const std::vector<std::string>& args, const std::string& stdout_path,
                    const std::string& stderr_path, uint64_t limit_kb = 0,
                    const std::string& stdin_path = "") const {
        std::vector<std::string> argv_strings = {ToolPath()};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_strings) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(dir_.c_str()) != 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0)
                _exit(127);
            close(out);
            close(err);
            if (!stdin_path.empty()) {
                int in = open(stdin_path.c_str(), O_RDONLY);
                if (in < 0 || dup2(in, 0) < 0) _exit(127);
                close(in);
            }
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(limit_kb) * 1024;
            if (limit_kb != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // StartTool, then its raw wait status; -1 when it could not be had.
    int Spawn(const std::vector<std::string>& args, const std::string& stdout_path,
              const std::string& stderr_path, uint64_t limit_kb = 0) const {
        pid_t pid = StartTool(args, stdout_path, stderr_path, limit_kb);
        // A wait status of -1 does not count as a normal exit, so Tool turns a failed fork or wait
        // into its own status -1.
        int raw = -1;
        if (pid < 0 || waitpid(pid, &raw, 0) != pid) return -1;
        return raw;
    }

    // The exit status as a shell shows it: 128+N for a run ended by signal N.
    static int ShellStatus(pid_t pid) {
        // A run ended by SIGTERM, signal 15, gives 143. The value -1 is left for a status that is
        // neither an exit nor a signal.
        int raw = 0;
        waitpid(pid, &raw, 0);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }

    // Waits, up to a minute (valgrind is slow), until `ready` holds.
    static bool WaitUntil(const std::function<bool()>& ready) {
        // 60000 turns of a millisecond each. The condition is asked before the first pause, so one
        // that already holds costs no time; the result is false when the time runs out.
        for (int i = 0; i < 60000; ++i) {
            if (ready()) return true;
            usleep(1000);
        }
        return false;
    }

    // Tool, for a run that might wait for ever: killed once `seconds` have
    // passed, and its status is then -1.
    ToolRun ToolWithin(const std::vector<std::string>& args, int seconds) {
        pid_t pid = StartTool(args, P("stdout.txt"), P("stderr.txt"));
        int raw = 0;
        bool ended = false;
        for (int i = 0; i < seconds * 100 && !ended; ++i) {
            ended = waitpid(pid, &raw, WNOHANG) == pid;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
        }
        ToolRun r{ended && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(P("stdout.txt")),
                  ReadFile(P("stderr.txt"))};
        fs::remove(P("stdout.txt"));
        fs::remove(P("stderr.txt"));
        return r;
    }

    // Every regular file below `root`, relative to it.
    static std::set<std::string> FilesBelow(const fs::path& root) {
        // A directory that does not exist gives an empty set, like one without files, so an empty
        // result alone does not say that the directory was never made. Tests that mean the latter
        // ask fs::exists.
        std::set<std::string> files;
        if (!fs::exists(root)) return files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).string());
        return files;
    }

    fs::path dir_;
    testpe::PeImage image_;
    // TERM for ToolOnTerminal's runs; empty: none at all.
    std::string terminal_type_ = "xterm";
};

// ------------------------------------------------- pack, then extract

struct RoundTripCase {
    const char* name;
    const char* method; // "" for the default
    // In table order: the saver, the data file, then the numbered files. The position decides the
    // name and the place a file gets when it is extracted.
    std::vector<std::string> inputs;
};

std::vector<std::string> ManyInputs() {
    // Twelve inputs of different nature: noise, text, runs, one byte, two NULs. Some sizes lie
    // next to a power of two, such as 4095 and 4096 or 16384 and 16385, where an error of one in a
    // buffer or window would show.
    return {RandomBytes(40000, 1), Text(70000), std::string(1, 'x'), std::string(2, '\0'),
            Runs(30), Text(4095), Text(4096), Runs(16384), Runs(16385), RandomBytes(3, 9),
            std::string(50000, '\xFF'), Text(123457)};
}

const RoundTripCase ROUND_TRIPS[] = {
    {"OneStored", "--store", {Text(1000)}},
    {"OneCompressed", "", {Text(20000)}},
    {"OneByte", "", {"Z"}},
    {"TwoDefault", "", {Text(50000), Runs(20000)}},
    {"TwoFast", "--fast", {Text(50000), Runs(20000)}},
    {"TwoBest", "--best", {Text(50000), Runs(20000)}},
    {"ManyDefault", "", ManyInputs()},
    {"ManyStored", "--store", ManyInputs()},
    {"ManyFast", "--fast", ManyInputs()},
    // A stream of more than the few MiB pack keeps in memory goes through
    // a temporary file.
    {"StreamKeptAside", "--fast", {Text(100), HalfNoise(12 << 20)}},
};

class RoundTripTest : public ToolTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Input names give entry 0, entry 1 and the numbered files their names.
std::string InputName(size_t i) {
    // The extensions take turns by index: file 2 has none, file 3 has .bin, file 4 .TMP and file 5
    // .a. The lengths 0, 2 and 4 cover an empty, a partly used and a full extension.
    if (i == 0) return "saver.scr";
    if (i == 1) return "saver.dat";
    const char* ext[] = {".TMP", ".a", "", ".bin"};
    return "f" + std::to_string(i) + ext[i % 4];
}

std::string ExtractedName(size_t i, uint32_t first) {
    // Mirrors how the installer names things: entry 0 is the base name in capitals at the top,
    // entry 1 the base name below the product's directory, and entry 2 gets the first number. With
    // first 7, entry 2 is FILE0007 and entry 11 FILE0016.
    if (i == 0) return "SAMPLE.SCR";
    if (i == 1) return "QUILMONT/VORELTA/Sample/Sample.DAT";
    char number[16];
    std::snprintf(number, sizeof number, "%04u", unsigned(first + i - 2));
    // This list must stay the same as the one in InputName. The extension of an input is what the
    // package keeps of its name, and the test looks for it here.
    const char* ext[] = {".TMP", ".a", "", ".bin"};
    return std::string("QUILMONT/VORELTA/Sample/FILE") + number + ext[i % 4];
}

TEST_P(RoundTripTest, ExtractGivesBackEveryInput) {
    const RoundTripCase& c = GetParam();
    std::vector<std::string> args = {"pack", "-o", "Sample.exe", "--title", "Round trip",
                                     "--first-number", "7", "--stub", "stub.exe"};
    // The option is left out for the default method. An empty string would be an argument of its
    // own and be taken for the name of a file.
    if (*c.method) args.push_back(c.method);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        WriteFile(dir_ / InputName(i), c.inputs[i]);
        args.push_back(InputName(i));
    }
    ToolRun pack = Tool(args);
    ASSERT_EQ(pack.status, 0) << pack.err;

    // The installer is first examined in two ways that write nothing, by check and by extract -t.
    // The line after them makes sure that the test extraction really left no file.
    ToolRun check = Tool({"check", "Sample.exe"});
    EXPECT_EQ(check.status, 0) << check.err;
    ToolRun test = Tool({"extract", "-t", "Sample.exe"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_FALSE(fs::exists(dir_ / "SAMPLE.SCR"));

    ToolRun extract = Tool({"extract", "-d", "out", "Sample.exe"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // The names are collected as they are compared and then held against the whole listing. A file
    // too many fails the test just as a missing one does.
    std::set<std::string> expected;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        std::string name = ExtractedName(i, 7);
        expected.insert(name);
        std::string got = ReadFile(dir_ / "out" / name);
        EXPECT_EQ(got, c.inputs[i]) << name << ": " << FirstDifference(c.inputs[i], got);
    }
    EXPECT_EQ(FilesBelow(dir_ / "out"), expected);
}

// The case's name becomes part of the test's name. googletest takes only letters, digits and
// underscores there and wants each name once, so the names in this table, as in the tables below,
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTest, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, DefaultStoresWhatDoesNotShrinkAndCompressesTheRest) {
    // Noise does not get smaller and is expected to stay as it is, while the text shrinks and is
    // expected compressed. No method is given, so the choice is made for each entry separately.
    WriteFile(dir_ / "noise.scr", RandomBytes(5000, 3));
    WriteFile(dir_ / "text.dat", Text(5000));
    ASSERT_EQ(Tool({"pack", "-o", "S.exe", "--title", "t", "--stub", "stub.exe", "noise.scr",
                    "text.dat"}).status, 0);
    ToolRun list = Tool({"list", "--json", "S.exe"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\"index\": 0, \"path\": \"C:\\\\WINDOWS\\\\S.SCR\""), std::string::npos);
    // The position of the second entry is where the search for "compressed" starts. Searched from
    // the beginning, the word could come from the first entry and hide a wrong choice.
    size_t second = list.out.find("\"index\": 1");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(list.out.find("\"method\": \"stored\""), std::string::npos);
    EXPECT_NE(list.out.find("\"method\": \"compressed\"", second), std::string::npos);
}

TEST_F(ToolTest, PackageWithoutEntriesExtractsNothing) {
    // A package without entries is a valid one: extract, list and check all succeed on it, and the
    // install total is zero rather than missing.
    WriteFile(dir_ / "Empty.exe", Installer("Nothing", 1, {}));
    ToolRun extract = Tool({"extract", "-d", "out", "Empty.exe"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(FilesBelow(dir_ / "out").empty());
    ToolRun list = Tool({"list", "Empty.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("install total: 0 bytes"), std::string::npos) << list.out;
    EXPECT_EQ(Tool({"check", "Empty.exe"}).status, 0);
}

TEST_F(ToolTest, PacksAreReproducible) {
    WriteFile(dir_ / "a.scr", Text(30000));
    WriteFile(dir_ / "b.dat", Runs(9000));
    WriteFile(dir_ / "c.TMP", RandomBytes(700, 5));
    for (const char* method : {"--store", "--fast", "--best", ""}) {
        // The two runs differ in nothing but the output's name and the time, so equal files show
        // that neither gets into the installer. The empty method again means that no option is
        // passed.
        std::vector<std::string> base = {"--title", "Same", "--stub", "stub.exe"};
        if (*method) base.push_back(method);
        base.insert(base.end(), {"a.scr", "b.dat", "c.TMP"});
        std::vector<std::string> one = {"pack", "-o", "one.exe"}, two = {"pack", "-o", "two.exe"};
        one.insert(one.end(), base.begin(), base.end());
        two.insert(two.end(), base.begin(), base.end());
        ASSERT_EQ(Tool(one).status, 0);
        ASSERT_EQ(Tool(two).status, 0);
        std::string first = ReadFile(dir_ / "one.exe"), second = ReadFile(dir_ / "two.exe");
        EXPECT_EQ(first, second) << method << ": " << FirstDifference(first, second);
    }
}

// pack's threads: whatever their number, the installer is the one a single
// thread writes, and a pack that cannot be made is refused alike.
struct ThreadsCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // in table order
    std::vector<std::string> options;                       // before the files
    int status;
};

std::vector<std::pair<std::string, std::string>> ManyFiles(size_t count) {
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < count; ++i) {
        // The names follow the table: the first is a saver, the second a data file, and the others
        // have an extension that a numbered file may keep.
        std::string name = "f" + std::to_string(i) + (i == 0 ? ".scr" : i == 1 ? ".dat" : ".TMP");
        // Sizes jump about so that threads finish out of order: files 0, 1 and 2 have 1, 7920 and
        // 15839 bytes, file 6 has 7515 after the remainder starts over. The kinds alternate
        // between text, runs and noise.
        size_t size = 1 + (i * 7919) % 40000;
        files.emplace_back(name, i % 3 == 0 ? Text(size) : i % 3 == 1 ? Runs(size)
                                                                     : RandomBytes(size, uint32_t(i)));
    }
    return files;
}

// The last case has an empty file in the middle of the table, which pack refuses. Good entries
// stand on either side of it, so with several threads some may be finished when the refusal comes.
const ThreadsCase THREADS_CASES[] = {
    {"OneEntry", {{"a.scr", Text(70000)}}, {}, 0},
    {"MoreEntriesThanThreads", ManyFiles(11), {}, 0},
    {"Fast", ManyFiles(5), {"--fast"}, 0},
    {"StoredWithStore", ManyFiles(6), {"--store"}, 0},
    // One byte, one that does not compress, one over the encoder's
    // progress steps and one of them alone among small ones.
    {"MixedSizes",
     {{"a.scr", "x"},
      {"b.dat", RandomBytes(5000, 3)},
      {"c.TMP", Text(300000)},
      {"d.TMP", "yz"},
      {"e.TMP", Runs(70000)},
      {"f.TMP", Text(12)}},
     {},
     0},
    {"EmptyEntry", {{"a.scr", Text(9000)}, {"b.dat", ""}, {"c.TMP", Text(9000)}}, {}, 1},
};

class ThreadsTest : public ToolTest, public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(ThreadsTest, SameBytesWhateverTheThreads) {
    // The run with one thread is the reference. Its installer is checked once by itself, and the
    // runs with other thread counts only have to match it byte for byte.
    const ThreadsCase& c = GetParam();
    std::vector<std::string> names;
    for (const auto& file : c.files) {
        WriteFile(dir_ / file.first, file.second);
        names.push_back(file.first);
    }
    // The same output name each time: the messages name it.
    auto pack = [&](const std::vector<std::string>& jobs) {
        // The output of the run before is removed first. An Out.exe found afterwards is then this
        // run's, and no run has an existing file to replace.
        fs::remove(dir_ / "Out.exe");
        std::vector<std::string> args = {"pack", "-o", "Out.exe", "--title", "Threads", "--stub",
                                         "stub.exe"};
        // The options go before the names of the files, and the names keep the order of the table,
        // since that order decides which entry each file becomes.
        args.insert(args.end(), jobs.begin(), jobs.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), names.begin(), names.end());
        return Tool(args);
    };
    ToolRun one = pack({"-j", "1"});
    ASSERT_EQ(one.status, c.status) << one.err;
    std::string first = c.status == 0 ? ReadFile(dir_ / "Out.exe") : std::string();
    if (c.status == 0) {
        ToolRun checked = Tool({"check", "Out.exe"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
    // Two, three and sixteen threads, with both spellings of the option; the empty list gives no
    // option and leaves the number to the tool.
    const std::vector<std::vector<std::string>> jobs = {
        {"-j", "2"}, {"--jobs", "3"}, {"-j", "16"}, {}};
    for (const std::vector<std::string>& j : jobs) {
        SCOPED_TRACE(j.empty() ? std::string("no -j") : j[0] + " " + j[1]);
        ToolRun many = pack(j);
        EXPECT_EQ(many.status, c.status) << many.err;
        // The messages are compared as well: what the tool says must not depend on which thread
        // came to its end first.
        EXPECT_EQ(many.err, one.err);
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir_ / "Out.exe"));
            continue;
        }
        std::string got = ReadFile(dir_ / "Out.exe");
        EXPECT_EQ(got, first) << FirstDifference(first, got);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, ThreadsTest, ::testing::ValuesIn(THREADS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, JobsTakeANumberFromOne) {
    WriteFile(dir_ / "a.scr", "saver");
    // Values just outside the range on both sides, 0 and 257, a negative one, a word and an empty
    // string. Each is an error of the command line, status 2, and stops the run before there is
    // any output.
    for (const char* bad : {"0", "-1", "x", "257", ""}) {
        SCOPED_TRACE(bad);
        ToolRun r = Tool({"pack", "-j", bad, "-o", "A.exe", "--title", "T", "--stub", "stub.exe",
                          "a.scr"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("-j takes a number from 1 to 256"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "A.exe"));
    }
}

// An input that fails as it is read, whichever thread reads it and
// wherever it stands, ends the pack: no output, the older one kept, no
// unfinished file left. A file of the kernel's says it holds 4096 bytes
// and gives fewer.
TEST_F(ToolTest, AReadFailureInAnyEntryLeavesNoOutput) {
    const std::string cut = "/sys/devices/system/cpu/online";
    struct stat st;
    if (stat(cut.c_str(), &st) != 0 || st.st_size != 4096) GTEST_SKIP() << "no " << cut;
    std::vector<std::string> names;
    for (const auto& file : ManyFiles(9)) {
        WriteFile(dir_ / file.first, file.second);
        names.push_back(file.first);
    }
    for (size_t at : {size_t(0), size_t(4), size_t(8)}) {
        for (const char* jobs : {"1", "3", "8"}) {
            SCOPED_TRACE("entry " + std::to_string(at) + ", -j " + jobs);
            std::vector<std::string> inputs = names;
            inputs[at] = cut;
            std::vector<std::string> args = {"pack", "-j", jobs, "-o", "Out.exe", "--title", "T",
                                             "--stub", "stub.exe"};
            args.insert(args.end(), inputs.begin(), inputs.end());
            WriteFile(dir_ / "Out.exe", "the older one");
            ToolRun r = Tool(args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(cut + ": changed while being packed"), std::string::npos) << r.err;
            EXPECT_EQ(ReadFile(dir_ / "Out.exe"), "the older one");
            for (const auto& entry : fs::directory_iterator(dir_))
                EXPECT_NE(entry.path().filename().string().rfind(".vorelta", 0), 0u)
                    << entry.path();
        }
    }
}

// Paths are this machine's: a folder named like a drive is an ordinary
// folder, reached the same way with or without "./" in front.
TEST_F(ToolTest, AFolderNamedLikeADriveIsAnOrdinaryFolder) {
    WriteFile(dir_ / "sample.scr", Text(5000));
    fs::create_directories(dir_ / "C:");
    // No stub is named here, so pack uses the one it brings along. The same goes for the second
    // run, whose installer must be the same byte for byte although it is written elsewhere.
    ToolRun packed = Tool({"pack", "-o", "C:/Lumina.exe", "--title", "T", "sample.scr"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_TRUE(fs::exists(dir_ / "C:" / "Lumina.exe"));
    ASSERT_EQ(Tool({"pack", "-o", "Lumina.exe", "--title", "T", "sample.scr"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "C:" / "Lumina.exe"), ReadFile(dir_ / "Lumina.exe"));
    for (const char* path : {"C:/Lumina.exe", "./C:/Lumina.exe"}) {
        SCOPED_TRACE(path);
        ToolRun checked = Tool({"check", path});
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_NE(checked.out.find(": ok: 1 entry"), std::string::npos) << checked.out;
        EXPECT_EQ(Tool({"list", path}).status, 0);
    }
    // The destination and the installer both lie below the folder with the colon. The extracted
    // saver is named after the installer's base name alone, without anything of the folder.
    ASSERT_EQ(Tool({"extract", "-d", "C:/out", "C:/Lumina.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "C:" / "out" / "LUMINA.SCR"), Text(5000));
}

TEST_F(ToolTest, PackWritesTheLayoutTheInstallerReads) {
    WriteFile(dir_ / "a.scr", "saver");
    WriteFile(dir_ / "b.dat", "data!");
    ASSERT_EQ(Tool({"pack", "-o", "L.exe", "--title", "Layout", "--first-number", "19",
                    "--store", "--stub", "stub.exe", "a.scr", "b.dat"}).status, 0);
    // The expected file is put together by the test's own code and not by the tool, so an error
    // shared by pack and the reading commands would still show. An entry is written here as its
    // stored bytes, its unpacked size, 0 when stored, and its extension.
    std::string expected = testpe::WithIntegrityRecord(
        Installer("Layout", 19, {{"saver", 0, ""}, {"data!", 0, ""}}), start());
    std::string got = ReadFile(dir_ / "L.exe");
    EXPECT_EQ(got, expected) << FirstDifference(expected, got);
}

// A title of 32 bytes in the package's code page fills the header's field
// with no NUL after it: pack takes it (33 it refuses, as the table of
// refusals shows) and list shows it whole.
TEST_F(ToolTest, PackTakesATitleOf32Bytes) {
    WriteFile(dir_ / "a.scr", "saver");
    // The limit counts bytes in the package's code page and not bytes as typed: the second title
    // has 33 bytes in UTF-8 but 32 in Windows-1252, where the accented letter takes one byte
    // instead of two.
    const struct {
        const char* name;
        std::string argument; // UTF-8, as typed
        std::string stored;   // Windows-1252, as the package holds it
    } cases[] = {
        {"ASCII", "Drifting Lights Over Quiet Water", "Drifting Lights Over Quiet Water"},
        {"33 bytes of UTF-8", "Caf\xC3\xA9 Lights Over the Still Water", "Caf\xE9 Lights Over the Still Water"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a title of any other length would not fill the field, and the
        // test would pass without trying what it is for.
        ASSERT_EQ(c.stored.size(), package::TITLE_SIZE);
        ToolRun pack = Tool({"pack", "-o", "T.exe", "--title", c.argument, "--store", "--stub",
                             "stub.exe", "a.scr"});
        ASSERT_EQ(pack.status, 0) << pack.err;
        std::string expected =
            testpe::WithIntegrityRecord(Installer(c.stored, 1, {{"saver", 0, ""}}), start());
        std::string got = ReadFile(dir_ / "T.exe");
        EXPECT_EQ(got, expected) << FirstDifference(expected, got);
        ToolRun list = Tool({"list", "T.exe"});
        EXPECT_NE(list.out.find("title: \"" + c.argument + "\"\n"), std::string::npos) << list.out;
    }
}

// -------------------------------------------------------------- list

TEST_F(ToolTest, ListShowsWhatTheInstallerWouldDo) {
    // The three sizes add up to the install total: 3000, 2000 and 1500 make 6,500. The total
    // counts unpacked bytes, although the entries are compressed here.
    WriteFile(dir_ / "s.scr", Text(3000));
    WriteFile(dir_ / "d.dat", Text(2000));
    WriteFile(dir_ / "x.TMP", Runs(1500));
    ASSERT_EQ(Tool({"pack", "-o", "Fishtank.exe", "--title", "Fish & 100% Tank",
                    "--first-number", "19", "--stub", "stub.exe", "s.scr", "d.dat", "x.TMP"})
                  .status, 0);
    ToolRun text = Tool({"list", "Fishtank.exe"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The title holds an ampersand and a percent sign, which must come out as they are. First
    // number 19 names the third entry FILE0019, and the base name is in capitals for the saver
    // only.
    for (const char* want : {"title: \"Fish & 100% Tank\"", "first file number: 19",
                             "C:\\WINDOWS\\FISHTANK.SCR",
                             "C:\\WINDOWS\\QUILMONT\\VORELTA\\Fishtank\\Fishtank.DAT",
                             "C:\\WINDOWS\\QUILMONT\\VORELTA\\Fishtank\\FILE0019.TMP",
                             "  C:\\WINDOWS\\QUILMONT\\VORELTA\\Fishtank\n",
                             "SCRNSAVE.EXE = the short form of C:\\WINDOWS\\FISHTANK.SCR",
                             "install total: 6,500 bytes"})
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;

    // The root directory already ends in a backslash, so a path made from it must not get a second
    // one.
    ToolRun root = Tool({"list", "--windir", "C:\\", "Fishtank.exe"});
    EXPECT_NE(root.out.find("C:\\FISHTANK.SCR"), std::string::npos) << root.out;
    EXPECT_NE(root.out.find("C:\\QUILMONT\\VORELTA\\Fishtank\\Fishtank.DAT"), std::string::npos);
}

// A JSON checker: true when `s` is one well-formed document of valid UTF-8.
// It keeps every string it reads, keys as well, decoded, in document order.
class JsonChecker {
public:
    explicit JsonChecker(const std::string& s) : s_(s) {}
    bool Valid() {
        if (sys::RepairUtf8(s_) != s_) return false;
        Space();
        if (!Value()) return false;
        Space();
        return i_ == s_.size();
    }
    const std::vector<std::string>& strings() const { return strings_; }
    // The string value of the first member named `key`; "" when there is none.
    std::string Member(const std::string& key) const {
        for (size_t k = 0; k + 1 < strings_.size(); ++k)
            if (strings_[k] == key) return strings_[k + 1];
        return std::string();
    }

private:
    void Space() {
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
    }
    // Skips white space and takes the character when it is the next one. When it is not, the
    // position stays in front of whatever is there, so the caller can try something else.
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    bool Value() {
        Space();
        if (i_ >= s_.size()) return false;
        // The first character decides the kind of value. Objects and arrays go to Sequence, which
        // calls back here for each member, so nesting is followed by recursion.
        char c = s_[i_];
        if (c == '{') return Sequence('}', true);
        if (c == '[') return Sequence(']', false);
        if (c == '"') return String();
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(i_, std::strlen(word), word) == 0) return i_ += std::strlen(word), true;
        // What is left must be a number. An empty run means that no value begins here, for example
        // at a bracket after a trailing comma, which makes the document invalid.
        size_t begin = i_;
        while (i_ < s_.size() && std::strchr("-+.eE0123456789", s_[i_])) ++i_;
        return i_ > begin;
    }
    // Objects and arrays differ only in the key and colon that an object has before each value. An
    // empty pair of brackets returns early; after a comma the loop demands another member, so a
    // trailing comma fails.
    bool Sequence(char close, bool object) {
        ++i_;
        if (Eat(close)) return true;
        do {
            // The comma operator runs Space first and drops its result, because String expects the
            // quote at the current position and does not skip white space itself.
            if (object && !(Space(), String() && Eat(':'))) return false;
            if (!Value()) return false;
        } while (Eat(','));
        return Eat(close);
    }
    // Code points of the Basic Multilingual Plane, as UTF-8.
    static void AppendUtf8(std::string* out, unsigned code) {
        // One, two or three bytes, depending on the size of the code. U+009B, for example, becomes
        // C2 9B: 0x9B shifted by 6 gives 2 for the first byte, and the low six bits go into the
        // second.
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xC0 | (code >> 6));
            *out += char(0x80 | (code & 0x3F));
        } else {
            *out += char(0xE0 | (code >> 12));
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        }
    }
    // Expects the position on the opening quote, collects the decoded characters and leaves the
    // position after the closing quote. A string is kept only when it ends properly; a text that
    // stops inside it gives false.
    bool String() {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        std::string value;
        for (++i_; i_ < s_.size(); ++i_) {
            unsigned char c = s_[i_];
            if (c == '"') {
                strings_.push_back(value);
                return ++i_, true;
            }
            // JSON forbids control characters below 0x20 inside a string unless they are escaped.
            // DEL is allowed by the format, so tests that want it escaped look for it on their
            // own.
            if (c < 0x20) return false;
            if (c != '\\') {
                value += char(c);
                continue;
            }
            if (++i_ >= s_.size()) return false;
            // The two lists belong together position by position: the n at index 5 of the first
            // stands for the line feed at index 5 of the second.
            const char* escapes = "\"\\/bfnrt";
            const char* decoded = "\"\\/\b\f\n\r\t";
            if (s_[i_] == 'u') {
                // The position is on the u, so the last of the four digits is at i_ + 4 and has to
                // lie inside the text before any of them is looked at.
                if (i_ + 4 >= s_.size()) return false;
                for (int k = 1; k <= 4; ++k)
                    if (!std::isxdigit(uint8_t(s_[i_ + k]))) return false;
                AppendUtf8(&value, unsigned(std::stoul(s_.substr(i_ + 1, 4), nullptr, 16)));
                // Moves to the last digit; the loop's own step then goes on to the character after
                // it.
                i_ += 4;
            } else if (s_[i_] != '\0' && std::strchr(escapes, s_[i_])) {
                // A NUL is ruled out in the condition above because strchr finds it at the end of
                // the list and would take it for an escape.
                value += decoded[std::strchr(escapes, s_[i_]) - escapes];
            } else {
                return false;
            }
        }
        return false;
    }

    const std::string& s_;
    size_t i_ = 0;
    // Keys and string values alike, decoded, in the order in which they were completed. Member
    // relies on that order.
    std::vector<std::string> strings_;
};

// One installer with three entries whose title and third extension hold the bytes of interest,
// read in the code page given. The fragments must all be found in the document.
struct JsonCase {
    const char* name;
    std::string title;      // raw package bytes
    std::string extension;  // of the third entry
    const char* code_page;
    std::vector<std::string> expected; // fragments of the document
};

const JsonCase JSON_CASES[] = {
    {"Plain", "Night Sky", ".TMP", "1252",
     {"\"schema_version\": 2", "\"title\": \"Night Sky\"", "\"first_file_number\": 3",
      "FILE0003.TMP\"", "\"install_size_total\": 9", "\"install_size_total_text\": \"9\"",
      "\"directories\": [\"C:\\\\WINDOWS\\\\QUILMONT\""}},
    {"Windows1252", "Caf\xE9 \x80 \x93q\x94", ".\xE9t", "1252",
     {"\"title\": \"Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D\"", "FILE0003.\xC3\xA9t\""}},
    {"Cp437", "Caf\xE9", ".\x82", "437",
     {"\"title\": \"Caf\xCE\x98\"", "FILE0003.\xC3\xA9\""}},
    {"Latin1", "\x80\xFF", "", "latin1", {"\"title\": \"\\u0080\xC3\xBF\""}},
    {"ControlsAndQuotes", "a\"b\\c\x01\x1B[31m\x7F%s%n&", ".\n\t", "1252",
     {"\"title\": \"a\\\"b\\\\c\\u0001\\u001b[31m\\u007f%s%n&\"", "FILE0003.\\n\\t\""}},
    {"ThirtyTwoWithoutNul", std::string(32, 'W'), ".ABC", "1252",
     {"\"title\": \"" + std::string(32, 'W') + "\""}},
};

class ListJsonTest : public ToolTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(ListJsonTest, OneValidDocumentInUtf8) {
    const JsonCase& c = GetParam();
    // The entries hold 3, 2 and 4 bytes, which makes the install total of 9 that the first case
    // expects. First number 3 names the third entry FILE0003.
    WriteFile(dir_ / "Saver.exe", Installer(c.title, 3, {{"abc", 0, ""}, {"de", 0, ""},
                                                        {"fghi", 0, c.extension}}));
    ToolRun list = Tool({"list", "--json", "--codepage", c.code_page, "Saver.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(JsonChecker(list.out).Valid()) << list.out;
    for (const std::string& want : c.expected)
        EXPECT_NE(list.out.find(want), std::string::npos) << want << "\n" << list.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ListJsonTest, ::testing::ValuesIn(JSON_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Every control byte a title or an extension can hold (each ends at its
// first NUL, so 0x01 to 0x1F) and DEL are escaped, and decode back to the
// byte itself.
TEST_F(ToolTest, ListJsonEscapesEveryControlByte) {
    // 32 bytes in all, 0x01 to 0x1F and 0x7F. Each gets an installer of its own, in which it
    // stands both in the title and in the extension.
    std::string controls;
    for (int b = 0x01; b < 0x20; ++b) controls += char(b);
    controls += '\x7F';
    for (char b : controls) {
        SCOPED_TRACE("byte " + std::to_string(int(b)));
        const std::string title = std::string("a") + b + "z", extension = std::string(".") + b;
        WriteFile(dir_ / "Saver.exe",
                  Installer(title, 3, {{"abc", 0, ""}, {"de", 0, ""}, {"fghi", 0, extension}}));
        ToolRun list = Tool({"list", "--json", "--codepage", "1252", "Saver.exe"});
        EXPECT_EQ(list.status, 0) << list.err;
        JsonChecker json(list.out);
        ASSERT_TRUE(json.Valid()) << list.out;
        EXPECT_EQ(json.Member("title"), title);
        // The title is expected twice in the document, as it is and as shown, and both must decode
        // to the same bytes. An escape made for people, put in as text, would fail here.
        EXPECT_EQ(json.Member("shown_title"), title);
        const std::string path = "C:\\WINDOWS\\QUILMONT\\VORELTA\\Saver\\FILE0003" + extension;
        // The whole path must come back from the decoding exactly once, so the control byte in the
        // extension survives, and the path is not given a second time elsewhere.
        EXPECT_EQ(std::count(json.strings().begin(), json.strings().end(), path), 1) << list.out;
        // JSON lets DEL stand as it is; a terminal would take it as a control.
        EXPECT_EQ(list.out.find('\x7F'), std::string::npos) << list.out;
    }
}

TEST_F(ToolTest, ListJsonStaysValidForADamagedInstaller) {
    std::string bytes = Installer("T", 1, {{"abc", 0, ""}});
    // The cut leaves the header of 34 bytes, 32 for the title and 2 for the number, and only the
    // first 6 bytes of the table, so no terminator can be found.
    WriteFile(dir_ / "Cut.exe", bytes.substr(0, start() + 40));
    ToolRun list = Tool({"list", "--json", "Cut.exe"});
    EXPECT_EQ(list.status, 1);
    // The status says that something is wrong, but the document must still be complete: a program
    // that reads it gets the anomaly as data and not half a text.
    EXPECT_TRUE(JsonChecker(list.out).Valid()) << list.out;
    EXPECT_NE(list.out.find("without a terminator"), std::string::npos) << list.out;
}

// ------------------------------------------------------- text for people

// Where `s` holds a control character other than a line end, by any
// reading of its bytes: C0 or DEL, U+0080 to U+009F in UTF-8, or a byte
// 0x80 to 0x9F outside a UTF-8 sequence, as an 8-bit terminal reads it;
// npos when none.
size_t FirstControl(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // The length of a sequence follows from its first byte: 1 for ASCII, 2, 3 or 4 for the
        // lead bytes, and 0 for a byte that can begin none.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence that runs past the end, or in which another byte stands where a continuation
        // is due, is counted as none, and its first byte is then judged by itself.
        for (size_t k = 1; k < n; ++k)
            if (i + k >= s.size() || (uint8_t(s[i + k]) & 0xC0) != 0x80) n = 0;
        if (n == 0) {
            // Such a byte is at least 0x80. Below 0xA0 it is a control for an 8-bit terminal; from
            // 0xA0 on it is a printable one and only this byte is passed over.
            if (c < 0xA0) return i;
            ++i;
            continue;
        }
        // The line feed is the one control character allowed. A tab or a carriage return counts as
        // a finding.
        if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
        // U+0080 to U+009F are written in UTF-8 as C2 followed by 80 to 9F. C2 A0 is the no-break
        // space and passes.
        if (c == 0xC2 && uint8_t(s[i + 1]) < 0xA0) return i;
        i += n;
    }
    return std::string::npos;
}

// A case names one place where bytes from outside reach the output: the title, an extension, the
// installer's name or an argument. `shown` is how they must look there, written out as escapes.
struct ShownTextCase {
    const char* name;
    std::string file;      // the installer's file name
    std::string title;     // package bytes
    std::string extension; // of entry 2
    std::vector<std::string> args; // "@" stands for the installer
    bool on_stdout;        // where `shown` is looked for
    std::string shown;
    int status;
};

const ShownTextCase SHOWN_TEXT_CASES[] = {
    {"TitleC0AndDel", "S.exe", "\x1b[2J\x07Sky\x7f", ".TMP", {"list", "@"}, true,
     "title: \"\\x1b[2J\\x07Sky\\x7f\"", 0},
    {"TitleC1ByItsCodePage", "S.exe", "a\x9b" "31mb", ".TMP", {"list", "--codepage", "latin1", "@"},
     true, "title: \"a\\x9b31mb\"", 0},
    {"TitleByteWindows1252LeavesUndefined", "S.exe", "\x81x", ".TMP", {"list", "@"}, true,
     "title: \"\\x81x\"", 0},
    {"ExtensionInAPath", "S.exe", "T", ".\x1b[A", {"list", "@"}, true,
     "\\QUILMONT\\VORELTA\\S\\FILE0001.\\x1b[A\n", 0},
    {"ExtensionInAnAnomaly", "S.exe", "T", ".\x1b[A", {"check", "@"}, false,
     "the extension \".\\x1b[A\" is not a plain part", 1},
    {"FileNameWithUtf8C1", "S\xC2\x9B" "31m.exe", "T", ".TMP", {"list", "@"}, true,
     "installer: S\\xc2\\x9b31m.exe (package", 0},
    {"FileNameWithUtf8C1InPaths", "S\xC2\x9B" "31m.exe", "T", ".TMP", {"list", "@"}, true,
     "C:\\WINDOWS\\S\\xc2\\x9b31M.SCR", 0},
    {"FileNameWithRawC1", "S\x9B" "31m.exe", "T", ".TMP", {"list", "@"}, true,
     "  C:\\WINDOWS\\QUILMONT\\VORELTA\\S\\x9b31m\n", 0},
    {"FileNameWithEscape", "S\x1b]0;x\x07.exe", "T", ".TMP", {"check", "@"}, true,
     "S\\x1b]0;x\\x07.exe: ok: 3 entries", 0},
    {"FileNameInANote", "S\xC2\x85.exe", "T", ".TMP", {"extract", "-t", "@"}, false,
     "tested 3 entries of S\\xc2\\x85.exe", 0},
    {"OutputNameInARefusal", "S.exe", "T", ".TMP",
     {"pack", "-o", "P\xC2\x9B.exe", "--title", "T", "--stub", "stub.exe", "s.scr"}, false,
     "P\\xc2\\x9b.exe: \"\\xc2\\x9b\" (U+009B) is not in code page 1252", 2},
    {"FileNameInAnError", "S.exe", "T", ".TMP", {"check", "N\x9B\xC2\x9B\x1b.exe"}, false,
     "N\\x9b\\xc2\\x9b\\x1b.exe: cannot open", 1},
    {"ArgumentInAUsageError", "S.exe", "T", ".TMP", {"\xC2\x9B" "2J"}, false,
     "unknown command '\\xc2\\x9b2J'", 2},
    {"JsonEscapesC1ItsOwnWay", "S\xC2\x9B.exe", "a\x9b", ".TMP",
     {"list", "--json", "--codepage", "latin1", "@"}, true, "\"title\": \"a\\u009b\"", 0},
    {"JsonEscapesC1InAName", "S\xC2\x9B.exe", "a\x9b", ".TMP", {"list", "--json", "@"}, true,
     "\"file\": \"S\\u009b.exe\"", 0},
    // Greek, CJK and beyond the BMP: on a terminal the UTF-8 as it stands,
    // the bytes a pipe gets (the Windows build's console is tests/tool's).
    {"NamesBeyondAscii", "\xCE\xA9\xE6\x98\x9F\xF0\x9F\x8C\x8C.exe", "Caf\xE9", ".TMP",
     {"list", "@"}, true,
     "C:\\WINDOWS\\QUILMONT\\VORELTA\\\xCE\xA9\xE6\x98\x9F\xF0\x9F\x8C\x8C\\FILE0001.TMP", 0},
};

class ShownTextTest : public ToolTest, public ::testing::WithParamInterface<ShownTextCase> {};

// Every byte of package text, file name and path the tool prints is
// escaped, and the same bytes come out whether or not either output is a
// terminal.
TEST_P(ShownTextTest, NoControlReachesTheOutputAndATerminalChangesNothing) {
    const ShownTextCase& c = GetParam();
    WriteFile(dir_ / "s.scr", "saver");
    WriteFile(dir_ / c.file, Installer(c.title, 1, {{"a", 0, ""}, {"b", 0, ""}, {"c", 0, c.extension}}));
    // The sign "@" is replaced by the installer's file name, so the table can name it without
    // repeating it. A case that does not use it runs on other files, as the pack case does.
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "@" ? c.file : a);
    ToolRun piped = Tool(args);
    EXPECT_EQ(piped.status, c.status) << piped.err;
    const std::string& where = c.on_stdout ? piped.out : piped.err;
    EXPECT_NE(where.find(c.shown), std::string::npos) << c.shown << "\nin:\n" << where;
    for (const std::string* text : {&piped.out, &piped.err}) {
        size_t at = FirstControl(*text);
        EXPECT_EQ(at, std::string::npos) << "a control byte at " << at << " of:\n" << *text;
    }
    // This is the output of the pack case, removed before the next run. Each run then begins
    // without an output, and its messages can be compared with those of the others. For the other
    // cases there is nothing to remove.
    fs::remove_all(dir_ / "P\xC2\x9B.exe");
    // Each output takes its turn on the terminal while the other is captured, so the comparison
    // covers a person watching either of them.
    for (int fd : {1, 2}) {
        ToolRun shown = ToolOnTerminal(args, fd);
        if (shown.status == -1) GTEST_SKIP() << "no pseudo-terminal";
        EXPECT_EQ(shown.status, piped.status) << "fd " << fd;
        EXPECT_EQ(shown.out, piped.out) << "fd " << fd << ": " << FirstDifference(piped.out, shown.out);
        EXPECT_EQ(shown.err, piped.err) << "fd " << fd << ": " << FirstDifference(piped.err, shown.err);
        fs::remove_all(dir_ / "P\xC2\x9B.exe");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownTextTest, ::testing::ValuesIn(SHOWN_TEXT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- pack errors

struct PackErrorCase {
    const char* name;
    std::vector<std::string> args; // after "pack -o out.exe"
    int status;
    const char* message;
};

// One byte more than the header's field holds, and so the shortest title that must be refused.
const std::string LONG_TITLE(33, 't');

const PackErrorCase PACK_ERRORS[] = {
    {"MissingInput", {"--title", "T", "--stub", "stub.exe", "nothere.scr"}, 1, "cannot open"},
    {"InputIsDirectory", {"--title", "T", "--stub", "stub.exe", "adir"}, 1, "is a directory"},
    {"EmptySaver", {"--title", "T", "--stub", "stub.exe", "empty.scr"}, 1, "is empty"},
    {"EmptyFile", {"--title", "T", "--stub", "stub.exe", "s.scr", "d.dat", "empty.scr"}, 1,
     "is empty"},
    {"TitleTooLong", {"--title", LONG_TITLE, "--stub", "stub.exe", "s.scr"}, 2, "at most 32"},
    {"TitleNotInCodePage", {"--title", "\xE2\x98\x83", "--stub", "stub.exe", "s.scr"}, 2,
     "the title has characters code page 1252 cannot hold: \"\xE2\x98\x83\" (U+2603)"},
    {"ExtensionTooLong", {"--title", "T", "--stub", "stub.exe", "s.scr", "d.dat", "x.jpeg"}, 2,
     "longer than 4"},
    {"ExtensionWithColon", {"--title", "T", "--stub", "stub.exe", "s.scr", "d.dat", "x.a:b"}, 2,
     "not usable"},
    {"HugeInput", {"--title", "T", "--stub", "stub.exe", "huge.scr"}, 1, "4 GiB or larger"},
    {"TotalTooLarge", {"--title", "T", "--stub", "stub.exe", "big1.scr", "big2.dat"}, 1,
     "add up to"},
    {"StubWithoutRsrc", {"--title", "T", "--stub", "norsrc.exe", "s.scr"}, 1, "no \".rsrc\""},
    {"StubRsrcNotLast", {"--title", "T", "--stub", "reloc.exe", "s.scr"}, 1,
     "not the last section"},
    {"StubLastresNotFirst", {"--title", "T", "--stub", "notfirst.exe", "s.scr"}, 1,
     "not \"LASTRES\""},
    {"StubWithOverlay", {"--title", "T", "--stub", "overlay.exe", "s.scr"}, 1,
     "follow the last section"},
    {"StubAlreadyPacked", {"--title", "T", "--stub", "packed.exe", "s.scr"}, 1,
     "follow the last section"},
    {"StubNotPe", {"--title", "T", "--stub", "s.scr", "s.scr"}, 1, "not an executable"},
    {"StubMissing", {"--title", "T", "--stub", "nostub.exe", "s.scr"}, 1, "nostub.exe: cannot open"},
    {"NoTitle", {"--stub", "stub.exe", "s.scr"}, 2, "--title is required"},
    {"NoSaver", {"--title", "T", "--stub", "stub.exe"}, 2, "screen saver file is missing"},
    {"FirstNumberTooLarge", {"--title", "T", "--first-number", "65536", "s.scr"}, 2,
     "0 to 65535"},
    {"TwoMethods", {"--title", "T", "--store", "--best", "s.scr"}, 2, "only one of"},
};

class PackErrorTest : public ToolTest, public ::testing::WithParamInterface<PackErrorCase> {
protected:
    void SetUp() override {
        // The base fixture comes first, since it makes the directory and the test stub that the
        // lines below build on.
        ToolTest::SetUp();
        WriteFile(dir_ / "s.scr", Text(100));
        WriteFile(dir_ / "d.dat", Text(50));
        WriteFile(dir_ / "x.jpeg", "x");
        WriteFile(dir_ / "x.a:b", "x");
        WriteFile(dir_ / "empty.scr", "");
        fs::create_directory(dir_ / "adir");
        // Each stub differs from the good one in a single respect. The options are set back to
        // their defaults between the files, or one difference would be carried into the next stub.
        testpe::PeOptions o;
        o.with_rsrc = false;
        WriteFile(dir_ / "norsrc.exe", testpe::BuildPe(o).bytes);
        o = testpe::PeOptions();
        o.sections_after = {".reloc"};
        WriteFile(dir_ / "reloc.exe", testpe::BuildPe(o).bytes);
        o = testpe::PeOptions();
        o.lastres_first = false;
        WriteFile(dir_ / "notfirst.exe", testpe::BuildPe(o).bytes);
        WriteFile(dir_ / "overlay.exe", image_.bytes + std::string(512, 'o'));
        // A stub that already carries a package, with 2000 bytes of data. pack has to notice that
        // something follows the last section instead of putting a second package behind it.
        WriteFile(dir_ / "packed.exe", Installer("old", 1, {{std::string(2000, 'a'), 0, ""}}));
        // Sparse: sizes that matter, without the disk space.
        std::ofstream(dir_ / "huge.scr").close();
        // 2^32 bytes is the first size that a 32-bit field cannot hold. The file is only given its
        // length, so the blocks behind it take no room.
        fs::resize_file(dir_ / "huge.scr", uint64_t(1) << 32);
        std::ofstream(dir_ / "big1.scr").close();
        // Each of the two files is just over 2 GiB and would fit by itself; together they make
        // 4294967298 bytes, 2 more than 2^32, so it must be the sum that is refused.
        fs::resize_file(dir_ / "big1.scr", (uint64_t(1) << 31) + 1);
        std::ofstream(dir_ / "big2.dat").close();
        fs::resize_file(dir_ / "big2.dat", (uint64_t(1) << 31) + 1);
    }
};

TEST_P(PackErrorTest, FailsClearlyAndLeavesNoFile) {
    const PackErrorCase& c = GetParam();
    std::vector<std::string> args = {"pack", "-o", "out.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The files are listed before and after the run. This catches an output that is left behind,
    // and also an unfinished file under any other name.
    std::set<std::string> before = FilesBelow(dir_);
    ToolRun r = Tool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vorelta"), std::string::npos) << r.err;
    EXPECT_EQ(FilesBelow(dir_), before) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, PackErrorTest, ::testing::ValuesIn(PACK_ERRORS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, PackFailureKeepsAnExistingOutput) {
    // The refusal comes from the empty input, while a good older installer stands at the output's
    // name. It must still be there afterwards with its own bytes.
    WriteFile(dir_ / "out.exe", "previous");
    WriteFile(dir_ / "empty.scr", "");
    ToolRun r = Tool({"pack", "-o", "out.exe", "--title", "T", "--stub", "stub.exe", "empty.scr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir_ / "out.exe"), "previous");
}

TEST_F(ToolTest, PackTellsTheAuthorTheNames) {
    WriteFile(dir_ / "s.scr", "abc");
    WriteFile(dir_ / "d.dat", "def");
    // The base name loses only its last extension: Night.Sky.exe gives Night.Sky, in capitals for
    // the saver and as typed for the directory. With -q the same kind of run says nothing at all.
    ToolRun r = Tool({"pack", "-o", "Night.Sky.exe", "--title", "T", "--stub", "stub.exe", "s.scr",
                  "d.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("NIGHT.SKY.SCR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("QUILMONT\\VORELTA\\Night.Sky"), std::string::npos) << r.err;
    EXPECT_TRUE(Tool({"-q", "pack", "-o", "q.exe", "--title", "T", "--stub", "stub.exe",
                      "s.scr"}).err.empty());
}

// ------------------------------------------------------- extract paths

struct PathCase {
    const char* name;
    std::string extension; // the field's bytes
    // The expected name of the file on disk, in UTF-8. The stem is always FILE0001, since the
    // installer is built with first number 1.
    std::string written;   // name of the third entry's file
    // Whether the tool must say that it changed the name. It has to be silent for a name that it
    // could take as it was.
    bool reported;
};

// Each replaced byte gives one underscore, so the length stays: "a/b" becomes FILE0001a_b.
// Separators, a colon, control bytes and the characters Windows forbids are replaced, and so is
// the last dot of "..".
const PathCase PATH_CASES[] = {
    {"Plain", ".TMP", "FILE0001.TMP", false},
    {"NoExtension", std::string(4, '\0'), "FILE0001", false},
    // Named as a Windows of the code page shows them, in UTF-8.
    {"HighBytes", ".\xE9t", "FILE0001.\xC3\xA9t", false},
    {"UndefinedByteIsAControl", ".\x81x", "FILE0001._x", true},
    {"BackslashDots", "\\..\\", "FILE0001____", true},
    {"SlashDots", "/../", "FILE0001____", true},
    {"DotDot", "..", "FILE0001._", true},
    {"Slash", "a/b", "FILE0001a_b", true},
    {"Colon", ":ab", "FILE0001_ab", true},
    {"Controls", "\x01\x1B\n", "FILE0001___", true},
    {"Delete", ".c\x7F", "FILE0001.c_", true},
    {"WindowsForbidden", ".*?|", "FILE0001.___", true},
};

class ExtractPathTest : public ToolTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ExtractPathTest, NeverLeavesTheDirectory) {
    const PathCase& c = GetParam();
    WriteFile(dir_ / "Sample.exe",
              Installer("T", 1, {{"saver", 0, ""}, {"data", 0, ""}, {"file", 0, c.extension}}));
    ToolRun r = Tool({"extract", "-d", "out/inner", "Sample.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The listing covers the whole test directory and not just the destination, so a file written
    // beside or above it through the extension would be found.
    std::set<std::string> expected = {"Sample.exe"};
    for (const char* n : {"out/inner/SAMPLE.SCR", "out/inner/QUILMONT/VORELTA/Sample/Sample.DAT"})
        expected.insert(n);
    expected.insert("out/inner/QUILMONT/VORELTA/Sample/" + c.written);
    expected.insert("stub.exe");
    EXPECT_EQ(FilesBelow(dir_), expected);
    EXPECT_EQ(ReadFile(dir_ / "out/inner/QUILMONT/VORELTA/Sample" / c.written), "file");
    // The comparison works in both directions: a changed name must be reported, and an ordinary
    // one must not be.
    EXPECT_EQ(r.err.find("not a safe part") != std::string::npos, c.reported) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << "control byte reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractPathTest, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A POSIX file name is bytes, and may be no UTF-8 (a Latin-1 name here),
// which no Windows name can be: it is opened and written by those bytes,
// and the JSON document, which must be UTF-8, shows U+FFFD for them.
TEST_F(ToolTest, ANameThatIsNoUtf8IsItsBytes) {
    // The byte E9 alone is the accented e of Latin-1 and no valid UTF-8. In the document it
    // becomes the three bytes of U+FFFD, while on disk it stays as it is.
    const std::string base = "Caf\xE9";
    WriteFile(dir_ / (base + ".exe"), Installer("T", 1, {{"saver", 0, ""}, {"data", 0, ""}}));
    ToolRun list = Tool({"list", "--json", base + ".exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    JsonChecker json(list.out);
    ASSERT_TRUE(json.Valid()) << list.out;
    EXPECT_EQ(json.Member("file"), "Caf\xEF\xBF\xBD.exe");
    EXPECT_EQ(json.Member("base_name"), "Caf\xEF\xBF\xBD");
    ToolRun extract = Tool({"extract", "-d", "out", base + ".exe"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    // In the capitalised saver name only the ASCII letters change and E9 stays, so the result is
    // the same whatever the locale.
    EXPECT_EQ(FilesBelow(dir_ / "out"),
              (std::set<std::string>{"CAF\xE9.SCR", "QUILMONT/VORELTA/" + base + "/" + base + ".DAT"}));
}

TEST_F(ToolTest, UnsafeBaseNamesAreMadeSafe) {
    std::string bytes = Installer("T", 1, {{"saver", 0, ""}, {"data", 0, ""}});
    // Without its extension this file's name is a single dot, which as a directory would mean the
    // one above it in the path. It is replaced by an underscore in both targets.
    WriteFile(dir_ / "..exe", bytes);
    ToolRun r = Tool({"extract", "-d", "out", "..exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesBelow(dir_ / "out"),
              (std::set<std::string>{"_.SCR", "QUILMONT/VORELTA/_/_.DAT"}));
    // A name given by the user is not changed but refused: a separator in it, of either kind, is
    // an error of the command line.
    EXPECT_EQ(Tool({"extract", "--name", "../evil", "..exe"}).status, 2);
    EXPECT_EQ(Tool({"extract", "--name", "a\\b", "..exe"}).status, 2);
}

TEST_F(ToolTest, ExtractOptions) {
    WriteFile(dir_ / "Sample.exe",
              Installer("T", 5, {{"saver", 0, ""}, {"data", 0, ""}, {"third", 0, ".TXT"}}));
    // --entry chooses, --stdout streams, --test writes nothing.
    ToolRun one = Tool({"extract", "--entry", "2", "-d", "out", "Sample.exe"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(FilesBelow(dir_ / "out"), (std::set<std::string>{"QUILMONT/VORELTA/Sample/FILE0005.TXT"}));
    // The entries are asked for in the order 1, 0 but come out in table order, "saver" before
    // "data". The order of the options makes no difference.
    ToolRun out = Tool({"extract", "--stdout", "--entry", "1", "--entry", "0", "Sample.exe"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, "saverdata");
    // Three entries have the indexes 0 to 2, so 3 is the first that does not exist. The message
    // for it is that of a bad argument, status 2, and not of a damaged installer.
    EXPECT_EQ(Tool({"extract", "--entry", "3", "Sample.exe"}).status, 2) << "a bad argument";
    EXPECT_EQ(Tool({"extract", "-t", "-d", "tested", "Sample.exe"}).status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "tested"));

    // An existing file is kept unless --force.
    WriteFile(dir_ / "out/SAMPLE.SCR", "mine");
    // The targets are looked at before anything is written: the saver is in the way, and the data
    // file, which could have been written, is not there afterwards either.
    ToolRun refused = Tool({"extract", "-d", "out", "Sample.exe"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(dir_ / "out/SAMPLE.SCR"), "mine");
    EXPECT_FALSE(fs::exists(dir_ / "out/QUILMONT/VORELTA/Sample/Sample.DAT"))
        << "nothing is written when a target exists";
    EXPECT_EQ(Tool({"extract", "--force", "-d", "out", "Sample.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out/SAMPLE.SCR"), "saver");
    // Another base name gives other targets, so the files already there are not in the way and
    // --force is not needed.
    EXPECT_EQ(Tool({"extract", "--name", "Other", "-d", "out", "Sample.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out/QUILMONT/VORELTA/Other/Other.DAT"), "data");
}

TEST_F(ToolTest, WriteFailuresAreNeverSuccess) {
    // The text is compressed and the noise stored, which is what makes entries 0 and 1 take
    // different ways to the output.
    WriteFile(dir_ / "s.scr", Text(200000));
    WriteFile(dir_ / "d.dat", RandomBytes(100000, 4));
    ASSERT_EQ(Tool({"pack", "-o", "W.exe", "--title", "T", "--stub", "stub.exe", "s.scr",
                    "d.dat"}).status, 0);
    // Entry 0 is decoded (the decoder's own write path), entry 1 copied.
    for (const char* entry : {"0", "1"}) {
        // Each write to /dev/full fails as on a full disk. The failure may not show until buffered
        // output is flushed, so a tool that did not check the last flush would report success
        // here.
        ToolRun r = Tool({"extract", "--stdout", "--entry", entry, "W.exe"}, "/dev/full");
        EXPECT_EQ(r.status, 1) << "entry " << entry << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Tool({"list", "W.exe"}, "/dev/full").status, 1);
}

// ------------------------------------------------- hostile destinations

// What another user, or another run, may have put where the tool writes:
// links at each level of a target's path, something at a name the tool
// might write under first, a directory it cannot write or that fills up.
// Nothing outside the destination may change, nothing the tool writes
// under a name of its own may stay behind, and no message may name one.
const std::string VICTIM = "outside/victim";
// The content of the one file outside the destination. It must be unchanged after each of the
// cases, whatever links pointed at it.
const std::string PRECIOUS = "precious bytes outside the destination";

class DestinationTest : public ToolTest {
public:
    void SetUp() override {
        // After the base fixture come the file to be protected, an installer with a large stored
        // saver and a small data file, and the same two as inputs for pack.
        ToolTest::SetUp();
        WriteFile(dir_ / VICTIM, PRECIOUS);
        WriteFile(dir_ / "Sample.exe", Installer("T", 1, {{Saver(), 0, ""}, {"data", 0, ""}}));
        WriteFile(dir_ / "s.scr", Saver());
        WriteFile(dir_ / "d.dat", "data");
    }
    void TearDown() override {
        // The mounts and the permissions are undone before the base class removes the directory,
        // which could not be emptied otherwise. MNT_DETACH lets go of a mount even when something
        // still uses it.
        for (const fs::path& point : mounts_) umount2(point.c_str(), MNT_DETACH);
        for (const fs::path& path : locked_down_)
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        ToolTest::TearDown();
    }

    // Big enough to fill a small disk, and stored: it does not compress.
    static const std::string& Saver() {
        // Made once and shared by all the tests. At 300000 bytes it is several times the 64 KiB of
        // the small disks, so writing it must fail there.
        static const std::string saver = RandomBytes(300000, 11);
        return saver;
    }

    // A tmpfs at `name` (made), read-only when `read_only`; where the test
    // may not mount one, the reason.
    std::string Mount(const std::string& name, const std::string& options,
                      bool read_only = false) {
        // An empty result means that the mount is there; anything else is the reason to skip the
        // test. It is checked only after the directory has been made.
        fs::create_directories(dir_ / name);
        if (geteuid() != 0) return "mounting a small tmpfs needs root";
        if (mount("tmpfs", P(name).c_str(), "tmpfs", read_only ? MS_RDONLY : 0,
                  options.c_str()) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        // Remembered for TearDown, which takes the mounts away again even when the test has failed
        // in between.
        mounts_.push_back(dir_ / name);
        return std::string();
    }

    // A directory the tool cannot write in: a read-only tmpfs as root (who
    // may write anywhere else), its permissions taken away otherwise.
    std::string ReadOnly(const std::string& name) {
        // Permission bits do not stop root, so as root the directory has to be a mount that cannot
        // be written. For other users it is enough to take the write permission away.
        if (geteuid() == 0) return Mount(name, "size=64k", true);
        fs::create_directories(dir_ / name);
        fs::permissions(dir_ / name, fs::perms::owner_read | fs::perms::owner_exec);
        // TearDown gives the permissions back to these directories; without them their contents
        // could not be removed.
        locked_down_.push_back(dir_ / name);
        return std::string();
    }

    // A link at `at` to `to` (relative to the test directory).
    void Link(const std::string& at, const std::string& to) {
        // The link holds the full path of its target, so it works from any depth. The target need
        // not exist: one of the cases wants a link that leads to nothing.
        fs::create_directories((dir_ / at).parent_path());
        fs::create_symlink(dir_ / to, dir_ / at);
    }
    // A link to the victim, a pipe or a file at `at`.
    void Plant(const std::string& at, const std::string& kind) {
        // The kinds are told apart by name: a link that leads to the file outside, a pipe on which
        // an open would wait, or an ordinary file whose content can be looked for later.
        fs::create_directories((dir_ / at).parent_path());
        if (kind == "link") Link(at, VICTIM);
        if (kind == "fifo") mkfifo(P(at).c_str(), 0644);
        if (kind == "file") WriteFile(dir_ / at, "planted");
    }
    void Put(const std::string& at, const std::string& bytes) { WriteFile(dir_ / at, bytes); }

    // Every name below `root` that the tool writes under before renaming,
    // and every leftover of the names it used to write under.
    static std::set<std::string> FreshNamesBelow(const fs::path& root) {
        std::set<std::string> names;
        // A root that is not there yet gives an empty set, so a test can ask again and again from
        // the moment the tool is started until the directory appears.
        if (!fs::exists(fs::symlink_status(root))) return names;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            std::string name = it->path().filename().string();
            // A name counts when it begins with the tool's prefix. The files that OldNamesPlant
            // puts down have it at their end, so they may stay where they are while a test demands
            // an empty set.
            if (name.rfind(".vorelta", 0) == 0) names.insert(fs::relative(it->path(), root).string());
        }
        return names;
    }

    // StartTool with its output in TAG.out and TAG.err.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& tag) {
        // Hides the base class's Spawn and, unlike it, returns at once, so the test can act while
        // the tool is running. Each pid has to be collected by ShellStatus afterwards.
        return StartTool(args, P(tag + ".out"), P(tag + ".err"));
    }

    // An installer whose data file is `size` bytes of zeros, sparse on disk:
    // writing it takes long enough to do something meanwhile.
    void BigInstaller(const std::string& name, uint32_t size) {
        // The data begins after the header and three records: the saver, the data file and the
        // terminator. The data file starts 5 bytes later, after the word "saver".
        uint32_t data = start() + package::HEADER_SIZE + 3 * package::ENTRY_SIZE;
        std::string head = AtPackageStart(Header("T", 1) + testpe::Record(data, 5, 0) +
                                          testpe::Record(data + 5, size, 0) +
                                          testpe::Record(0, 0, 0) + "saver");
        WriteFile(dir_ / name, head);
        // Making the file longer adds a hole that reads as zeros, which is the content of the
        // second entry. Its unpacked size is 0 in the record, so it counts as stored and is
        // copied, not decoded.
        fs::resize_file(dir_ / name, head.size() + size);
    }
    void BigInput(const std::string& name, uint64_t size) {
        std::ofstream(dir_ / name).close();
        // The length is set without writing, so even 256 MiB are there at once. The tool, on the
        // other hand, has to read them all.
        fs::resize_file(dir_ / name, size);
    }

protected:
    // What the test changed about the file system itself and TearDown has to undo: the mounts made
    // and the directories whose permissions were taken away.
    std::vector<fs::path> mounts_, locked_down_;
};

struct HostileCase {
    const char* name;
    // Sets up the destination; a reason when the test cannot (it is skipped).
    std::function<std::string(DestinationTest&)> plant;
    std::vector<std::string> args; // in the test directory
    // The status the tool must end with. A link in the way of a directory is a refusal, while a
    // link at the place of a file is simply replaced by a run that may overwrite.
    int status;
    const char* message;           // in standard error; "" for none expected
    // Files expected afterwards, relative to the test directory, with their
    // bytes; "" where the test's saver is meant.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> absent; // paths that must not exist afterwards
};

class HostileDestinationTest : public DestinationTest,
                               public ::testing::WithParamInterface<HostileCase> {};

std::function<std::string(DestinationTest&)> LinkPlant(const std::string& at,
                                                       const std::string& to) {
    // Both strings are captured by value: the table keeps the function long after the arguments of
    // this call are gone.
    return [at, to](DestinationTest& t) {
        t.Link(at, to);
        return std::string();
    };
}

// Something at each name the tool wrote under before it drew fresh ones.
std::function<std::string(DestinationTest&)> OldNamesPlant(const std::string& kind) {
    return [kind](DestinationTest& t) {
        for (const char* at : {"out/SAMPLE.SCR.vorelta-tmp",
                               "out/QUILMONT/VORELTA/Sample/Sample.DAT.vorelta-tmp",
                               "Out.exe.vorelta-tmp"})
            t.Plant(at, kind);
        return std::string();
    };
}

// The plain run refuses to replace what is there, the forced one below replaces it. Several cases
// use the same obstacle kind with one or the other to show the difference.
const std::vector<std::string> EXTRACT = {"extract", "-d", "out", "Sample.exe"};
const std::vector<std::string> EXTRACT_FORCED = {"extract", "--force", "-d", "out", "Sample.exe"};
// The test compares a case's arguments with this list to recognise the runs that should have made
// Out.exe, and checks the installer only for those.
const std::vector<std::string> PACK = {"pack", "-o", "Out.exe", "--title", "T", "--stub",
                                       "stub.exe", "s.scr", "d.dat"};
const std::vector<std::string> PACK_INTO_FULL = {"pack", "-o", "full/Out.exe", "--title", "T",
                                                 "--stub", "stub.exe", "s.scr"};
const std::vector<std::string> PACK_INTO_READ_ONLY = {"pack", "-o", "ro/Out.exe", "--title", "T",
                                                      "--stub", "stub.exe", "s.scr"};
const std::string SAVER_BYTES = "";
const std::pair<std::string, std::string> EXTRACTED_SAVER = {"out/SAMPLE.SCR", SAVER_BYTES};
const std::pair<std::string, std::string> EXTRACTED_DATA = {
    "out/QUILMONT/VORELTA/Sample/Sample.DAT", "data"};

// A link at one of the directories below the destination is refused, with --force as well, since
// everything under it would land elsewhere. The destination itself may be a link, because the user
// named it.
const HostileCase HOSTILE_CASES[] = {
    {"LinkAtTheCompanyDirectory", LinkPlant("out/QUILMONT", "outside"), EXTRACT, 1,
     "out/QUILMONT: is a link", {}, {"out/SAMPLE.SCR"}},
    {"LinkAtTheProductDirectory", LinkPlant("out/QUILMONT/VORELTA", "outside"), EXTRACT, 1,
     "out/QUILMONT/VORELTA: is a link", {}, {"out/SAMPLE.SCR"}},
    {"LinkAtTheBaseDirectory", LinkPlant("out/QUILMONT/VORELTA/Sample", "outside"),
     EXTRACT_FORCED, 1, "out/QUILMONT/VORELTA/Sample: is a link", {}, {"out/SAMPLE.SCR"}},
    {"LinkAtTheSaverIsKept", LinkPlant("out/SAMPLE.SCR", VICTIM), EXTRACT, 1,
     "out/SAMPLE.SCR: exists already", {}, {"out/QUILMONT"}},
    {"LinkAtTheSaverIsReplacedNotFollowed", LinkPlant("out/SAMPLE.SCR", VICTIM),
     EXTRACT_FORCED, 0, "", {EXTRACTED_SAVER, EXTRACTED_DATA}, {}},
    {"LinkAtTheDataFileIsReplacedNotFollowed",
     LinkPlant("out/QUILMONT/VORELTA/Sample/Sample.DAT", VICTIM), EXTRACT_FORCED, 0, "",
     {EXTRACTED_SAVER, EXTRACTED_DATA}, {}},
    {"DanglingLinkAtTheSaver", LinkPlant("out/SAMPLE.SCR", "outside/made"), EXTRACT_FORCED, 0,
     "", {EXTRACTED_SAVER}, {"outside/made"}},
    {"TheDirectoryItselfMayBeALink",
     [](DestinationTest& t) {
         // The real directory holds a file of the user's before the link to it is made, so this is
         // the ordinary situation of someone who keeps the destination elsewhere.
         t.Put("elsewhere/mine", "the user's own directory");
         t.Link("out", "elsewhere");
         return std::string();
     },
     EXTRACT, 0, "",
     {{"elsewhere/SAMPLE.SCR", SAVER_BYTES}, {"elsewhere/QUILMONT/VORELTA/Sample/Sample.DAT", "data"}},
     {}},
    {"LinkAtThePackOutputIsReplacedNotFollowed", LinkPlant("Out.exe", VICTIM), PACK, 0, "",
     {}, {}},
    {"LinksAtTheOldTemporaryNames", OldNamesPlant("link"), EXTRACT, 0, "",
     {EXTRACTED_SAVER, EXTRACTED_DATA}, {}},
    {"PipesAtTheOldTemporaryNames", OldNamesPlant("fifo"), EXTRACT, 0, "",
     {EXTRACTED_SAVER, EXTRACTED_DATA}, {}},
    {"FilesAtTheOldTemporaryNames", OldNamesPlant("file"), EXTRACT, 0, "",
     {EXTRACTED_SAVER, {"out/SAMPLE.SCR.vorelta-tmp", "planted"}}, {}},
    {"PackBesideLinksAtTheOldTemporaryName", OldNamesPlant("link"), PACK, 0, "", {}, {}},
    {"PackBesidePipesAtTheOldTemporaryName", OldNamesPlant("fifo"), PACK, 0, "", {}, {}},
    {"PackBesideFilesAtTheOldTemporaryName", OldNamesPlant("file"), PACK, 0, "",
     {{"Out.exe.vorelta-tmp", "planted"}}, {}},
    {"ReadOnlyDirectory",
     [](DestinationTest& t) { return t.ReadOnly("out"); },
     EXTRACT, 1, "out/SAMPLE.SCR: entry 0: cannot create: ", {}, {"out/SAMPLE.SCR"}},
    {"PackIntoAReadOnlyDirectory",
     [](DestinationTest& t) { return t.ReadOnly("ro"); },
     PACK_INTO_READ_ONLY, 1, "ro/Out.exe: cannot create: ", {}, {"ro/Out.exe"}},
    {"FullDisk",
     [](DestinationTest& t) { return t.Mount("out", "size=64k"); },
     EXTRACT, 1, "out/SAMPLE.SCR: entry 0: cannot write: No space left on device", {},
     {"out/SAMPLE.SCR"}},
    {"FullDiskKeepsTheFileItWouldReplace",
     [](DestinationTest& t) {
         // The older file is written after the mount, since a mount hides what was in the
         // directory before. It is small enough for the 64 KiB, unlike the saver that should
         // replace it.
         std::string why = t.Mount("out", "size=64k");
         if (why.empty()) t.Put("out/SAMPLE.SCR", "the older saver");
         return why;
     },
     EXTRACT_FORCED, 1, "No space left on device", {{"out/SAMPLE.SCR", "the older saver"}}, {}},
    {"PackIntoAFullDisk",
     [](DestinationTest& t) { return t.Mount("full", "size=64k"); },
     PACK_INTO_FULL, 1, "full/Out.exe: cannot write: No space left on device", {},
     {"full/Out.exe"}},
};

TEST_P(HostileDestinationTest, NothingOutsideChangesAndNothingIsLeftBehind) {
    const HostileCase& c = GetParam();
    // The obstacle is set up before the tool runs. Where this needs rights the test does not have,
    // the case is skipped with the reason and not counted as passed.
    std::string why = c.plant(*this);
    if (!why.empty()) GTEST_SKIP() << why;
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The unfinished file has a name of the tool's own making, which would mean nothing to the
    // user. A message has to name the file that was asked for.
    EXPECT_EQ(r.err.find(".vorelta"), std::string::npos) << "a name of the tool's own: " << r.err;
    EXPECT_EQ(r.err.find("vorelta-tmp"), std::string::npos) << r.err;
    // This pair of checks holds for each case, successful or not: the file outside keeps its
    // content, and nothing new appears beside it.
    EXPECT_EQ(ReadFile(dir_ / VICTIM), PRECIOUS);
    EXPECT_EQ(FilesBelow(dir_ / "outside"), (std::set<std::string>{"victim"}));
    EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
    for (const auto& file : c.files) {
        // symlink_status does not follow links. A link that was written through instead of being
        // replaced would still be a link here, even though the bytes read through it were right.
        EXPECT_EQ(fs::symlink_status(dir_ / file.first).type(), fs::file_type::regular)
            << file.first;
        std::string want = file.second.empty() ? Saver() : file.second;
        std::string got = ReadFile(dir_ / file.first);
        // Compared as a plain truth value, so a failure prints where the first difference is and
        // not 300000 bytes of noise.
        EXPECT_TRUE(got == want) << file.first << ": " << FirstDifference(want, got);
    }
    // The state of the path itself is asked for, so even a link that leads to nothing counts as
    // being there.
    for (const std::string& path : c.absent)
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / path))) << path;
    // The pack cases name no files, because the installer's bytes are not spelled out in the
    // table. Here the result is checked to be a plain file that the tool itself accepts.
    if (c.args == PACK && c.status == 0) {
        EXPECT_EQ(fs::symlink_status(dir_ / "Out.exe").type(), fs::file_type::regular);
        EXPECT_EQ(Tool({"check", "Out.exe"}).status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDestinationTest, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A base name of 240 to 251 bytes gives names of up to 255, the longest a
// file system takes; what the tool writes under first must fit as well.
TEST_F(DestinationTest, LongBaseNamesFitWhereverTheirNamesFit) {
    for (size_t length : {240, 245, 251}) {
        SCOPED_TRACE(length);
        std::string base(length, 'B');
        fs::copy_file(dir_ / "Sample.exe", dir_ / (base + ".exe"));
        ToolRun extracted = Tool({"extract", "-d", "long", base + ".exe"});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadFile(dir_ / "long" / (base + ".SCR")), Saver());
        // A Windows directory short enough for the installer to take them.
        ToolRun packed = Tool({"pack", "-o", "long/" + base + ".exe", "--title", "T", "--stub",
                               "stub.exe", "--windir", "C:\\", "s.scr"});
        EXPECT_EQ(packed.status, 0) << packed.err;
        fs::remove_all(dir_ / "long");
        fs::remove(dir_ / (base + ".exe"));
    }
}

// The installer base name FILE0001 makes entry 1 and entry 2 one file:
// the later replaces the earlier, as in the installer, though the run has
// no --force and the file is there when it comes to it.
TEST_F(DestinationTest, AnEntryWritingAnEarlierEntrysFileReplacesIt) {
    // Entry 1 is named after the installer, FILE0001 with .DAT. Entry 2 gets the number 1 and its
    // own extension, .DAT too, and so the same path.
    WriteFile(dir_ / "FILE0001.exe",
              Installer("T", 1, {{"saver", 0, ""}, {"one", 0, ""}, {"two", 0, ".DAT"}}));
    ToolRun r = Tool({"extract", "-d", "out", "FILE0001.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("writes the same file as an earlier entry"), std::string::npos) << r.err;
    // The later entry's content is what remains. That the run as a whole succeeds shows that a
    // file written by the run itself does not count as one that was there before.
    EXPECT_EQ(ReadFile(dir_ / "out/QUILMONT/VORELTA/FILE0001/FILE0001.DAT"), "two");
    EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
}

// Another run holds the file being replaced, makes the target while this
// one writes, or replaces a file this one has finished: this run fails,
// saying so, and the other's file stays.
TEST_F(DestinationTest, ALoserOfTwoWritersFailsAndTheOthersFileStays) {
    // The lock another run takes on a file it replaces.
    for (const auto& run : {std::make_pair(std::string("Out.exe"), PACK),
                            std::make_pair(std::string("out/SAMPLE.SCR"), EXTRACT_FORCED)}) {
        WriteFile(dir_ / run.first, "the other run's");
        // The test plays the other run. The lock belongs to this open descriptor, so it lasts
        // until close, which comes only after the tool has ended.
        int held = open(P(run.first).c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        // Both commands have to respect the lock, even though the extraction is run with --force:
        // that permits replacing a file, but not one that another run is busy with.
        ToolRun r = Tool(run.second);
        close(held);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(run.first + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("being written by another run"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir_ / run.first), "the other run's");
    }
    EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());

    // The target made while this run writes.
    BigInput("big.scr", 64u << 20);
    // New.exe is not there when this run starts, so it has nothing to lock. The 64 MiB give the
    // test time to put a file at that name.
    pid_t pid = Spawn({"pack", "--store", "-o", "New.exe", "--title", "T", "--stub", "stub.exe",
                       "big.scr"}, "made");
    // An unfinished file shows that the writing has begun. The file made now comes after any look
    // the tool took at the target beforehand, and can be noticed only when the result is put in
    // place.
    ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_).empty(); }));
    WriteFile(dir_ / "New.exe", "made meanwhile");
    EXPECT_EQ(ShellStatus(pid), 1);
    EXPECT_NE(ReadFile(P("made.err")).find("New.exe: was made by another program"),
              std::string::npos) << ReadFile(P("made.err"));
    EXPECT_EQ(ReadFile(dir_ / "New.exe"), "made meanwhile");

    // A finished file replaced before the run ends.
    BigInstaller("Big.exe", 64u << 20);
    pid = Spawn({"extract", "-d", "big", "Big.exe"}, "replaced");
    // The unfinished file below this directory is the data file's. The saver, entry 0, is complete
    // by then, and it is the finished saver that the test replaces.
    ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_ / "big/QUILMONT").empty(); }));
    WriteFile(dir_ / "other.scr", "another saver");
    // The rename puts another file at the name instead of changing the finished one. The tool can
    // notice it although it has no more business with that file.
    fs::rename(dir_ / "other.scr", dir_ / "big/BIG.SCR");
    EXPECT_EQ(ShellStatus(pid), 1);
    EXPECT_NE(ReadFile(P("replaced.err")).find("big/BIG.SCR: was replaced by another program"),
              std::string::npos) << ReadFile(P("replaced.err"));
    EXPECT_EQ(ReadFile(dir_ / "big/BIG.SCR"), "another saver");
    EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
}

// Two runs started together: whoever wins, the file in place is one run's
// whole file, of a run that succeeded.
TEST_F(DestinationTest, TwoWritersAtOnceNeverLeaveAMixedFile) {
    // Each input consists of one letter only, so any mixture of the two outputs would differ from
    // both references. Eight megabytes make it likely that the two runs really overlap.
    WriteFile(dir_ / "a.scr", std::string(8u << 20, 'a'));
    WriteFile(dir_ / "b.scr", std::string(8u << 20, 'b'));
    auto pack = [](const std::string& out, const std::string& input) {
        // The input's name is the title too, so the two installers differ in the header as well as
        // in the data.
        return std::vector<std::string>{"pack", "--store", "-o", out, "--title", input,
                                        "--stub", "stub.exe", input};
    };
    ASSERT_EQ(Tool(pack("A.exe", "a.scr")).status, 0);
    ASSERT_EQ(Tool(pack("B.exe", "b.scr")).status, 0);
    // The references are made one after the other, without a rival. A and B are the only two
    // contents the shared output may have.
    const std::string a = ReadFile(dir_ / "A.exe"), b = ReadFile(dir_ / "B.exe");
    // With and without an older output the tool takes different ways: one replaces a file it can
    // lock, the other makes one that was not there.
    for (bool existing : {false, true}) {
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(std::string(existing ? "over an existing output" : "a new output") +
                         ", trial " + std::to_string(trial));
            fs::remove(dir_ / "Two.exe");
            if (existing) WriteFile(dir_ / "Two.exe", "older");
            pid_t one = Spawn(pack("Two.exe", "a.scr"), "one");
            pid_t two = Spawn(pack("Two.exe", "b.scr"), "two");
            int first = ShellStatus(one), second = ShellStatus(two);
            std::string got = ReadFile(dir_ / "Two.exe");
            // The run whose file is in place must have ended with 0. Nothing is asked of the
            // other: it may have failed, or have finished first and been replaced.
            EXPECT_TRUE((got == a && first == 0) || (got == b && second == 0))
                << "statuses " << first << " and " << second << "; " << FirstDifference(a, got);
            EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
        }
    }
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("extract, trial " + std::to_string(trial));
        // Both extractions are given the same base name, so they write the same saver path
        // although the installers are named differently.
        pid_t one = Spawn({"extract", "--force", "--name", "S", "-d", "both", "A.exe"}, "one");
        pid_t two = Spawn({"extract", "--force", "--name", "S", "-d", "both", "B.exe"}, "two");
        int first = ShellStatus(one), second = ShellStatus(two);
        std::string got = ReadFile(dir_ / "both/S.SCR");
        EXPECT_TRUE((got == ReadFile(dir_ / "a.scr") && first == 0) ||
                    (got == ReadFile(dir_ / "b.scr") && second == 0))
            << "statuses " << first << " and " << second;
        EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
    }
}

// An input cut short while it is read: the message says so, naming the
// input, rather than whatever errno last held, and nothing stays behind.
TEST_F(DestinationTest, AnInputCutWhileReadIsToldAsSuch) {
    BigInstaller("Big.exe", 64u << 20);
    BigInput("big.scr", 64u << 20);
    struct Run {
        // `watched` is the directory below the test's in which the unfinished file appears; it is
        // empty for pack, which writes into the test directory itself.
        std::vector<std::string> args;
        std::string input, watched, message;
    };
    const Run runs[] = {
        {{"extract", "-d", "big", "Big.exe"}, "Big.exe", "big/QUILMONT",
         "cannot read the installer: it ends early (changed while being read)"},
        {{"pack", "--store", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "big.scr"},
         "big.scr", "", "big.scr: changed while being packed"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args[0]);
        pid_t pid = Spawn(run.args, "cut");
        // Cutting the input makes sense only after the size has been read and the copying has
        // begun. The unfinished file is the sign for that.
        ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_ / run.watched).empty(); }));
        // 1 MiB of the 64 is left. The tool comes to an end of the file long before the size it
        // noted at the start.
        fs::resize_file(dir_ / run.input, 1u << 20);
        EXPECT_EQ(ShellStatus(pid), 1);
        EXPECT_NE(ReadFile(P("cut.err")).find(run.message), std::string::npos)
            << ReadFile(P("cut.err"));
        EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
    }
}

// Each signal that ends a run removes the file it was writing and ends it
// as the signal does; what it would have replaced stays.
TEST_F(DestinationTest, EachSignalRemovesTheUnfinishedFile) {
    // 256 MiB, four times as much as in the tests above: the run must still be writing when the
    // signal arrives, and a run that had ended would give status 0.
    BigInput("big.scr", 256u << 20);
    BigInstaller("Big.exe", 256u << 20);
    struct Run {
        std::vector<std::string> args;
        std::string watched; // where the unfinished file appears
        std::string kept;    // what it would replace
    };
    const Run runs[] = {
        {{"pack", "--store", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "big.scr"},
         "", "Out.exe"},
        {{"extract", "--force", "-d", "big", "Big.exe"}, "big/QUILMONT",
         "big/QUILMONT/VORELTA/Big/Big.DAT"},
    };
    // The older files are written once and have to last through all four signals, since no run is
    // allowed to reach the point where it replaces them.
    for (const Run& run : runs) WriteFile(dir_ / run.kept, "the older one");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + " during " + run.args[0]);
            pid_t pid = Spawn(run.args, "signalled");
            ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_ / run.watched).empty(); }));
            kill(pid, signal_number);
            // The tool must not turn the signal into an ordinary failure with status 1. For
            // SIGINT, signal 2, for example, 130 is expected.
            EXPECT_EQ(ShellStatus(pid), 128 + signal_number) << ReadFile(P("signalled.err"));
            EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
            EXPECT_EQ(ReadFile(dir_ / run.kept), "the older one");
        }
    }
}

// --------------------------------------------------- pack and its inputs

struct SameFileCase {
    // Each case makes the output and one of the inputs the same file. `setup` adds the links that
    // some of them need and does nothing in the others.
    const char* name;
    std::function<void(const fs::path& dir)> setup;
    std::vector<std::string> args; // after "pack --title T"
};

// The same file must be recognised by what it is and not by its spelling: "./s.scr" for "s.scr", a
// hard link with another name, or a symbolic link that leads to the input. The stub counts as an
// input too.
const SameFileCase SAME_FILE_CASES[] = {
    {"OutputIsTheSaver", [](const fs::path&) {}, {"-o", "s.scr", "s.scr", "d.dat"}},
    {"OutputIsTheDataFile", [](const fs::path&) {}, {"-o", "d.dat", "s.scr", "d.dat"}},
    {"OutputIsANumberedFile", [](const fs::path&) {}, {"-o", "f.TMP", "s.scr", "d.dat", "f.TMP"}},
    {"OutputSpelledAnotherWay", [](const fs::path&) {}, {"-o", "./s.scr", "s.scr"}},
    {"OutputIsAHardLinkOfAnInput",
     [](const fs::path& dir) { fs::create_hard_link(dir / "s.scr", dir / "Out.exe"); },
     {"-o", "Out.exe", "s.scr"}},
    {"OutputIsALinkToAnInput",
     [](const fs::path& dir) { fs::create_symlink(dir / "d.dat", dir / "Out.exe"); },
     {"-o", "Out.exe", "s.scr", "d.dat"}},
    {"OutputIsTheStub", [](const fs::path&) {}, {"-o", "stub.exe", "--stub", "stub.exe", "s.scr"}},
};

class SameFileTest : public ToolTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, AnOutputThatIsAnInputIsRefused) {
    const SameFileCase& c = GetParam();
    WriteFile(dir_ / "s.scr", Text(3000));
    WriteFile(dir_ / "d.dat", "data");
    WriteFile(dir_ / "f.TMP", "numbered");
    c.setup(dir_);
    // Names and contents of all files are kept and compared at the end. A refusal that came after
    // the output had been opened would show as an emptied input.
    std::map<std::string, std::string> before;
    for (const std::string& name : FilesBelow(dir_)) before[name] = ReadFile(dir_ / name);
    std::vector<std::string> args = {"pack", "--title", "T"};
    // The test stub is added unless the case names a stub itself, because naming it is the point
    // of one of the cases.
    if (std::find(c.args.begin(), c.args.end(), "--stub") == c.args.end())
        args.insert(args.end(), {"--stub", "stub.exe"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    std::map<std::string, std::string> after;
    for (const std::string& name : FilesBelow(dir_)) after[name] = ReadFile(dir_ / name);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameFileTest, ::testing::ValuesIn(SAME_FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen saver is a 32-bit Windows GUI program; pack warns of anything
// else, and of an output whose name is no program's.
struct SaverWarningCase {
    // The saver's bytes are made by a function from the test stub, so most cases change a single
    // thing about a program that is otherwise fine.
    const char* name;
    std::function<std::string(const testpe::PeImage& pe)> saver;
    const char* output;
    const char* warning; // "" for none
};

// The test stub, a 32-bit GUI program, with one field of its headers changed.
std::function<std::string(const testpe::PeImage&)> PeWith(size_t field_from_pe, uint16_t value) {
    // The offset and the value are captured by value, and the image's bytes are copied before the
    // change, so the stub the other cases use stays as it is.
    return [field_from_pe, value](const testpe::PeImage& pe) {
        std::string bytes = pe.bytes;
        // The four bytes at offset 60 of an executable give the place of its PE signature. The
        // fields are counted from there, so the change lands right whatever the length of the DOS
        // part.
        uint32_t at = package::GetU32(reinterpret_cast<const unsigned char*>(&bytes[60]));
        package::PutU16(reinterpret_cast<unsigned char*>(&bytes[at + field_from_pe]), value);
        return bytes;
    };
}

// After the signature of 4 bytes comes the file header of 20, with the machine as its first field
// and the characteristics at its offset 18, which gives 22. The optional header starts at 24 and
// has the subsystem at its offset 68.
constexpr size_t MACHINE_FIELD = 4, CHARACTERISTICS_FIELD = 22, SUBSYSTEM_FIELD = 24 + 68;

// The warnings are of two kinds: about what the saver is and about what the output is called. The
// two cases without a warning make sure that an ordinary program and an output ending in .COM are
// not complained about.
const SaverWarningCase SAVER_WARNING_CASES[] = {
    {"GuiProgram", [](const testpe::PeImage& pe) { return pe.bytes; }, "Out.exe", ""},
    {"ConsoleProgram", PeWith(SUBSYSTEM_FIELD, 3), "Out.exe", "is a console program"},
    {"SixtyFourBitProgram", PeWith(MACHINE_FIELD, 0x8664), "Out.exe", "is a 64-bit program"},
    {"Dll", PeWith(CHARACTERISTICS_FIELD, 0x210f), "Out.exe", "is a DLL"},
    {"DosProgram", [](const testpe::PeImage&) { return std::string("MZ") + std::string(200, '\0'); },
     "Out.exe", "is an MS-DOS program"},
    {"NotAProgram", [](const testpe::PeImage&) { return Text(500); }, "Out.exe",
     "is not a Windows program"},
    {"OutputNamedLikeASaver", [](const testpe::PeImage& pe) { return pe.bytes; }, "Saver.scr",
     "Saver.scr: ends in neither .exe nor .com"},
    {"OutputWithoutExtension", [](const testpe::PeImage& pe) { return pe.bytes; }, "Saver",
     "Saver: ends in neither .exe nor .com"},
    {"OutputNamedCom", [](const testpe::PeImage& pe) { return pe.bytes; }, "SAVER.COM", ""},
};

class SaverWarningTest : public ToolTest,
                         public ::testing::WithParamInterface<SaverWarningCase> {};

TEST_P(SaverWarningTest, WarnsAndPacksAllTheSame) {
    const SaverWarningCase& c = GetParam();
    // The saver's file name says nothing of its kind here, so the warning has to come from the
    // contents.
    WriteFile(dir_ / "saver.bin", c.saver(image_));
    ToolRun r = Tool({"pack", "-o", c.output, "--title", "T", "--stub", "stub.exe", "saver.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (*c.warning)
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err.find("32-bit GUI"), std::string::npos) << r.err;
    // A warning can be silenced with -q, and the run then prints nothing at all, which shows that
    // it has not become an error.
    if (*c.warning) {
        EXPECT_TRUE(Tool({"-q", "pack", "-o", "q.exe", "--title", "T", "--stub", "stub.exe",
                          "saver.bin"}).err.empty());
    }
    // The file is longer than the stub up to its package start, so a package was really written
    // despite the warning.
    EXPECT_GT(ReadFile(dir_ / c.output).size(), image_.package_start);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaverWarningTest, ::testing::ValuesIn(SAVER_WARNING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- check

struct CheckCase {
    const char* name;
    // The installer's bytes, given the test stub and its package start.
    std::function<std::string(const ToolTest&, const testpe::PeImage&)> build;
    const char* message;
    // 1 where an entry cannot be given out as the table describes it. 0 where the oddity leaves
    // all the entries readable, as with bytes after the last one or an extension that only has to
    // be changed.
    int extract_status; // what extract does with it
};

// Takes the string by value and returns the changed copy, so the caller's bytes remain as they
// were. The place must have four bytes left after it.
std::string WithU32(std::string bytes, size_t at, uint32_t v) {
    package::PutU32(reinterpret_cast<unsigned char*>(&bytes[at]), v);
    return bytes;
}

class CheckTest : public ToolTest, public ::testing::WithParamInterface<CheckCase> {};

// Records laid out by hand: header, the given records, data at the end.
std::string Table(const ToolTest& t, const std::vector<std::string>& records,
                  const std::string& data) {
    // No offset or size is worked out here: the records go in exactly as given, which is what
    // allows them to be wrong. Each caller adds END itself when the table is to have a terminator.
    std::string p = Header("Bad", 1);
    for (const std::string& r : records) p += r;
    return t.AtPackageStart(p + data);
}

uint32_t DataAt(const testpe::PeImage& pe, size_t records) {
    // The place of the first data byte behind a table of so many records, counted from the start
    // of the file. The terminator has to be counted too: one entry and END make 2.
    return pe.package_start + package::HEADER_SIZE + uint32_t(package::ENTRY_SIZE * records);
}

using testpe::Record;
// A record with stored size 0, which ends the table. Being a constant it is the plain form, with
// nothing in its other fields.
const std::string END = Record(0, 0, 0);

const CheckCase CHECK_CASES[] = {
    {"HeaderCutShort",
     [](const ToolTest&, const testpe::PeImage& pe) {
         // Three bytes where the header of title and number should be. There is not even a title
         // to show.
         return pe.bytes.substr(0, pe.package_start) + "Cut";
     },
     "no whole package header", 1},
    {"NoTerminator",
     [](const ToolTest& t, const testpe::PeImage&) {
         // The eight bytes after the header are less than a record, so the file ends before the
         // table does.
         return t.AtPackageStart(Header("T", 1) + "12345678");
     },
     "without a terminator", 1},
    {"EntryPastEnd",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // The offset lies 1000 bytes after the place where the data really begins, and the file
         // ends 3 bytes after that place.
         return Table(t, {Record(DataAt(pe, 2) + 1000, 3, 0), END},
                      "abc");
     },
     "past the end of the file", 1},
    {"CompressedPastEnd",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // The offset is right but the size is not: 40 bytes are announced and 3 are there. As the
         // unpacked size is 100, the entry counts as compressed.
         return Table(t, {Record(DataAt(pe, 2), 40, 100), END},
                      "abc");
     },
     "bytes past the end of the file", 1},
    {"StoredCutShort",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // The same for a stored entry, with 13 bytes announced and 3 present. What is missing
         // cannot be made up by decoding.
         return Table(t, {Record(DataAt(pe, 2), 13, 0), END},
                      "abc");
     },
     "cut short", 1},
    {"StreamTooShort",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // One byte has 8 bits, which cannot hold the codes for 20 bytes. All of the stored bytes
         // are there, so the fault shows only in decoding.
         return Table(t, {Record(DataAt(pe, 2), 1, 20), END},
                      std::string(1, '\0'));
     },
     "more bits than its 1 stored byte holds", 1},
    {"Overlap",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // Entry 1 begins 2 bytes after entry 0, which is 4 bytes long, so the two share the last
         // 2.
         return Table(t,
                      {Record(DataAt(pe, 3), 4, 0), Record(DataAt(pe, 3) + 2, 2, 0), END}, "abcd");
     },
     "overlaps the data of entry 0", 1},
    {"OverlapInsideARunOfEntries",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // Five records counting END. Three entries of 2 bytes lie one after another, and the
         // fourth is the single byte at 3, the second byte of entry 1. The overlap is with an
         // entry in the middle, not with the neighbour in the table.
         uint32_t at = DataAt(pe, 5);
         return Table(t,
                      {Record(at, 2, 0), Record(at + 2, 2, 0), Record(at + 4, 2, 0),
                       Record(at + 3, 1, 0), END},
                      "abcdef");
     },
     "entry 3: its data (1 byte) overlaps the data of entry 1", 1},
    {"TrailingBytes",
     [](const ToolTest& t, const testpe::PeImage&) {
         return t.Installer("T", 1, {{"abc", 0, ""}}) + "junk";
     },
     "4 bytes after the last entry", 0},
    {"SizeBomb",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // One stored byte that claims to become 2147483647 bytes, the largest size below the
         // limit of the case after this one.
         return Table(t, {Record(DataAt(pe, 2), 1, 0x7FFFFFFFu), END},
                      "x");
     },
     "decompression bomb", 1},
    {"UnpackedSizeNegative",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // 2^31 is the first size that turns negative when it is read as a signed 32-bit number.
         return Table(t, {Record(DataAt(pe, 2), 1, 0x80000000u), END},
                      "x");
     },
     "2^31 or more", 1},
    {"OffsetTooLarge",
     [](const ToolTest& t, const testpe::PeImage&) {
         // The same limit for an offset: from 2^31 on it is negative as a signed number, and the
         // installer could not move there.
         return Table(t, {Record(0x80000000u, 3, 0), END}, "abc");
     },
     "cannot seek there", 1},
    {"TotalWraps",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // 3 and 4294967295 add up to 4294967298, which leaves 2 when it is counted in 32 bits.
         // The sum has to be looked at before it wraps.
         return Table(t,
                      {Record(DataAt(pe, 3), 3, 0), Record(DataAt(pe, 3), 0xFFFFFFFFu, 0), END},
                      "abc");
     },
     "passes 4 GiB", 1},
    {"DataOverTable",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         // The data of this entry is the beginning of the entry table itself. The bytes exist in
         // the file, so a check against the end of the file alone would let them pass.
         return Table(t,
                      {Record(pe.package_start + package::HEADER_SIZE, 16, 0), END}, "");
     },
     "overlaps the package header", 1},
    {"DataBeforePackage",
     [](const ToolTest& t, const testpe::PeImage&) {
         // Offset 0 is the start of the stub. These bytes too are inside the file but belong to
         // the program, not to the package.
         return Table(t, {Record(0, 64, 0), END}, "");
     },
     "before the package", 1},
    {"UnsafeExtension",
     [](const ToolTest& t, const testpe::PeImage&) {
         return t.Installer(
             "T", 1, {{"a", 0, ""}, {"b", 0, ""}, {"c", 0, "/../"}});
     },
     "not a plain part of a file name", 0},
};

TEST_P(CheckTest, ReportsTheAnomaly) {
    const CheckCase& c = GetParam();
    WriteFile(dir_ / "Bad.exe", c.build(*this, image_));
    ToolRun check = Tool({"check", "Bad.exe"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find(c.message), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("Bad.exe: offset "), std::string::npos) << check.err;
    ToolRun extract = Tool({"extract", "-d", "out", "Bad.exe"});
    EXPECT_EQ(extract.status, c.extract_status) << extract.err;
    ToolRun raw = Tool({"extract", "--stdout", "Bad.exe"});
    EXPECT_EQ(raw.status, c.extract_status) << raw.err;
    if (c.extract_status != 0) {
        EXPECT_TRUE(raw.out.empty()) << "partial output";
    }
    ToolRun list = Tool({"list", "--json", "Bad.exe"});
    EXPECT_NE(list.status, -1);
    EXPECT_TRUE(JsonChecker(list.out).Valid()) << list.out;
    ToolRun json = Tool({"check", "--json", "Bad.exe"});
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
    EXPECT_NE(json.out.find("\"verdict\": \"damaged\""), std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, ::testing::ValuesIn(CHECK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The first record with stored_size 0 ends the table whatever its other
// fields hold; its unpacked_size counts in the total, as the installer
// counts it.
TEST_F(ToolTest, ATerminatorWithOtherFieldsEndsTheTable) {
    // Three records: two entries and the terminator, whose offset, unpacked size and extension are
    // filled in although its stored size is 0.
    const uint32_t data = DataAt(image_, 3);
    WriteFile(dir_ / "Odd.exe",
              AtPackageStart(Header("T", 1) + Record(data, 3, 0) + Record(data + 3, 2, 0) +
                             Record(data, 0, 1000, ".TMP") + "abcde"));
    ToolRun text = Tool({"list", "Odd.exe"});
    EXPECT_EQ(text.status, 0) << text.err;
    // 3 and 2 bytes are really there; the terminator adds the 1000 it claims, which makes 1,005.
    EXPECT_NE(text.out.find("install total: 1,005 bytes"), std::string::npos) << text.out;
    ToolRun json = Tool({"list", "--json", "Odd.exe"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
    EXPECT_NE(json.out.find("\"install_size_total\": 1005"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"index\": 1"), std::string::npos) << json.out;
    // The terminator counts in the total but is not listed as an entry, neither by its index nor
    // by the file name it would have had.
    EXPECT_EQ(json.out.find("\"index\": 2"), std::string::npos) << json.out;
    for (const ToolRun* list : {&text, &json})
        EXPECT_EQ(list->out.find("FILE0001"), std::string::npos) << list->out;
    ToolRun check = Tool({"check", "Odd.exe"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("Odd.exe: ok: 2 entries, install total 1,005 bytes"), std::string::npos)
        << check.out;
}

TEST_F(ToolTest, ExtractSaysWhyItRefusesAndForceWritesWhatTheInstallerWould) {
    // Both entries point to the same four bytes. The first is fine by itself, and the second is
    // the one that overlaps.
    std::string p = Header("T", 1) + Record(DataAt(image_, 3), 4, 0) +
                    Record(DataAt(image_, 3), 4, 0) + END + "same";
    WriteFile(dir_ / "Twice.exe", AtPackageStart(p));
    ToolRun refused = Tool({"extract", "-d", "out", "Twice.exe"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("entry 1: not extracted"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    // Only the good entry is written, so the refusal is for each entry and does not undo what came
    // before it.
    EXPECT_EQ(FilesBelow(dir_ / "out"), (std::set<std::string>{"TWICE.SCR"}));
    EXPECT_EQ(Tool({"extract", "--force", "-d", "out", "Twice.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out/QUILMONT/VORELTA/Twice/Twice.DAT"), "same");

    // A stream that runs out is written, with --force, as the installer
    // would: exactly unpacked_size bytes.
    WriteFile(dir_ / "Short.exe",
              AtPackageStart(Header("T", 1) + Record(DataAt(image_, 2), 1, 20) + END + "\x80"));
    // One stored byte for 20 unpacked ones. Without --force no file may appear, not even a short
    // one.
    EXPECT_EQ(Tool({"extract", "-d", "short", "Short.exe"}).status, 1);
    EXPECT_TRUE(FilesBelow(dir_ / "short").empty());
    EXPECT_EQ(Tool({"extract", "--force", "-d", "short", "Short.exe"}).status, 0);
    // Only the size is compared. What the missing bits turn into is the decoder's affair, but the
    // installer would write exactly this many bytes.
    EXPECT_EQ(ReadFile(dir_ / "short/SHORT.SCR").size(), 20u);

    // A bomb is refused before a single byte is decoded.
    WriteFile(dir_ / "Bomb.exe",
              AtPackageStart(Header("T", 1) + Record(DataAt(image_, 2), 1, 0x7FFFFFFFu) + END + "x"));
    ToolRun bomb = Tool({"extract", "--stdout", "Bomb.exe"});
    EXPECT_EQ(bomb.status, 1);
    EXPECT_TRUE(bomb.out.empty());
    EXPECT_NE(bomb.err.find("decompression bomb"), std::string::npos) << bomb.err;
}

TEST_F(ToolTest, AHostileTableStaysBounded) {
    // 20000 records reusing one byte: every one an anomaly, none decoded
    // to more than its bound, the report capped.
    std::string records;
    // The 20001 counts the terminator, so all the records point to the single byte at the end of
    // the file. Each claims 24 bytes from it.
    for (int i = 0; i < 20000; ++i) records += Record(DataAt(image_, 20001), 1, 24);
    WriteFile(dir_ / "Many.exe", AtPackageStart(Header("T", 1) + records + END + "x"));
    ToolRun check = Tool({"check", "Many.exe"});
    EXPECT_EQ(check.status, 1);
    // The report says that there are more anomalies than it lists, so its length does not grow
    // with the table.
    EXPECT_NE(check.err.find("more anomalies not listed"), std::string::npos);
    ToolRun list = Tool({"-q", "list", "--json", "Many.exe"});
    EXPECT_EQ(list.status, 1) << "anomalies make list fail as they make check fail";
    EXPECT_TRUE(JsonChecker(list.out).Valid());
    EXPECT_NE(list.out.find("\"anomalies_not_listed\": "), std::string::npos);
    EXPECT_EQ(Tool({"extract", "-t", "Many.exe"}).status, 1);
}

// -------------------------------------------------------- bounded memory

// An address-space limit far below what an input of a gigabyte needs, and
// far above what the tool needs to start. Sanitizer builds reserve more
// than that at start: the tests that need the limit skip there.
constexpr uint64_t MEMORY_LIMIT_KB = 64 * 1024;

// A table of a million records, listed under an address-space limit a
// tenth of what the listing took when it was built whole before printing:
// each row goes out as the walk reaches it. Only the document's end is
// kept (tail), so the test holds no 200 MB either.
TEST_F(ToolTest, ListingAMillionRecordsTakesBoundedMemory) {
    if (Tool({"--version"}, "", MEMORY_LIMIT_KB).status != 0)
        GTEST_SKIP() << "the tool does not start within " << MEMORY_LIMIT_KB << " KiB";
    const uint32_t count = 1000000;
    const uint32_t data = DataAt(image_, count + 1);
    std::string package = Header("Million", 1);
    package.reserve(package.size() + package::ENTRY_SIZE * (count + 1) + count);
    for (uint32_t i = 0; i < count; ++i) package += Record(data + i, 1, 0, ".TMP");
    package += END + std::string(count, 'x');
    WriteFile(dir_ / "Million.exe", AtPackageStart(package));
    std::string cmd = "cd " + Quote(dir_.string()) + " && ulimit -v " +
                      std::to_string(MEMORY_LIMIT_KB) + " && { " + Quote(ToolPath()) +
                      " list --json Million.exe 2>stderr.txt; echo $? >status.txt; } | tail -c 300" +
                      " >tail.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / "status.txt"), "0\n");
    EXPECT_EQ(ReadFile(dir_ / "stderr.txt"), "");
    std::string tail = ReadFile(dir_ / "tail.txt");
    EXPECT_NE(tail.find("\"install_size_total\": 1000000,"), std::string::npos) << tail;
    EXPECT_NE(tail.find("\"anomalies\": [],\n  \"anomalies_not_listed\": 0\n}\n"),
              std::string::npos) << tail;
}

TEST_F(ToolTest, OutOfMemoryIsAFailureWithAMessage) {
    if (Tool({"--version"}, "", MEMORY_LIMIT_KB).status != 0)
        GTEST_SKIP() << "the tool does not start within " << MEMORY_LIMIT_KB << " KiB";
    // pack reads a stub whole: a sparse one of 60 MiB cannot be had.
    {
        std::ofstream big(dir_ / "big.exe", std::ios::binary);
    }
    fs::resize_file(dir_ / "big.exe", uint64_t(60) << 20);
    WriteFile(dir_ / "s.scr", "saver");
    std::set<std::string> before = FilesBelow(dir_);
    // -q: the saver is no program, which is only a warning.
    ToolRun pack = Tool({"-q", "pack", "-o", "Big.exe", "--title", "T", "--stub", "big.exe",
                         "s.scr"},
                        "", MEMORY_LIMIT_KB);
    EXPECT_EQ(pack.status, 1) << pack.err;
    EXPECT_EQ(pack.err, "vorelta: out of memory\n");
    EXPECT_EQ(FilesBelow(dir_), before) << "the temporary output is left behind";
}

// pack reads an entry as it compresses it and keeps its stream in a
// temporary file past a few MiB: a sparse gigabyte packs within the limit.
TEST_F(ToolTest, PackingAGigabyteTakesBoundedMemory) {
    if (Tool({"--version"}, "", MEMORY_LIMIT_KB).status != 0)
        GTEST_SKIP() << "the tool does not start within " << MEMORY_LIMIT_KB << " KiB";
    {
        std::ofstream big(dir_ / "big.scr", std::ios::binary);
    }
    fs::resize_file(dir_ / "big.scr", uint64_t(1) << 30);
    ToolRun pack = Tool({"-q", "pack", "--fast", "-o", "Big.exe", "--title", "T", "--stub",
                         "stub.exe", "big.scr"},
                        "", MEMORY_LIMIT_KB);
    ASSERT_EQ(pack.status, 0) << pack.err;
    ToolRun list = Tool({"list", "--json", "Big.exe"});
    EXPECT_NE(list.out.find("\"unpacked_size\": 1073741824"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"method\": \"compressed\""), std::string::npos) << list.out;
}

TEST_F(ToolTest, MakeInstallPutsToolAndDocumentation) {
    const char* source = std::getenv("VORELTA_SOURCE_DIR");
    if (!source || std::system("make --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs make and VORELTA_SOURCE_DIR";
    // The install recipe alone, from the tree of the tool under test: -o dist
    // keeps make from building the whole tree.
    std::string tree = fs::path(VORELTA_TOOL_PATH).parent_path().parent_path().string();
    std::string cmd = "make -s -C " + Quote(source) + " -o dist install DESTDIR= INSTALL_TREE=" +
                      Quote(tree) + " PREFIX=" + Quote(P("prefix")) + " >" +
                      Quote(P("make.log")) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(P("make.log"));
    const std::string doc = "share/doc/vorelta/";
    EXPECT_EQ(FilesBelow(dir_ / "prefix"),
              (std::set<std::string>{"bin/vorelta", doc + "README.md", doc + "docs/FORMAT.md", doc + "docs/LAYOUT.md",
                                     doc + "docs/SLIDESHOW.md",
                                     doc + "docs/images/confirmation.png",
                                     doc + "docs/images/installing.png",
                                     doc + "docs/images/maker-built.png",
                                     doc + "docs/images/maker-main.png",
                                     doc + "docs/images/maker-preview.png",
                                     doc + "docs/images/maker-resized.png",
                                     doc + "docs/images/ordering-info.png",
                                     doc + "docs/images/sample-saver.png",
                                     doc + "docs/images/slideshow-full.png",
                                     doc + "docs/images/slideshow-monitors.png",
                                     doc + "docs/images/slideshow-pan-zoom.png",
                                     doc + "docs/images/slideshow-preview.png",
                                     doc + "docs/images/slideshow-settings.png",
                                     "share/man/man1/vorelta.1",
                                     "share/bash-completion/completions/vorelta",
                                     "share/vorelta/vorelta.magic"}));
    // Every file the installed README links to is beside it.
    std::string readme = ReadFile(P("prefix/" + doc + "README.md"));
    for (size_t at = readme.find("]("); at != std::string::npos; at = readme.find("](", at + 2)) {
        std::string target = readme.substr(at + 2, readme.find(')', at) - at - 2);
        if (target.find("://") == std::string::npos) {
            EXPECT_TRUE(fs::exists(dir_ / "prefix" / doc / target)) << target;
        }
    }
    EXPECT_TRUE(ReadFile(P("prefix/bin/vorelta")) == ReadFile(VORELTA_TOOL_PATH))
        << "the installed tool is not the one under test";
    auto perms = fs::status(dir_ / "prefix/bin/vorelta").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    std::string run = Quote(P("prefix/bin/vorelta")) + " --version >" + Quote(P("v.txt"));
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(ReadFile(P("v.txt")).rfind("vorelta ", 0), 0u);
}

TEST_F(ToolTest, CheckPassesAGoodInstaller) {
    WriteFile(dir_ / "s.scr", Text(10000));
    ASSERT_EQ(Tool({"pack", "-o", "Good.exe", "--title", "T", "--stub", "stub.exe", "s.scr"})
                  .status, 0);
    // The counterpart of the cases above that must be reported: an installer just made by pack has
    // no anomaly. A file that does not exist gives status 1 like a damaged one.
    ToolRun r = Tool({"check", "Good.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Good.exe: ok: 1 entry"), std::string::npos) << r.out;
    EXPECT_EQ(Tool({"check", "missing.exe"}).status, 1);
}

// Several installers at once, as gzip -t takes several files: each gets
// its own verdict, listing or document, in the order named, and the status
// is the worst of them.
struct SeveralCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out; // on standard output, in this order
    std::vector<std::string> err; // on standard error, in this order
};

const SeveralCase SEVERAL_CASES[] = {
    {"CheckAllGood", {"check", "Good.exe", "One.exe"}, 0,
     {"Good.exe: ok: 2 entries", "One.exe: ok: 1 entry"}, {}},
    {"CheckOneForeign", {"check", "Good.exe", "Foreign.exe", "One.exe"}, 1,
     {"Good.exe: ok", "Foreign.exe: not a Vorelta installer", "One.exe: ok"}, {}},
    {"CheckDamagedAndMissing", {"check", "Cut.exe", "missing.exe", "Good.exe"}, 1,
     {"Cut.exe: damaged: 1 anomaly", "missing.exe: unreadable", "Good.exe: ok"},
     {"Cut.exe", "missing.exe"}},
    {"ListEach", {"list", "Good.exe", "One.exe"}, 0,
     {"installer: Good.exe", "install total: 5 bytes", "installer: One.exe"}, {}},
    {"ListGoesOnPastAForeignFile", {"list", "Foreign.exe", "Good.exe"}, 1,
     {"installer: Good.exe"}, {"Foreign.exe: not a Vorelta installer"}},
    {"TestEach", {"extract", "-t", "Good.exe", "Cut.exe", "One.exe"}, 1, {},
     {"tested 2 entries of Good.exe", "Cut.exe", "tested 1 entry of One.exe"}},
    // An --entry one of them lacks is a usage error of that one: 2 wins.
    {"TestWorstIsUsage", {"extract", "-t", "--entry", "1", "One.exe", "Good.exe"}, 2, {},
     {"there is no entry 1", "tested 1 entry of Good.exe"}},
};

class SeveralTest : public ToolTest, public ::testing::WithParamInterface<SeveralCase> {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        WriteFile(dir_ / "Good.exe", Installer("G", 1, {{"abc", 0, ""}, {"de", 0, ""}}));
        WriteFile(dir_ / "One.exe", Installer("O", 1, {{"abc", 0, ""}}));
        WriteFile(dir_ / "Cut.exe", Installer("C", 1, {{"abc", 0, ""}}).substr(0, start() + 40));
        WriteFile(dir_ / "Foreign.exe", RandomBytes(4096, 11));
    }
};

// Each fragment after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const std::string& want : fragments) {
        size_t found = text.find(want, at);
        EXPECT_NE(found, std::string::npos) << want << "\n" << text;
        if (found != std::string::npos) at = found + want.size();
    }
}

TEST_P(SeveralTest, EachInTurnAndTheWorstStatus) {
    const SeveralCase& c = GetParam();
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    ExpectInOrder(r.out, c.out);
    ExpectInOrder(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeveralTest, ::testing::ValuesIn(SEVERAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// One document per file named, a verdict for a file with no listing, all
// of them the items of one array.
TEST_F(SeveralTest, JsonIsOneArrayOfADocumentEach) {
    for (const char* command : {"list", "check"}) {
        SCOPED_TRACE(command);
        ToolRun r = Tool({command, "--json", "Foreign.exe", "Good.exe", "Cut.exe"});
        EXPECT_EQ(r.status, 1);
        JsonChecker json(r.out);
        ASSERT_TRUE(json.Valid()) << r.out;
        EXPECT_EQ(r.out.rfind("[\n{", 0), 0u) << r.out;
        EXPECT_EQ(json.Member("verdict"), "not_an_installer");
        EXPECT_EQ(json.Member("reason"), "not a Windows executable");
        ExpectInOrder(r.out, {"\"Foreign.exe\"", "\"Good.exe\"", "\"Cut.exe\""});
    }
    // One file: the document alone, as before.
    ToolRun one = Tool({"list", "--json", "Foreign.exe"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.out.rfind("{", 0), 0u) << one.out;
    EXPECT_NE(one.out.find("\"verdict\": \"not_an_installer\""), std::string::npos) << one.out;
}

// A stored entry's record holds 0 as its unpacked size; the listing shows
// what it installs.
TEST_F(ToolTest, ListShowsAStoredEntrysSize) {
    WriteFile(dir_ / "Stored.exe", Installer("S", 1, {{"abcdefgh", 0, ""}}));
    ToolRun r = Tool({"list", "Stored.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("          8          8 stored     100.0%"), std::string::npos) << r.out;
}

// ------------------------------------------------ files that are not ours

// Files the walk to a package goes through as well as through an installer,
// landing on bytes that were never a package. Every reading command says
// what the file is in one line, shows no table and writes nothing.
struct ForeignCase {
    const char* name;
    std::function<std::string(const testpe::PeImage&)> build; // nullptr: the real stub
    const char* line; // all that follows "vorelta: Foreign.exe: "
};

// Starts from the default options and lets the case change what it wants, so a case shows only its
// difference from the good stub.
std::string PeBytes(const std::function<void(testpe::PeOptions&)>& adjust) {
    testpe::PeOptions o;
    adjust(o);
    return testpe::BuildPe(o).bytes;
}

// The cases go deeper step by step: no executable at all, headers outside the file, no resource
// section, the wrong first resource, and last a proper stub that simply carries no package.
const ForeignCase FOREIGN_CASES[] = {
    {"Empty", [](const testpe::PeImage&) { return std::string(); },
     "not a Vorelta installer (not a Windows executable)"},
    {"RandomBytes", [](const testpe::PeImage&) { return RandomBytes(4096, 11); },
     "not a Vorelta installer (not a Windows executable)"},
    {"LfanewOutside", [](const testpe::PeImage& pe) { return WithU32(pe.bytes, 60, 0x7FFFFF00u); },
     "not a Vorelta installer (e_lfanew 2147483392 puts the PE headers outside the file)"},
    {"NoSectionHeaders",
     [](const testpe::PeImage&) { return PeBytes([](testpe::PeOptions& o) { o.number_of_sections = 0; }); },
     "not a Vorelta installer (no section named \".rsrc\" among the 0 section headers)"},
    {"NoResources",
     [](const testpe::PeImage&) { return PeBytes([](testpe::PeOptions& o) { o.with_rsrc = false; }); },
     "not a Vorelta installer (no section named \".rsrc\" among the 2 section headers)"},
    {"OtherResourcesFirst",
     [](const testpe::PeImage&) { return PeBytes([](testpe::PeOptions& o) { o.lastres_first = false; }); },
     "not a Vorelta installer (its first resource type is 3, not \"LASTRES\")"},
    {"LastresOfAnotherId",
     [](const testpe::PeImage&) { return PeBytes([](testpe::PeOptions& o) { o.named_id = 1; }); },
     "not a Vorelta installer (its first \"LASTRES\" resource is id 1, not id 1000)"},
    // Another maker's layout: its own named resource first, its archive
    // appended to the image.
    {"AnotherMakersInstaller",
     [](const testpe::PeImage&) {
         return PeBytes([](testpe::PeOptions& o) { o.named_type = "SETUPDATA"; o.named_id = 1; }) +
                "SFXARCHV" + testpe::Record(0, 5, 0) + "hello";
     },
     "not a Vorelta installer (its first resource type is not \"LASTRES\")"},
    {"StubCutAtPackageStart",
     [](const testpe::PeImage& pe) { return pe.bytes.substr(0, pe.package_start); },
     "installer without a package"},
    {"StubWithZeroPlaceholder",
     [](const testpe::PeImage&) { return PeBytes([](testpe::PeOptions& o) { o.placeholder_fill = '\0'; }); },
     "installer without a package"},
    {"RealStub", nullptr, "installer without a package"},
};

class ForeignTest : public ToolTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignTest, OneLineAndNothingElse) {
    const ForeignCase& c = GetParam();
    std::string bytes = c.build ? c.build(image_) : ReadFile(VORELTA_STUB_PATH);
    if (!c.build && bytes.empty()) GTEST_SKIP() << "installer stub not built: " << VORELTA_STUB_PATH;
    WriteFile(dir_ / "Foreign.exe", bytes);
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--json"}, {"check"}, {"extract", "-d", "out"}, {"extract", "--stdout"},
        {"extract", "-t"}};
    for (std::vector<std::string> args : commands) {
        args.push_back("Foreign.exe");
        SCOPED_TRACE(args[0] + " " + args[1]);
        ToolRun r = Tool(args);
        EXPECT_EQ(r.status, 1);
        // check's verdict line says it on standard output, the others'
        // message on standard error.
        if (args.size() == 2 && args[0] == "check") {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, std::string("Foreign.exe: ") + c.line + "\n");
        } else if (args[1] == "--json") {
            // list --json gives check's verdict document instead.
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(JsonChecker(r.out).Valid()) << r.out;
            EXPECT_NE(r.out.find("\"verdict\""), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.err, std::string("vorelta: Foreign.exe: ") + c.line + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignTest, ::testing::ValuesIn(FOREIGN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ damaged installers

// An installer as pack makes it, with its integrity record or, as an older
// packer made it, without, then damaged. The record's place and the
// entries' come from the table, as a reader finds them.
struct Packed {
    std::string bytes;
    size_t package_start;
    std::vector<package::PackageEntry> entries;
    // Found from the table: the record begins where the last entry's data ends. For an installer
    // without a record this is the length of the file.
    size_t record_at; // where the record starts (or would)
};

using Damage = std::function<void(Packed&)>;

void Flip(std::string& bytes, size_t at, size_t count) {
    // The mask is not zero, so each byte it touches is certain to change. Overwriting with a fixed
    // value could meet a byte that had it already.
    for (size_t i = at; i < at + count; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
}

// The record's own CRC made right again after a change to its fields.
void ResealRecord(Packed& p) {
    size_t end = p.bytes.size() - 4;
    uint32_t crc = reading::Crc32(0, &p.bytes[p.record_at], end - p.record_at);
    package::PutU32(reinterpret_cast<unsigned char*>(&p.bytes[end]), crc);
}

const std::string SCR = "DAMAGED.SCR";
const std::string DAT = "QUILMONT/VORELTA/Damaged/Damaged.DAT";
const std::string TMP = "QUILMONT/VORELTA/Damaged/FILE0001.TMP";
// What --force must give in each case, and what an undamaged installer gives without it.
const std::set<std::string> ALL = {SCR, DAT, TMP};

struct DamageCase {
    const char* name;
    bool record; // the installer keeps its integrity record
    // Works on the packed bytes together with the places of the entries and the record, so a case
    // can say what it hits without fixed offsets.
    Damage damage;
    int check_status;
    const char* check_says; // in check's messages; "" for none expected
    int extract_status;
    // Where the damage lies in one entry, the other two are still extracted. Where it lies in the
    // header, the table or the record, it cannot be said which entry is affected, and the set is
    // empty.
    std::set<std::string> extracted; // without --force; with it, all three
};

const DamageCase DAMAGE_CASES[] = {
    {"Whole", true, [](Packed&) {}, 0, "", 0, ALL},
    {"WholeWithoutRecord", false, [](Packed&) {}, 0, "no integrity record", 0, ALL},
    {"CompressedFlipped", true,
     [](Packed& p) { Flip(p.bytes, p.entries[0].offset + p.entries[0].stored_size / 2, 4); }, 1,
     "entry 0: its stored bytes do not match the integrity record", 1, {DAT, TMP}},
    {"CompressedFlippedWithoutRecord", false,
     [](Packed& p) { Flip(p.bytes, p.entries[0].offset + p.entries[0].stored_size / 2, 4); }, 1,
     "entry 0: the compressed stream", 1, {DAT, TMP}},
    {"StoredFlipped", true, [](Packed& p) { Flip(p.bytes, p.entries[1].offset + 100, 4); }, 1,
     "entry 1: its stored bytes do not match the integrity record", 1, {SCR, TMP}},
    // Stored bytes carry nothing to check them by but the record.
    {"StoredFlippedWithoutRecord", false, [](Packed& p) { Flip(p.bytes, p.entries[1].offset + 100, 4); },
     0, "no integrity record", 0, ALL},
    {"TitleChanged", true, [](Packed& p) { Flip(p.bytes, p.package_start, 1); }, 1,
     "the header or the entry table does not match the integrity record", 1, {}},
    {"RecordFlipped", true, [](Packed& p) { Flip(p.bytes, p.record_at + 30, 1); }, 1,
     "the integrity record is damaged: its own CRC-32 does not match", 1, {}},
    {"RecordCut", true, [](Packed& p) { p.bytes.resize(p.bytes.size() - 2); }, 1,
     "the integrity record is damaged: the file ends inside it", 1, {}},
    {"RecordOfAnotherTable", true,
     [](Packed& p) {
         package::PutU32(reinterpret_cast<unsigned char*>(&p.bytes[p.record_at + 16]), 2);
         ResealRecord(p);
     },
     1, "it covers 2 entries, the table holds 3", 1, {}},
    {"RecordMagicChanged", true, [](Packed& p) { p.bytes[p.record_at] = 'X'; }, 1,
     "44 bytes after the last entry's data", 0, ALL},
    // A later record holds together but tells nothing this tool can check:
    // nothing is verified, and check says so.
    {"RecordOfALaterVersion", true,
     [](Packed& p) {
         package::PutU32(reinterpret_cast<unsigned char*>(&p.bytes[p.record_at + 8]), 2);
         ResealRecord(p);
     },
     1, "an integrity record of version 2, which this vorelta cannot read", 0, ALL},
    // A bit of the version flipped (1 to 3) does not make a later record of
    // a damaged one, and the entry damaged with it is still not let through.
    {"RecordVersionFlipped", true,
     [](Packed& p) {
         package::PutU32(reinterpret_cast<unsigned char*>(&p.bytes[p.record_at + 8]), 3);
         Flip(p.bytes, p.entries[1].offset + 100, 4);
     },
     1, "the integrity record is damaged: its own CRC-32 does not match its bytes", 1, {}},
    // A signature added later goes after the record, which is still found.
    {"SignatureAppended", true, [](Packed& p) { p.bytes += "SIGNATURE"; }, 1,
     "9 bytes after the integrity record", 0, ALL},
    {"SignatureAppendedToStoredFlipped", true,
     [](Packed& p) {
         Flip(p.bytes, p.entries[1].offset + 100, 4);
         p.bytes += "SIGNATURE";
     },
     1, "entry 1: its stored bytes do not match the integrity record", 1, {SCR, TMP}},
};

class DamageTest : public ToolTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    Packed Pack(bool with_record) {
        // Text, noise and runs: the first and the last compress and the second does not, so it is
        // stored. The cases rely on entry 0 being compressed and entry 1 being stored.
        WriteFile(dir_ / "s.scr", Text(60000));
        WriteFile(dir_ / "d.dat", RandomBytes(3000, 8));
        WriteFile(dir_ / "x.TMP", Runs(20000));
        EXPECT_EQ(Tool({"pack", "-o", "Damaged.exe", "--title", "T", "--stub", "stub.exe", "s.scr",
                        "d.dat", "x.TMP"}).status, 0);
        Packed p;
        p.bytes = ReadFile(dir_ / "Damaged.exe");
        p.package_start = start();
        for (size_t i = 0; i < 3; ++i)
            p.entries.push_back(package::DecodeEntry(reinterpret_cast<const unsigned char*>(
                &p.bytes[start() + package::HEADER_SIZE + package::ENTRY_SIZE * i])));
        // The entries' data lie one after another in table order, so the end of the third is the
        // end of all the data.
        p.record_at = p.entries[2].offset + p.entries[2].stored_size;
        EXPECT_EQ(p.bytes.size(), p.record_at + 44) << "a record of 3 entries";
        // Cutting the file here gives exactly what a packer without the record would have written.
        if (!with_record) p.bytes.resize(p.record_at);
        return p;
    }
};

TEST_P(DamageTest, CheckExplainsAndExtractRefuses) {
    const DamageCase& c = GetParam();
    Packed p = Pack(c.record);
    EXPECT_EQ(p.entries[0].unpacked_size != 0 && p.entries[1].unpacked_size == 0, true)
        << "entry 0 compressed, entry 1 stored";
    c.damage(p);
    WriteFile(dir_ / "Damaged.exe", p.bytes);

    ToolRun check = Tool({"check", "Damaged.exe"});
    EXPECT_EQ(check.status, c.check_status) << check.err;
    EXPECT_NE(check.err.find(c.check_says), std::string::npos) << check.err;
    if (!*c.check_says) {
        EXPECT_EQ(check.err, "");
    }
    // scan --verify judges it as check does, and claims no more.
    ToolRun scan = Tool({"scan", "--verify", "Damaged.exe"});
    EXPECT_EQ(scan.status, c.check_status) << scan.out << scan.err;
    EXPECT_EQ(scan.out.find("ok, verified") != std::string::npos, c.check_status == 0) << scan.out;
    ToolRun extract = Tool({"extract", "-d", "out", "Damaged.exe"});
    EXPECT_EQ(extract.status, c.extract_status) << extract.err;
    EXPECT_EQ(FilesBelow(dir_ / "out"), c.extracted) << extract.err;
    if (c.extract_status != 0) {
        EXPECT_NE(extract.err.find("--force"), std::string::npos) << extract.err;
    }
    ToolRun forced = Tool({"extract", "--force", "-d", "forced", "Damaged.exe"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(FilesBelow(dir_ / "forced"), ALL);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::ValuesIn(DAMAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer pads only the stream's last byte; one byte more may be an
// encoder's flush, two are bytes the installer never reaches.
TEST_F(ToolTest, AStreamMayLeaveOneStoredByteUnread) {
    // The stream is made by the test's compressor, so its exact end is known and the spare bytes
    // can be put behind it.
    const std::string stream = testpe::Compress(Text(5000));
    for (size_t spare : {0, 1, 2}) {
        SCOPED_TRACE(spare);
        WriteFile(dir_ / "Spare.exe",
                  Installer("T", 1, {{stream + std::string(spare, '\x55'), 5000, ""}}));
        // None or one spare byte is accepted, two are an anomaly. The message has to say how many
        // are left over, and it must not appear for fewer.
        int status = spare > 1 ? 1 : 0;
        ToolRun check = Tool({"check", "Spare.exe"});
        EXPECT_EQ(check.status, status) << check.err;
        EXPECT_EQ(check.err.find("complete with 2 of its") != std::string::npos, spare == 2) << check.err;
        EXPECT_EQ(Tool({"extract", "-t", "Spare.exe"}).status, status);
    }
}

TEST(IntegrityTest, Crc32AndItsCombination) {
    const std::string digits = "123456789";
    EXPECT_EQ(reading::Crc32(0, digits.data(), digits.size()), 0xCBF43926u);
    EXPECT_EQ(reading::Crc32(0, "", 0), 0u);
    const std::string bytes = RandomBytes(3000, 21);
    for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(1500), size_t(3000)}) {
        SCOPED_TRACE(cut);
        uint32_t a = reading::Crc32(0, bytes.data(), cut);
        uint32_t b = reading::Crc32(0, bytes.data() + cut, bytes.size() - cut);
        uint32_t whole = reading::Crc32(0, bytes.data(), bytes.size());
        EXPECT_EQ(reading::Crc32(a, bytes.data() + cut, bytes.size() - cut), whole);
        EXPECT_EQ(reading::Crc32Combine(a, b, bytes.size() - cut), whole);
    }
    const std::string zeros(5 << 20, '\0');
    EXPECT_EQ(reading::Crc32Combine(reading::Crc32(0, "x", 1), reading::Crc32(0, zeros.data(), zeros.size()),
                                zeros.size()),
              reading::Crc32(reading::Crc32(0, "x", 1), zeros.data(), zeros.size()));
}

// ------------------------------------------------------ signed installers

// Installers signed by pack --sign through osslsigncode, with a
// self-signed certificate made for the run and removed after it (no key is
// kept anywhere): pack, verify, check and list them, and damage them.
constexpr char SIGNER[] = "CN=Vorelta Test Signer, O=Quilmont Test";

class SigningTest : public ToolTest {
public:
    // Runs once for the whole group of tests, since making a key takes time. The groups derived
    // from this class have it run again for themselves and use a key of their own.
    static void SetUpTestSuite() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-keys-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        // A failure cannot be reported as a test's here. made_ stays false, and SetUp lets each of
        // the tests fail with the reason.
        if (!mkdtemp(buf.data())) return;
        keys_ = buf.data();
        WriteFile(keys_ / "password", "a test password\n");
        std::string k = Quote(keys_.string());
        // The first command makes a key and a certificate signed by itself, the second puts both
        // into one protected file, as --sign takes it. They are joined so that the second runs
        // only after the first has succeeded, and both write to the same log.
        std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
            "'/CN=Vorelta Test Signer/O=Quilmont Test' -keyout " + k + "/key.pem -out " + k +
            "/cert.pem >" + k + "/openssl.log 2>&1 && openssl pkcs12 -export -inkey " + k +
            "/key.pem -in " + k + "/cert.pem -passout file:" + k + "/password -out " + k +
            "/signer.p12 >>" + k + "/openssl.log 2>&1";
        made_ = std::system(make.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        if (!keys_.empty()) fs::remove_all(keys_);
    }

protected:
    void SetUp() override {
        ToolTest::SetUp();
        // Stops the test before it starts, since without the key each later message would only be
        // a consequence. The log tells what openssl had to say.
        ASSERT_TRUE(made_) << "openssl could not make a test certificate: "
                           << ReadFile(keys_ / "openssl.log");
        WriteFile(dir_ / "s.scr", Text(30000));
        // The odd size is on purpose: the installer must not end on a multiple of 8, or signing
        // would add no padding and that part would go untested.
        WriteFile(dir_ / "d.dat", RandomBytes(1001, 3));
    }
    std::vector<std::string> Signing() const {
        return {"--sign", (keys_ / "signer.p12").string(), "--password-file",
                (keys_ / "password").string()};
    }
    // pack of the two inputs, signed when `sign`.
    ToolRun Pack(const std::string& out, bool sign) {
        // No stub is given, so the installer is built on the one the tool brings along, as a user
        // would have it.
        std::vector<std::string> args = {"pack", "-o", out, "--title", "Signed Saver"};
        if (sign) for (const std::string& a : Signing()) args.push_back(a);
        args.insert(args.end(), {"s.scr", "d.dat"});
        return Tool(args);
    }
    // osslsigncode's verdict, trusting the test certificate as a root.
    ToolRun Verify(const std::string& file) {
        // The test's own certificate is given as the root, because no public one stands behind it.
        // Both outputs go to a file, which becomes `out` of the result.
        std::string cmd = "osslsigncode verify -CAfile " + Quote((keys_ / "cert.pem").string()) +
                          " -in " + Quote(P(file)) + " >" + Quote(P("verify.txt")) + " 2>&1";
        int raw = std::system(cmd.c_str());
        ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(P("verify.txt")), ""};
        fs::remove(P("verify.txt"));
        return r;
    }
    static uint32_t U32(const std::string& bytes, size_t at) {
        // Reads four bytes, low byte first, without looking at the length: the caller must know
        // that they are there.
        return package::GetU32(reinterpret_cast<const unsigned char*>(&bytes[at]));
    }
    static void PutU32(std::string& bytes, size_t at, uint32_t v) {
        package::PutU32(reinterpret_cast<unsigned char*>(&bytes[at]), v);
    }
    // The optional header's offset, where the checksum and the certificate
    // table's entry are.
    static size_t Optional(const std::string& bytes) { return U32(bytes, 60) + 24; }

    // Shared by all the tests of a group and by the static functions that make and remove the
    // directory, which run without an object of the class.
    static fs::path keys_;
    static bool made_;
};

fs::path SigningTest::keys_;
bool SigningTest::made_ = false;

TEST_F(SigningTest, ASignedInstallerIsTheUnsignedOneWithATableAfterIt) {
    ToolRun signing = Pack("Signed.exe", true);
    ASSERT_EQ(signing.status, 0) << signing.err;
    EXPECT_NE(signing.err.find("wrote Signed.exe: 2 entries"), std::string::npos) << signing.err;
    EXPECT_NE(signing.err.find(", signed with "), std::string::npos) << signing.err;
    // The same inputs and title once more without a signature. The comparisons below measure what
    // signing has changed against this file.
    ASSERT_EQ(Pack("Plain.exe", false).status, 0);

    // A self-signed certificate given as the root: the chain, the digest
    // and the signature all verify.
    ToolRun verify = Verify("Signed.exe");
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("Signature verification: ok"), std::string::npos) << verify.out;

    // Signing changed the checksum and the table's entry, padded the file
    // to 8 bytes with zeros and added the table; nothing else.
    std::string plain = ReadFile(dir_ / "Plain.exe"), signed_bytes = ReadFile(dir_ / "Signed.exe");
    // For a 32-bit program the optional header has its checksum at offset 64 and the place and
    // size of the certificate table at 128 and 132.
    size_t optional = Optional(signed_bytes);
    uint32_t table = U32(signed_bytes, optional + 128), table_size = U32(signed_bytes, optional + 132);
    ASSERT_NE(plain.size() % 8, 0u) << "inputs that leave the table some padding";
    // The length is rounded up to a multiple of 8: 1001 would become 1008. The table begins there,
    // and together with its size it reaches exactly to the end of the file.
    EXPECT_EQ(table, (plain.size() + 7) / 8 * 8);
    EXPECT_EQ(uint64_t(table) + table_size, signed_bytes.size());
    // The signed file is cut to the length of the plain one and the three changed fields are put
    // back. Whatever else signing had touched would remain as a difference.
    std::string unsigned_again = signed_bytes.substr(0, plain.size());
    PutU32(unsigned_again, optional + 64, U32(plain, optional + 64));
    PutU32(unsigned_again, optional + 128, 0);
    PutU32(unsigned_again, optional + 132, 0);
    EXPECT_EQ(FirstDifference(plain, unsigned_again), "") << "the bytes before the table";
    EXPECT_EQ(signed_bytes.substr(plain.size(), table - plain.size()),
              std::string(table - plain.size(), '\0'));

    ToolRun check = Tool({"check", "Signed.exe"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_NE(check.out.find("Signed.exe: ok: 2 entries"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(std::string("signed by \"") + SIGNER + "\", in the certificate table at " +
                             std::to_string(table)),
              std::string::npos)
        << check.out;
    // The tool only compares the digest and says so. Whether the certificate deserves belief is
    // left to others, and the JSON document has "verified" as false for the same reason.
    EXPECT_NE(check.out.find("its digest matches the file"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("vorelta does not verify it"), std::string::npos) << check.out;
    ToolRun list = Tool({"list", "Signed.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(std::string("signature: Authenticode, sha256, signed by \"") + SIGNER),
              std::string::npos)
        << list.out;

    ToolRun check_json = Tool({"check", "--json", "Signed.exe"});
    EXPECT_EQ(check_json.status, 0);
    for (const std::string& part :
         {std::string("\"verdict\": \"ok\""), std::string("\"signature\": {\"state\": \"present\""),
          "\"subject\": \"" + std::string(SIGNER) + "\"", std::string("\"digest_matches\": true"),
          std::string("\"verified\": false"), std::string("\"anomalies\": []")})
        EXPECT_NE(check_json.out.find(part), std::string::npos) << part << "\n" << check_json.out;
    // list reads no more than the table: the digest is not compared there.
    EXPECT_NE(Tool({"list", "--json", "Signed.exe"}).out.find("\"digest_matches\": null"),
              std::string::npos);
    EXPECT_NE(Tool({"check", "--json", "Plain.exe"}).out.find("\"signature\": null"),
              std::string::npos);

    // Extracted, both give the same files (each named after its installer).
    ASSERT_EQ(Tool({"extract", "-d", "signed", "--name", "Same", "Signed.exe"}).status, 0);
    ASSERT_EQ(Tool({"extract", "-d", "plain", "--name", "Same", "Plain.exe"}).status, 0);
    std::set<std::string> files = FilesBelow(dir_ / "signed");
    EXPECT_EQ(files, FilesBelow(dir_ / "plain"));
    for (const std::string& f : files)
        EXPECT_EQ(ReadFile(dir_ / "signed" / f), ReadFile(dir_ / "plain" / f)) << f;
}

// The smallest picture make takes as it is: a BMP of 1 x 1 pixel, 24 bits.
std::string OnePixelBmp() {
    // 58 bytes: a file header of 14, an information header of 40 and one row of 4. The string
    // begins as zeros, so only the fields that are not zero have to be set.
    std::string bmp(58, '\0');
    auto put = [&bmp](size_t at, uint32_t v) {
        package::PutU32(reinterpret_cast<unsigned char*>(&bmp[at]), v);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 58);        // file size
    put(10, 54);       // pixels' offset
    put(14, 40);       // BITMAPINFOHEADER
    put(18, 1);        // width
    put(22, 1);        // height
    // Two fields of 16 bits are written as one number of 32: the low half is 1 plane, the high
    // half 24 bits for each pixel.
    put(26, 1 | (24 << 16)); // planes, bits
    put(34, 4);        // the one row, padded
    bmp[54] = char(0xC0);
    return bmp;
}

TEST_F(SigningTest, MakeSignsToo) {
    // make builds an installer from pictures and takes the same signing options as pack. The
    // result must satisfy both check and osslsigncode.
    WriteFile(dir_ / "one.bmp", OnePixelBmp());
    std::vector<std::string> args = {"make", "-o", "Photos.exe", "--title", "Photos"};
    for (const std::string& a : Signing()) args.push_back(a);
    args.push_back("one.bmp");
    ToolRun make = Tool(args);
    ASSERT_EQ(make.status, 0) << make.err;
    ToolRun check = Tool({"check", "Photos.exe"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find(SIGNER), std::string::npos) << check.out;
    EXPECT_EQ(Verify("Photos.exe").status, 0);
}

// What a signed installer's table can suffer after signing, and what check
// calls it. `table` is where the certificate table starts.
struct SignatureDamage {
    // Each case changes a file that was signed correctly, in one place. It is given the offsets of
    // the optional header and of the table, and the length of the unsigned file, which is where
    // the padding starts.
    const char* name;
    std::function<void(std::string& bytes, size_t optional, size_t table, size_t plain_size)> damage;
    const char* problem; // in check --json
    const char* says;    // in check's messages
};

// An entry of the table starts with its length in 4 bytes, then the revision and, at offset 6, the
// type; the signature itself follows at 8. The cases change the length, the type and the first
// byte of the content in turn.
const SignatureDamage SIGNATURE_DAMAGES[] = {
    {"TableCutShort", [](std::string& b, size_t, size_t, size_t) { b.resize(b.size() - 8); },
     "certificate_table_misplaced", "runs 8 bytes past the end of the file"},
    {"BytesAfterTheTable", [](std::string& b, size_t, size_t, size_t) { b += "MORE"; },
     "certificate_table_misplaced", "does not end the file: 4 bytes follow it"},
    {"EntryIntoThePackage",
     [](std::string& b, size_t optional, size_t, size_t) {
         package::PutU32(reinterpret_cast<unsigned char*>(&b[optional + 128]),
                         package::GetU32(reinterpret_cast<const unsigned char*>(&b[optional + 128])) - 64);
     },
     "certificate_table_misplaced", "lies inside the package"},
    {"LengthPastTheTable",
     [](std::string& b, size_t, size_t table, size_t) {
         package::PutU32(reinterpret_cast<unsigned char*>(&b[table]), uint32_t(b.size() - table + 8));
     },
     "certificate_table_damaged", "the first WIN_CERTIFICATE at"},
    {"LengthBelowItsHeader",
     [](std::string& b, size_t, size_t table, size_t) {
         package::PutU32(reinterpret_cast<unsigned char*>(&b[table]), 4);
     },
     "certificate_table_damaged", "says it is 4 bytes long"},
    {"NoSignedData", [](std::string& b, size_t, size_t table, size_t) { b[table + 6] = 1; },
     "certificate_table_damaged", "has type 1, not PKCS#7 SignedData"},
    {"SignedDataBroken", [](std::string& b, size_t, size_t table, size_t) { b[table + 8] = 0x31; },
     "certificate_table_damaged", "its PKCS#7 SignedData cannot be read: the ContentInfo"},
    // The DOS stub's text: the installer and the package are as they were.
    {"ChangedAfterSigning", [](std::string& b, size_t, size_t, size_t) { b[0x50] ^= 0x20; },
     "signature_digest_mismatch", "it was changed after it was signed"},
    {"PaddingNotZero", [](std::string& b, size_t, size_t, size_t plain) { b[plain] = 'X'; },
     "trailing_bytes", "after the integrity record, up to the certificate table"},
};

class SignatureDamageTest : public SigningTest,
                            public ::testing::WithParamInterface<SignatureDamage> {};

TEST_P(SignatureDamageTest, CheckNamesIt) {
    const SignatureDamage& c = GetParam();
    ASSERT_EQ(Pack("Signed.exe", true).status, 0);
    // The plain installer is made only for its length. It tells the case where the package ends
    // and the zeros before the table begin.
    ASSERT_EQ(Pack("Plain.exe", false).status, 0);
    std::string bytes = ReadFile(dir_ / "Signed.exe");
    size_t optional = Optional(bytes);
    c.damage(bytes, optional, U32(bytes, optional + 128), ReadFile(dir_ / "Plain.exe").size());
    WriteFile(dir_ / "Signed.exe", bytes);
    ToolRun check = Tool({"check", "Signed.exe"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(c.says), std::string::npos) << check.err;
    // The JSON document names the kind of problem with a fixed word, while the messages describe
    // it in a sentence. Both have to fit the case.
    ToolRun json = Tool({"check", "--json", "Signed.exe"});
    EXPECT_NE(json.out.find(std::string("\"problem\": \"") + c.problem + "\""), std::string::npos)
        << json.out;
    // What the installer writes is not touched, whatever became of the table.
    EXPECT_EQ(Tool({"list", "--json", "Signed.exe"}).out.find("\"problem\": \"integrity"),
              std::string::npos);
    // The signature is about where the file comes from and not about what is in the package.
    // Damage to it is reported by check but does not stop the extraction.
    EXPECT_EQ(Tool({"extract", "-d", "out", "Signed.exe"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignatureDamageTest, ::testing::ValuesIn(SIGNATURE_DAMAGES),
                         [](const auto& info) { return std::string(info.param.name); });

// pack --sign that cannot sign writes nothing, and leaves nothing in the
// temporary directory either.
struct SignRefusal {
    const char* name;
    // Builds the options when the test runs, because the directory of the keys is not known
    // before. One case also writes its wrong password there.
    std::function<std::vector<std::string>(const fs::path& keys)> signing;
    const char* path; // the PATH the tool runs with; nullptr: the test's own
    const char* says;
};

const SignRefusal SIGN_REFUSALS[] = {
    {"WrongPassword",
     [](const fs::path& keys) {
         WriteFile(keys / "wrong", "not the password\n");
         return std::vector<std::string>{"--sign", (keys / "signer.p12").string(),
                                         "--password-file", (keys / "wrong").string()};
     },
     nullptr, "osslsigncode could not sign it (exit status "},
    {"NoSuchKey",
     [](const fs::path& keys) {
         return std::vector<std::string>{"--sign", (keys / "missing.p12").string()};
     },
     nullptr, "missing.p12: cannot open: No such file or directory"},
    {"NoSuchPasswordFile",
     [](const fs::path& keys) {
         return std::vector<std::string>{"--sign", (keys / "signer.p12").string(),
                                         "--password-file", (keys / "nothing").string()};
     },
     nullptr, "nothing: cannot open"},
    {"NoPasswordFile",
     [](const fs::path& keys) {
         return std::vector<std::string>{"--sign", (keys / "signer.p12").string()};
     },
     nullptr, "(no --password-file was given)"},
    {"KeyIsADevice",
     [](const fs::path&) {
         return std::vector<std::string>{"--sign", "/dev/zero"};
     },
     nullptr, "/dev/zero: is a character device, not a regular file"},
    {"NoOsslsigncode",
     [](const fs::path& keys) {
         return std::vector<std::string>{"--sign", (keys / "signer.p12").string(),
                                         "--password-file", (keys / "password").string()};
     },
     "/nonexistent", "osslsigncode is not installed (not found on the PATH)"},
};

class SignRefusalTest : public SigningTest, public ::testing::WithParamInterface<SignRefusal> {};

TEST_P(SignRefusalTest, NothingIsWritten) {
    const SignRefusal& c = GetParam();
    std::vector<std::string> args = {"pack", "-o", "Out.exe", "--title", "T"};
    for (const std::string& a : c.signing(keys_)) args.push_back(a);
    args.insert(args.end(), {"s.scr", "d.dat"});
    // An empty directory for the tool's temporary files, so that anything it leaves behind can be
    // seen without other programs' files in between.
    fs::create_directory(dir_ / "tmp");
    // Both values are copied into strings first, since a later setenv may make the pointers that
    // getenv returned invalid. They are put back right after the run, before anything is checked.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* tmpdir = std::getenv("TMPDIR");
    std::string saved_tmpdir = tmpdir ? tmpdir : "";
    setenv("TMPDIR", P("tmp").c_str(), 1);
    if (c.path) setenv("PATH", c.path, 1);
    ToolRun r = Tool(args);
    setenv("PATH", path.c_str(), 1);
    if (tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "Out.exe"));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "scratch files left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, SignRefusalTest, ::testing::ValuesIn(SIGN_REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

// The key and the password given as pipes: a FIFO with one writer, and
// what a shell's <(...) gives. Each is read once, and the installer is
// signed with them.
TEST_F(SigningTest, SecretsThroughPipesAreReadOnce) {
    std::string key = ReadFile(keys_ / "signer.p12"), password = ReadFile(keys_ / "password");
    ASSERT_EQ(mkfifo(P("password.fifo").c_str(), 0600), 0);
    // One writer, which writes once and is gone.
    pid_t writer = fork();
    if (writer == 0) {
        alarm(60);
        int fd = open(P("password.fifo").c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, password.data(), password.size()) == ssize_t(password.size())
                  ? 0 : 1);
    }
    ToolRun fifo = ToolWithin({"pack", "-o", "Fifo.exe", "--title", "T", "--sign",
                               (keys_ / "signer.p12").string(), "--password-file",
                               P("password.fifo"), "s.scr", "d.dat"},
                              60);
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(ShellStatus(writer), 0);
    EXPECT_EQ(Verify("Fifo.exe").status, 0);

    int key_pipe[2], password_pipe[2];
    ASSERT_EQ(pipe(key_pipe), 0);
    ASSERT_EQ(pipe(password_pipe), 0);
    // Both fit in a pipe's buffer: written whole before the run.
    ASSERT_EQ(write(key_pipe[1], key.data(), key.size()), ssize_t(key.size()));
    ASSERT_EQ(write(password_pipe[1], password.data(), password.size()), ssize_t(password.size()));
    close(key_pipe[1]);
    close(password_pipe[1]);
    pid_t pid = StartTool({"pack", "-o", "Piped.exe", "--title", "T", "--sign",
                           "/proc/self/fd/" + std::to_string(key_pipe[0]), "--password-file",
                           "/proc/self/fd/" + std::to_string(password_pipe[0]), "s.scr", "d.dat"},
                          P("piped.out"), P("piped.err"));
    close(key_pipe[0]);
    close(password_pipe[0]);
    EXPECT_EQ(ShellStatus(pid), 0) << ReadFile(P("piped.err"));
    EXPECT_EQ(Verify("Piped.exe").status, 0);
}

// A listener on 127.0.0.1 that takes connections and never answers: a
// time-stamp server gone silent. It goes with the object.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return port_ != 0; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Signing runs whose time-stamp server never answers, with their scratch
// folders in a temporary directory of the test's own.
class SilentTimestampTest : public SigningTest {
protected:
    void SetUp() override {
        SigningTest::SetUp();
        ASSERT_TRUE(server_.listening());
        fs::create_directory(dir_ / "tmp");
        const char* tmpdir = std::getenv("TMPDIR");
        saved_tmpdir_ = tmpdir ? tmpdir : "";
        had_tmpdir_ = tmpdir != nullptr;
        setenv("TMPDIR", P("tmp").c_str(), 1);
        // The loopback server, whatever proxy the environment names.
        setenv("no_proxy", "127.0.0.1", 1);
    }
    void TearDown() override {
        if (had_tmpdir_) setenv("TMPDIR", saved_tmpdir_.c_str(), 1); else unsetenv("TMPDIR");
        unsetenv("no_proxy");
        SigningTest::TearDown();
    }
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args = {"pack", "-o", "Out.exe", "--title", "T"};
        for (const std::string& a : Signing()) args.push_back(a);
        args.insert(args.end(), {"--timestamp", server_.Url()});
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"s.scr", "d.dat"});
        return args;
    }
    // The processes whose command line names the test's temporary
    // directory: the signing program at work in a scratch folder there.
    std::vector<pid_t> SignersRunning() const {
        std::vector<pid_t> found;
        std::string tmp = P("tmp");
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string name = e.path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            std::string line = ReadFile(e.path() / "cmdline");
            std::replace(line.begin(), line.end(), '\0', ' ');
            if (line.find("osslsigncode") != std::string::npos && line.find(tmp) != std::string::npos)
                found.push_back(pid_t(std::stoi(name)));
        }
        return found;
    }
    // What is left in the temporary directory.
    std::set<std::string> Left() const { return FilesBelow(dir_ / "tmp"); }

    SilentServer server_;
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
};

// A signal that ends the run while osslsigncode waits for the server ends
// osslsigncode too, and removes the scratch folder with the whole
// unsigned installer in it.
TEST_F(SilentTimestampTest, ASignalLeavesNoScratchFolderAndNoSigner) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        pid_t pid = StartTool(Args({}), P("signal.out"), P("signal.err"));
        ASSERT_TRUE(WaitUntil([&] { return !SignersRunning().empty(); }))
            << ReadFile(P("signal.err"));
        EXPECT_FALSE(Left().empty()) << "the scratch folder holds the installer meanwhile";
        kill(pid, signal_number);
        EXPECT_EQ(ShellStatus(pid), 128 + signal_number) << ReadFile(P("signal.err"));
        EXPECT_EQ(SignersRunning(), std::vector<pid_t>());
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "scratch left behind";
        EXPECT_FALSE(fs::exists(dir_ / "Out.exe"));
        for (pid_t left : SignersRunning()) kill(left, SIGKILL);
    }
}

// --timestamp-timeout: the run gives up on the server, says so, and
// leaves nothing.
TEST_F(SilentTimestampTest, TheTimeLimitEndsTheWait) {
    auto started = std::chrono::steady_clock::now();
    ToolRun r = ToolWithin(Args({"--timestamp-timeout", "1"}), 60);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Out.exe: osslsigncode did not finish within 1 second: the time-stamp "
                         "server " + server_.Url() + " did not answer in time"),
              std::string::npos)
        << r.err;
    EXPECT_LT(seconds, 30) << "the limit is far below the test's own";
    EXPECT_EQ(SignersRunning(), std::vector<pid_t>());
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "scratch left behind";
    EXPECT_FALSE(fs::exists(dir_ / "Out.exe"));
}

// ------------------------------------------------------------- usage

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    // A request for help or for the version is answered on standard output with status 0. A
    // mistake is explained on standard error with status 2.
    const char* out; // in stdout for 0, in stderr otherwise
};

const UsageCase USAGE_CASES[] = {
    {"Nothing", {}, 2, "no command"},
    {"UnknownCommand", {"unpack", "x"}, 2, "unknown command"},
    {"UnknownOption", {"list", "--fast", "x"}, 2, "unknown option '--fast'"},
    {"UnknownGlobalOption", {"--colour", "list"}, 2, "unknown option"},
    {"MistypedCommand", {"lst", "x.exe"}, 2, "unknown command 'lst'; did you mean 'list'?"},
    {"MistypedOption", {"list", "--jsn", "x.exe"}, 2, "unknown option '--jsn'; did you mean '--json'?"},
    {"OptionSpeltTheOtherWay", {"make", "--center"}, 2, "did you mean '--centre'?"},
    {"NothingNear", {"list", "--frobnicate", "x.exe"}, 2, "unknown option '--frobnicate'\n"},
    // help's own unknown command is the tool's, with the tool's help named.
    {"HelpOfNoCommand", {"help", "frob"}, 2, "unknown command 'frob'\n(see 'vorelta --help')"},
    {"MissingValue", {"extract", "x.exe", "-d"}, 2, "-d needs a value"},
    {"BadEntry", {"extract", "--entry", "two", "x.exe"}, 2, "--entry takes"},
    {"BadCodePage", {"list", "--codepage", "ebcdic", "x.exe"}, 2, "unknown code page"},
    {"StdoutAndTest", {"extract", "--stdout", "-t", "x.exe"}, 2, "exclude each other"},
    {"TwoInstallersToWrite", {"extract", "a.exe", "b.exe"}, 2,
     "give one installer to extract, or --each DIR for several"},
    {"StandardInputTwice", {"check", "-", "a.exe", "-"}, 2, "give '-' once"},
    {"NoInstaller", {"list"}, 2, "installer is missing"},
    {"ValueOnFlag", {"list", "--json=yes", "x.exe"}, 2, "takes no value"},
    {"NoOutput", {"pack", "--title", "T", "s.scr"}, 2, "-o OUT.exe is required"},
    {"InlineValue", {"list", "--codepage=437"}, 2, "the installer is missing"},
    {"BadInlineValue", {"extract", "--entry=two", "x.exe"}, 2, "--entry takes"},
    {"VerbosityAfterCommand", {"check", "-q"}, 2, "the installer is missing"},
    {"VersionAfterCommand", {"pack", "--version"}, 0, "vorelta "},
    {"Help", {"--help"}, 0, "usage: vorelta"},
    {"PackHelp", {"pack", "--help"}, 0, "usage: vorelta pack"},
    {"ListHelp", {"list", "-h"}, 0, "usage: vorelta list"},
    {"ExtractHelp", {"extract", "--help"}, 0, "usage: vorelta extract"},
    {"CheckHelp", {"check", "--help"}, 0, "usage: vorelta check"},
    {"HelpListsTheOptions", {"check", "--help"}, 0, "  --codepage CP  "},
    {"Version", {"--version"}, 0, "vorelta "},
    {"PasswordFileWithoutSign", {"pack", "-o", "a.exe", "--title", "T", "--password-file", "p", "s.scr"},
     2, "--password-file is for --sign"},
    {"SignAPreview", {"make", "--preview", "d", "--sign", "k.p12", "p.png"}, 2,
     "--preview writes no installer to sign"},
    {"TimestampWithoutSign", {"make", "-o", "a.exe", "--title", "T", "--timestamp", "http://x", "p.png"},
     2, "--timestamp is for --sign"},
    {"TimestampTimeoutWithoutTimestamp",
     {"pack", "-o", "a.exe", "--title", "T", "--sign", "k.p12", "--timestamp-timeout", "5", "s.scr"},
     2, "--timestamp-timeout is for --timestamp"},
    {"TimestampTimeoutZero",
     {"pack", "-o", "a.exe", "--title", "T", "--timestamp-timeout", "0", "s.scr"}, 2,
     "--timestamp-timeout takes a number of seconds from 1 to 3600, not '0'"},
};

class UsageTest : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitStatusAndMessage) {
    const UsageCase& c = GetParam();
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The stream to look in follows from the expected status, so a help text on the wrong output
    // fails the test even when its words are right.
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.out), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, ::testing::ValuesIn(USAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------- the pure helpers

struct TextCase {
    std::string bytes;
    sys::CodePage page;
    // The same text for two readers: programs get the control characters as they are, in UTF-8,
    // while people get them as visible escapes.
    const char* utf8;
    const char* terminal;
};

TEST(TextTest, PackageTextForPeopleAndPrograms) {
    const TextCase cases[] = {
        {"Plain", sys::CodePage::Windows1252, "Plain", "Plain"},
        {"\x80\x81\x9F\xA0\xFF", sys::CodePage::Windows1252, "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF",
         "\xE2\x82\xAC\\x81\xC5\xB8\xC2\xA0\xC3\xBF"},
        {"\x1B[2J\x07\x7F", sys::CodePage::Windows1252, "\x1B[2J\x07\x7F", "\\x1b[2J\\x07\\x7f"},
        {"\x9B" "31m", sys::CodePage::Latin1, "\xC2\x9B" "31m", "\\x9b31m"},
        {"\xB0\xDB", sys::CodePage::Ibm437, "\xE2\x96\x91\xE2\x96\x88", "\xE2\x96\x91\xE2\x96\x88"},
        {"\xD5", sys::CodePage::Ibm850, "\xC4\xB1", "\xC4\xB1"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(sys::PackageTextToUtf8(c.bytes, c.page), c.utf8);
        EXPECT_EQ(sys::PackageTextForTerminal(c.bytes, c.page), c.terminal);
    }
    std::string back;
    EXPECT_TRUE(sys::Utf8ToPackageText("Caf\xC3\xA9 \xE2\x82\xAC", sys::CodePage::Windows1252, &back));
    EXPECT_EQ(back, "Caf\xE9 \x80");
    EXPECT_FALSE(sys::Utf8ToPackageText("\xE2\x98\x83", sys::CodePage::Windows1252, &back));
    EXPECT_TRUE(sys::Utf8ToPackageText("\xE9t\xE9", sys::CodePage::Windows1252, &back));
    EXPECT_EQ(back, "\xE9t\xE9") << "text that is not UTF-8 is taken byte for byte";
    EXPECT_EQ(sys::RepairUtf8("a\xC3(\xED\xA0\x80"), "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextTest, HostTextForPeople) {
    const std::pair<std::string, const char*> cases[] = {
        {"C:\\Saver 1.exe", "C:\\Saver 1.exe"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"\x1b[31m\t\n\x7f", "\\x1b[31m\\x09\\x0a\\x7f"},
        {"a\xC2\x9B" "b\xC2\x80\xC2\x9F\xC2\xA0", "a\\xc2\\x9bb\\xc2\\x80\\xc2\\x9f\xC2\xA0"},
        {"a\x9B" "b\x80\x9F", "a\\x9bb\\x80\\x9f"},
        {"caf\xE9\xA0 \xC2", "caf\xE9\xA0 \xC2"},
        {"\xE2\x82\x9B", "\xE2\x82\x9B"},
        {"\xE2\x82x", "\xE2\\x82x"},
    };
    for (const auto& c : cases) {
        std::string shown = sys::EscapeControls(c.first);
        EXPECT_EQ(shown, c.second);
        EXPECT_EQ(sys::EscapeControls(shown), shown) << "escaped twice";
    }
    EXPECT_EQ(sys::JsonString("a\xC2\x85" "b\xC2\xA0\x7f"), "\"a\\u0085b\xC2\xA0\\u007f\"");
}

// What extract writes for a name part that is not safe, as docs/FORMAT.md
// says it: each forbidden byte `_`, and with a `..` each dot but a leading one.
TEST(TargetsTest, UnsafeNamePartsMadeSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"..", "._"}, {".", "_"}, {"a..b", "a__b"}, {".x..y", ".x__y"}, {"a/b", "a_b"},
        {"a\\b", "a_b"}, {"", "_"}, {".TMP", ".TMP"},
        // Names Windows would make otherwise, or not at all.
        {"trail.", "trail_"}, {"sp ", "sp_"}, {"a. .", "a___"}, {"CON", "CON_"},
        {"aux.txt", "aux_.txt"}, {"Com1", "Com1_"}, {"CONSOLE", "CONSOLE"}, {"COM10", "COM10"}};
    for (const auto& c : cases) {
        EXPECT_EQ(reading::MakeSafeNamePart(c.first), c.second) << c.first;
        EXPECT_TRUE(reading::IsSafeNamePart(reading::MakeSafeNamePart(c.first))) << c.first;
    }
}

// extract --each numbers a base name that Windows would take for an
// earlier one, whatever the case of its letters.
TEST(TargetsTest, NamesFoldedAsWindowsComparesThem) {
    const std::pair<const char*, const char*> same[] = {
        {"lumina", "LUMINA"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été, ÉTÉ
        {"\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCE\xA9\xCE\x9C\xCE\xAD\xCE\x93\xCE\x91"},
        {"\xD0\xB7\xD0\xB2\xD1\x91", "\xD0\x97\xD0\x92\xD0\x81"},       // звё, ЗВЁ
        {"\xC5\x82\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\x93" "D\xC5\xB9"},     // łódź, ŁÓDŹ
        {"\xC3\xBF", "\xC5\xB8"}};                                    // ÿ, Ÿ
    for (const auto& c : same) EXPECT_EQ(reading::FoldedName(c.first), reading::FoldedName(c.second)) << c.first;
    EXPECT_NE(reading::FoldedName("a"), reading::FoldedName("b"));
    EXPECT_EQ(reading::FoldedName("x\xFF" "y"), "X\xFF" "Y") << "bytes that are no UTF-8 stay";
}

TEST(TextTest, NearestName) {
    const std::vector<std::string> commands = {"pack", "make", "list", "extract", "check", "scan"};
    const std::vector<std::string> options = {"--fit", "--fill", "--centre", "--fade", "--json"};
    struct Case {
        const char* typed;
        const std::vector<std::string>& names;
        const char* nearest;
    };
    const Case cases[] = {
        {"lst", commands, "list"},        // a letter left out
        {"LIST", commands, "list"},       // case aside
        {"pakc", commands, "pack"},       // two swapped
        {"extarct", commands, "extract"}, // two swapped in a long word
        {"exrtacts", commands, "extract"}, // two edits in a long one
        {"lust", commands, "list"},
        {"mack", commands, "pack"},       // one from pack, two from make
        {"xyz", commands, ""},
        {"chk", commands, ""},            // two edits in a short word
        {"--center", options, "--centre"},
        {"--jsn", options, "--json"},
        {"--fil", options, ""},           // as near to --fit as to --fill
        {"--", options, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sys::NearestName(c.typed, c.names), c.nearest) << c.typed;
}

TEST(TextTest, Thousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {490667, "490,667"},
        {4294967295u, "4,294,967,295"}};
    for (const auto& c : cases) EXPECT_EQ(sys::WithThousands(c.first), c.second);
}

TEST(ScanTest, GlobsMatchNamesAsWindowsComparesThem) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.exe", "SETUP.EXE", true},        // ASCII letters in either case
        {"*.EXE", "setup.exe", true},
        {"*.exe", "setup.exe.txt", false},
        {"*.exe", ".exe", true},
        {"*", "", true},
        {"?", "", false},
        {"s?tup.exe", "setup.exe", true},
        {"?.exe", "\xC3\xA9.exe", true},     // '?' takes a whole UTF-8 character
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
        {"\xC3\x89*", "\xC3\xA9", false},     // only ASCII letters fold
        {"*a*b*c", "xaxbxbxc", true},        // stars that must take more on a mismatch
        {"*a*b*c", "xaxbxbx", false},
        {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"[st]etup.exe", "Tetup.exe", true},
        {"[!st]etup.exe", "setup.exe", false},
        {"[^st]etup.exe", "xetup.exe", true},
        {"file[0-9][0-9].*", "FILE07.BMP", true},
        {"file[0-9]", "filex", false},
        {"[]]", "]", true},                  // a ']' first in a set is a member
        {"[a-]", "-", true},
        {"[abc", "[abc", true},              // no closing ']': a plain '['
        {"\\*", "*", true},                   // '\' makes the next plain
        {"\\*", "x", false},
        {"a\\", "a\\", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reading::GlobMatches(c.pattern, c.name), c.matches)
            << "'" << c.pattern << "' against '" << c.name << "'";
}

// A chain splits back at each "//" only when no shown member name holds
// one: every '/' that could make one is shown as \x2f.
TEST(ChainTest, NoShownMemberNameHoldsTheSeparator) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"SAVERS/Lumina.exe", "SAVERS/Lumina.exe"},
        {"/etc/x.exe", "\\x2fetc/x.exe"},
        {"a//b", "a\\x2f\\x2fb"},
        {"dir/", "dir\\x2f"},
        {"/", "\\x2f"},
        {"a\\b", "a\\\\b"},         // a backslash after a backslash, as in every line
        {"\x1b[2J.exe", "\\x1b[2J.exe"}, // a control as its byte
        {"\xc3\x9c" "ber.exe", "\xc3\x9c" "ber.exe"},
    };
    for (const Case& c : cases) {
        std::string shown = reading::ShownMemberName(c.name);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(shown.find(reading::CHAIN_SEPARATOR), std::string::npos) << c.name;
    }
}

TEST(ChainTest, ANameWithNoFileBeforeASeparatorIsNoChain) {
    std::FILE* out = nullptr;
    std::string error;
    EXPECT_FALSE(reading::OpenChainMember("no/such//member", 1 << 20, &out, &error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(reading::OpenChainMember("plain-name", 1 << 20, &out, &error));
    EXPECT_EQ(error, "");
}

// The lines scan writes, read back for catalog import.
TEST(JsonReaderTest, ReadsScansLinesAndRefusesTheRest) {
    reading::JsonValue v;
    std::string error;
    ASSERT_TRUE(reading::ParseJson(
        R"({"file": "a\\b \u00dc\ud83d\ude00", "size": 18446744073709551615, "n": -3,)"
        R"( "chain": ["x", [true, false, null]], "e": {}})",
        &v, &error))
        << error;
    EXPECT_EQ(v.Get("file")->text, "a\\b \xc3\x9c\xf0\x9f\x98\x80");
    EXPECT_EQ(v.Get("size")->text, "18446744073709551615");
    EXPECT_EQ(v.Get("n")->Integer(), -3);
    EXPECT_EQ(v.Get("chain")->items.size(), 2u);
    EXPECT_TRUE(v.Get("chain")->items[1].items[0].boolean);
    EXPECT_EQ(v.Get("missing"), nullptr);
    const char* bad[] = {"", "{", "{\"a\": }", "[1, 2", "\"open", "{\"a\": 1} x", "\"\\q\"",
                         "\"\\ud800\\u0041\""};
    for (const char* text : bad) EXPECT_FALSE(reading::ParseJson(text, &v, &error)) << text;
    std::string deep(100, '[');
    EXPECT_FALSE(reading::ParseJson(deep + std::string(100, ']'), &v, &error));
}

TEST(TargetsTest, NamesTheInstallerGives) {
    package::PackageEntry e = {};
    std::memcpy(e.extension, ".TMP", 4);
    auto target = [&e](uint32_t index, uint16_t first, const char* windows, const char* base) {
        return reading::TargetOf(index, e, first, windows, base, sys::CodePage::Windows1252);
    };
    EXPECT_EQ(target(0, 19, "C:\\Windows", "Sample").windows_path, "C:\\WINDOWS\\SAMPLE.SCR");
    EXPECT_EQ(target(1, 19, "C:\\Windows", "Sample").windows_path,
              "C:\\Windows\\QUILMONT\\VORELTA\\Sample\\Sample.DAT");
    EXPECT_EQ(target(2, 19, "C:\\Windows", "Sample").windows_path,
              "C:\\Windows\\QUILMONT\\VORELTA\\Sample\\FILE0019.TMP");
    EXPECT_EQ(target(2, 65535, "C:\\", "a.b").windows_path,
              "C:\\QUILMONT\\VORELTA\\a.b\\FILE65535.TMP");
    EXPECT_EQ(target(3, 9998, "C:\\W", "x").local_parts.back(), "FILE9999.TMP");
    EXPECT_EQ(reading::InstallerBaseName("/tmp/dl/Fish.Tank.exe"), "Fish.Tank");
    EXPECT_EQ(reading::InstallerBaseName("C:\\DOWNLOADS\\Fishtank.exe"), "Fishtank");
    EXPECT_EQ(reading::ProfileLongPath("C:\\Windows", "Sample"), "C:\\Windows\\SAMPLE.SCR");
}

// ------------------------------------------------------- code pages

struct CodePageCase {
    const char* name;
    const char* page;
    // The same text in two forms. The first goes in as an argument and must come back from list,
    // the second must stand in the installer's header.
    std::string title;  // UTF-8, as typed
    std::string stored; // in the page, as the package holds it
};

// The pages are also given in different spellings, as a bare number, with "windows-" and with
// "cp", which all have to be understood.
const CodePageCase CODE_PAGE_CASES[] = {
    {"Cyrillic", "1251", "Привет, мир", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
    {"Greek", "windows-1253", "Καλημέρα", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1"},
    {"Thai", "cp874", "สวัสดี", "\xCA\xC7\xD1\xCA\xB4\xD5"},
    {"CentralEuropean", "1250", "Žluťoučký kůň", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2"},
};

class CodePageTest : public ToolTest, public ::testing::WithParamInterface<CodePageCase> {};

// The title is written in the page the author names and reads back through
// it, the same text.
TEST_P(CodePageTest, PackThenListGivesTheTitleBack) {
    const CodePageCase& c = GetParam();
    WriteFile(dir_ / "s.scr", "saver");
    ToolRun pack = Tool({"pack", "-o", "T.exe", "--codepage", c.page, "--title", c.title,
                         "--stub", "stub.exe", "s.scr"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    // Filled up to the field's length with NULs, so the comparison also covers what stands behind
    // a short title.
    std::string stored = c.stored;
    stored.resize(package::TITLE_SIZE, '\0');
    EXPECT_EQ(ReadFile(dir_ / "T.exe").substr(start(), package::TITLE_SIZE), stored);
    ToolRun list = Tool({"list", "--codepage", c.page, "T.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Together with the look at the stored bytes this shows both directions of the conversion. An
    // error made the same way in both would be noticed above.
    EXPECT_NE(list.out.find("title: \"" + c.title + "\"\n"), std::string::npos) << list.out;
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageTest, ::testing::ValuesIn(CODE_PAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, ListJsonNamesTheCodePage) {
    WriteFile(dir_ / "S.exe", Installer("\xCF\xF0\xE8", 1, {{"saver", 0, ""}}));
    // The page is named in the document in one form only, whatever spelling was used on the
    // command line, so a program can compare it.
    ToolRun list = Tool({"list", "--json", "--codepage", "CP1251", "S.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\"code_page\": \"windows-1251\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"title\": \"При\""), std::string::npos) << list.out;
}

// Every character the page cannot hold is named once, escaped as the tool
// escapes text, the page as the user named it, with a Windows code page
// that holds them; nothing is written.
TEST_F(ToolTest, PackNamesWhatTheCodePageCannotHold) {
    WriteFile(dir_ / "s.scr", "saver");
    WriteFile(dir_ / "d.dat", "data");
    WriteFile(dir_ / "f.ω\xC2\x85", "file");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--codepage", "1251", "--title", "Ωмега Ω ☃", "s.scr"},
         "vorelta: the title has characters code page 1251 cannot hold: \"Ω\" (U+03A9), "
         "\"☃\" (U+2603); no Windows code page holds \"☃\" (U+2603)\n"},
        {{"--codepage", "latin1", "--title", "€uro", "s.scr"},
         "vorelta: the title has characters code page \"latin1\" (28591) cannot hold: "
         "\"€\" (U+20AC); --codepage 1252 (Western European) holds it\n"},
        {{"--codepage", "cp1251", "--title", "Ωμέγα", "s.scr"},
         "vorelta: the title has characters code page \"cp1251\" (1251) cannot hold: "
         "\"Ω\" (U+03A9), \"μ\" (U+03BC), \"έ\" (U+03AD), \"γ\" (U+03B3), \"α\" (U+03B1); "
         "--codepage 1253 (Greek) holds them\n"},
        {{"--codepage", "1253", "--title", "T", "s.scr", "d.dat", "f.ω\xC2\x85"},
         "vorelta: f.ω\\xc2\\x85: its extension has characters code page 1253 cannot hold: "
         "\"\\xc2\\x85\" (U+0085); no Windows code page holds \"\\xc2\\x85\" (U+0085)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"pack", "-o", "T.exe", "--stub", "stub.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun pack = Tool(args);
        EXPECT_EQ(pack.status, 2);
        EXPECT_EQ(pack.err, c.message);
        EXPECT_FALSE(fs::exists(dir_ / "T.exe"));
    }
}

// ------------------------------------------------------- the progress line

// Sets an environment variable for the tools a test starts, and takes it
// away again.
class ScopedEnvironment {
public:
    // Keeps the pointer to the name and not a copy, so the name has to outlive the object; the
    // tests pass literals. The tools inherit the variable because they are started while the
    // object exists.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() { unsetenv(name_); }
    // A copy would take the variable away when it is destroyed, while the other object still
    // relies on it.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

// What a terminal shows after `bytes`, line by line: a carriage return
// goes to the first column, a line feed to the next line (as the tool
// means it, the pseudo-terminal being raw), "\033[K" erases to the end of
// the line and any other byte is put at the cursor.
std::vector<std::string> Screen(const std::string& bytes) {
    // There is one line from the start, so text without any line feed has a place to go, and a
    // line feed at the end leaves an empty last line.
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines.back();
        if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            // Everything from the cursor on is dropped, but the line is not made longer when the
            // cursor is already past its end. The loop's own step then skips the last of the three
            // bytes.
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            // Writing replaces what is at the cursor: "abc", a carriage return and "X" leave
            // "Xbc". Behind the end of the line the gap is filled with spaces.
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = bytes[i];
        }
    }
    return lines;
}

std::vector<std::string> Lines(const std::string& text) {
    // Splits the way Screen does, with an empty last line after a final line feed, so that the two
    // results can be compared directly.
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    }
    return lines;
}

// Each progress line drawn: what follows a carriage return up to the
// erasure of the rest of the line.
std::vector<std::string> DrawnLines(const std::string& bytes) {
    std::vector<std::string> drawn;
    for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1)) {
        size_t end = bytes.find("\033[K", at);
        // Counts only a piece with some text in it that no other carriage return interrupts. A
        // return followed at once by the erasure is the line being removed, not drawn.
        if (end != std::string::npos && end > at + 1 && bytes.find('\r', at + 1) >= end)
            drawn.push_back(bytes.substr(at + 1, end - at - 1));
    }
    return drawn;
}

struct ProgressCase {
    const char* name;
    std::vector<std::string> args;
    const char* action;  // as the line begins
    // The sizes follow from the two inputs: 3000 and 200000 bytes make 198.2 KiB, and 200000 alone
    // make 195.3.
    const char* total;   // as the line shows it
    const char* first;   // the first entry, as the line names it when it begins
};

// The saver is stored; check decodes the data alone. pack runs on one
// thread: with more, an entry may be done before the line first names it
// (ProgressAddsUpTheThreads).
const ProgressCase PROGRESS_CASES[] = {
    {"Pack",
     {"pack", "--fast", "-j", "1", "-o", "Big.exe", "--title", "T", "--stub", "stub.exe",
      "saver.scr", "data.dat"},
     "packing", "198.2 KiB", "entry 0 saver.scr"},
    {"Check", {"check", "Big.exe"}, "checking", "195.3 KiB", "entry 1 Big.DAT"},
    // With -v a message comes between entries: the line goes before it and
    // comes back after.
    {"Test", {"extract", "-v", "-t", "Big.exe"}, "testing", "198.2 KiB", "entry 0 BIG.SCR"},
    {"Extract", {"extract", "-d", "out", "Big.exe"}, "extracting", "198.2 KiB", "entry 0 BIG.SCR"},
};

class ProgressTest : public ToolTest, public ::testing::WithParamInterface<ProgressCase> {
protected:
    // A stored saver, then data enough for a dozen of the decoder's chunks
    // and three of the encoder's progress steps.
    void SetUp() override {
        ToolTest::SetUp();
        // The first entry is small and stored, the second large and compressed, so most of the
        // progress is made inside entry 1, where the test looks for it.
        std::string saver = Text(3000), data = Text(200000);
        WriteFile(dir_ / "saver.scr", saver);
        WriteFile(dir_ / "data.dat", data);
        WriteFile(dir_ / "Big.exe",
                  Installer("T", 1, {testpe::Stored(saver),
                                     {testpe::Compress(data, encoder::Level::Fast),
                                      uint32_t(data.size()), ""}}));
    }
    // Every update drawn, whatever its time.
    ScopedEnvironment no_delay_{"VORELTA_PROGRESS_DELAY_MS", "0"};
};

// On a terminal the line shows the bytes done of the total and the entry,
// moves within an entry, fits the width, and is gone before each message
// and at the end: the terminal is left showing the messages alone, as
// they come through a pipe, where no byte of the line goes.
TEST_P(ProgressTest, OnATerminalOnlyAndClearedBeforeEveryMessage) {
    const ProgressCase& c = GetParam();
    // A narrow window of 60 columns, so that the line has to be shortened. What the tool knows of
    // the width comes from here.
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 60;
    ToolRun shown = ToolOnTerminal(c.args, 2, &size);
    if (shown.status == -1) GTEST_SKIP() << "no pseudo-terminal";
    // extract refuses to replace files, so what the run on the terminal has written must go before
    // the same command runs again.
    fs::remove_all(dir_ / "out");
    ToolRun piped = Tool(c.args);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(piped.err.find_first_of("\r\033"), std::string::npos) << piped.err;
    // The screen after all the drawing and erasing must show the same lines as the pipe received.
    // A rest of the progress line would appear as an additional text.
    EXPECT_EQ(Screen(shown.err), Lines(piped.err)) << shown.err;

    // The 60 columns leave room for the name only in the shortest lines,
    // those drawn as an entry begins.
    std::vector<std::string> drawn = DrawnLines(shown.err);
    bool named = false, within_entry = false;
    for (const std::string& line : drawn) {
        // One column less than the window has: a character in the last column could make the
        // terminal go on to the next line, and a carriage return would no longer reach the start.
        EXPECT_LE(line.size(), 59u) << line;
        EXPECT_EQ(line.rfind(std::string("vorelta: ") + c.action + " ", 0), 0u) << line;
        EXPECT_NE(line.find(std::string(" of ") + c.total + " ("), std::string::npos) << line;
        named = named || line.find(c.first) != std::string::npos;
        size_t percent = line.find("%)");
        if (line.find("entry 1") != std::string::npos && percent != std::string::npos) {
            // The percentage stands between the last opening parenthesis before "%)" and that
            // sign. A value from 10 to 90 shows that the line moved while the entry was being
            // worked on.
            int p = std::atoi(line.c_str() + line.rfind('(', percent) + 1);
            within_entry = within_entry || (p >= 10 && p <= 90);
        }
    }
    EXPECT_TRUE(named) << "no line names " << c.first << ":\n" << shown.err;
    EXPECT_TRUE(within_entry) << "no line drawn within entry 1:\n" << shown.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgressTest, ::testing::ValuesIn(PROGRESS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, NoProgressLineWithQuiet) {
    ScopedEnvironment no_delay("VORELTA_PROGRESS_DELAY_MS", "0");
    WriteFile(dir_ / "data.dat", Text(100000));
    // The data is larger than what was needed to see a line in the tests above, and the delay is
    // 0. If nothing is drawn here, it is because of -q.
    WriteFile(dir_ / "Big.exe",
              Installer("T", 1, {testpe::Stored("saver"), testpe::Stored(Text(100000))}));
    ToolRun quiet = ToolOnTerminal({"extract", "-q", "-t", "Big.exe"}, 2);
    if (quiet.status == -1) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// A name the file system cannot hold is told in its words, not as a file
// someone else made while the run wrote.
TEST_F(ToolTest, ANameTooLongSaysSo) {
    WriteFile(dir_ / "X.exe", Installer("T", 1, {testpe::Stored("saver")}));
    ToolRun r = Tool({"extract", "--name", std::string(255, 'a'), "-d", "out", "X.exe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(".SCR: entry 0: cannot create: File name too long"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("another program"), std::string::npos) << r.err;
}

// scan --follow through links that lead round: a loop of links, a link
// back up into the folder the walk is in, and two links to one folder are
// each told and passed over, the installer below found once, and the run
// ends. The closing line counts each.
TEST_F(ToolTest, ScanPassesOverLoopsOfLinks) {
    fs::create_directories(dir_ / "tree" / "sub");
    WriteFile(dir_ / "tree" / "sub" / "Found.exe", Installer("Found", 1, {testpe::Stored("saver")}));
    fs::create_symlink("loop2", dir_ / "tree" / "loop1");
    fs::create_symlink("loop1", dir_ / "tree" / "loop2");
    fs::create_symlink("..", dir_ / "tree" / "sub" / "up");
    fs::create_symlink("sub", dir_ / "tree" / "again");
    ToolRun r = Tool({"scan", "--follow", "tree"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "tree/again/Found.exe: \"Found\", 1 entry, install total 5 bytes, ok\n");
    for (const char* said : {"vorelta: tree/loop1: a loop of links; passed over\n",
                             "vorelta: tree/loop2: a loop of links; passed over\n",
                             "vorelta: tree/again/up: leads back to a folder the walk is in; passed over\n",
                             "; 3 loops of links passed over; 1 folder reached again, walked once\n"})
        EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
}

// A terminal that is dumb, or does not say what it is, gets no cursor
// control: the line is drawn with carriage returns and cleared with spaces,
// and what stays on it is what a pipe gets.
TEST_F(ToolTest, NoCursorControlOnADumbTerminal) {
    ScopedEnvironment no_delay("VORELTA_PROGRESS_DELAY_MS", "0");
    WriteFile(dir_ / "Big.exe",
              Installer("T", 1, {testpe::Stored("saver"), testpe::Stored(Text(100000))}));
    ToolRun piped = Tool({"extract", "-t", "Big.exe"});
    for (const char* term : {"dumb", ""}) {
        SCOPED_TRACE(std::string("TERM=") + term);
        terminal_type_ = term;
        ToolRun shown = ToolOnTerminal({"extract", "-t", "Big.exe"}, 2);
        if (shown.status == -1) GTEST_SKIP() << "no pseudo-terminal";
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.err.find('\033'), std::string::npos) << shown.err;
        EXPECT_NE(shown.err.find('\r'), std::string::npos) << "no line drawn: " << shown.err;
        std::vector<std::string> screen = Screen(shown.err);
        for (std::string& line : screen) line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(screen, Lines(piped.err)) << shown.err;
    }
}

// pack on threads: the line adds up what every thread has done, so it
// only rises, never passes the total, and reaches it at the end.
TEST_F(ToolTest, ProgressAddsUpTheThreads) {
    ScopedEnvironment no_delay("VORELTA_PROGRESS_DELAY_MS", "0");
    std::vector<std::string> args = {"pack", "--fast", "-j", "3", "-o", "P.exe", "--title", "T",
                                     "--stub", "stub.exe"};
    for (int i = 0; i < 6; ++i) {
        std::string name = "f" + std::to_string(i) + ".TMP";
        // Six files of 200000 to 205000 bytes, 1215000 in all, which is shown as 1.2 MiB. Three
        // threads have two files each on average, so they overlap for most of the run.
        WriteFile(dir_ / name, Text(200000 + size_t(i) * 1000));
        args.push_back(name);
    }
    ToolRun shown = ToolOnTerminal(args, 2);
    if (shown.status == -1) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> drawn = DrawnLines(shown.err);
    ASSERT_FALSE(drawn.empty()) << shown.err;
    int last = -1;
    std::set<int> seen;
    for (const std::string& line : drawn) {
        size_t open = line.find(" ("), percent = line.find("%)");
        ASSERT_NE(percent, std::string::npos) << line;
        int p = std::atoi(line.c_str() + open + 2);
        // If each thread drew its own share, or the sums arrived out of order, the number would go
        // back at some point.
        EXPECT_GE(p, last) << line;
        EXPECT_NE(line.find(" of 1.2 MiB ("), std::string::npos) << line;
        last = p;
        seen.insert(p);
    }
    EXPECT_EQ(last, 100) << drawn.back();
    // At least four different values, so the line was really moved along and not drawn only at the
    // start and at the end.
    EXPECT_GE(seen.size(), 4u) << shown.err;
}

// make on a terminal: a line for each picture as it is prepared, counting
// them and naming it, then pack's line; through a pipe or with -q none.
TEST_F(ToolTest, MakeCountsThePicturesOnTheLine) {
    ScopedEnvironment no_delay("VORELTA_PROGRESS_DELAY_MS", "0");
    std::vector<std::string> args = {"make", "-j", "2", "-o", "S.exe", "--title", "S"};
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        WriteFile(dir_ / name, "P6\n4 4\n255\n" + std::string(48, name[0]));
        args.push_back(name);
    }
    ToolRun shown = ToolOnTerminal(args, 2);
    if (shown.status == -1) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> drawn = DrawnLines(shown.err);
    for (const char* line : {"vorelta: preparing picture 1 of 3 a.ppm",
                             "vorelta: preparing picture 3 of 3 c.ppm"})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), line), drawn.end()) << line << shown.err;
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().rfind("vorelta: packing ", 0), 0u) << shown.err;

    fs::remove(P("S.exe"));
    ToolRun piped = Tool(args);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.find_first_of("\r\033"), std::string::npos) << piped.err;
    EXPECT_EQ(Screen(shown.err), Lines(piped.err)) << shown.err;

    args.insert(args.begin() + 1, "-q");
    ToolRun quiet = ToolOnTerminal(args, 2);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// ------------------------------------------- inputs that cannot seek

// Inputs the tool cannot seek in, written by the test as the tool reads
// them: a pipe as its standard input, named '-', /dev/stdin or its
// /proc/self/fd path (what a shell's <(...) gives), and a FIFO in the test
// directory named by its path, which is refused.
class StreamTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // A FIFO is a file with a name but without a position: the tool can open it by its path,
        // yet cannot seek in it or learn its size.
        ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
        fs::create_directory(dir_ / "tmp");
        // The temporary copy goes where the test can look.
        setenv("TMPDIR", P("tmp").c_str(), 1);
        // A tool that stops reading early must not end the test.
        pipe_handler_ = signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        // The handler of before and the environment are restored first, so the tests that follow
        // in the same process find both as they were.
        signal(SIGPIPE, pipe_handler_);
        unsetenv("TMPDIR");
        ToolTest::TearDown();
    }

    // Runs the tool on `bytes` written by the test through a pipe that is
    // its standard input.
    ToolRun Through(const std::vector<std::string>& args, const std::string& bytes) {
        int ends[2] = {-1, -1};
        // The tool holds neither end it inherits, or it would never see the end.
        if (pipe2(ends, O_CLOEXEC) != 0) return ToolRun{-1, "", ""};
        pid_t pid = StartTool(args, P("stdout.txt"), P("stderr.txt"), 0,
                              "/proc/self/fd/" + std::to_string(ends[0]));
        close(ends[0]);
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        close(ends[1]);
        int raw = 0;
        waitpid(pid, &raw, 0);
        ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(P("stdout.txt")),
                  ReadFile(P("stderr.txt"))};
        return r;
    }

    // Whether a copy the tool made is left in the temporary directory
    // (valgrind keeps files of its own there).
    bool CopyLeft() const {
        // Only names with the tool's own prefix count, the same prefix as that of its unfinished
        // outputs.
        for (const auto& e : fs::directory_iterator(dir_ / "tmp"))
            if (e.path().filename().string().rfind(".vorelta", 0) == 0) return true;
        return false;
    }

    void (*pipe_handler_)(int) = SIG_DFL;
};

struct StreamCase {
    const char* name;
    std::vector<std::string> args; // the pipe is standard input
    bool cut;                      // the installer without its last bytes
    int status;
    const char* out;               // in standard output
};

const StreamCase STREAM_CASES[] = {
    {"ListAPipeByItsFd", {"list", "/proc/self/fd/0"}, false, 0, "0 (package at offset"},
    {"ListAPipeAsDevStdin", {"list", "/dev/stdin"}, false, 0, "installer: /dev/stdin"},
    {"ListAPipeAsDash", {"list", "-"}, false, 0, "C:\\WINDOWS\\STDIN.SCR"},
    {"CheckAPipeByItsFd", {"check", "/proc/self/fd/0"}, false, 0, "/proc/self/fd/0: ok: 2 entries"},
    {"CheckJsonOfAPipe", {"check", "--json", "-"}, false, 0, "\"verdict\": \"ok\""},
    {"ExtractAPipeToStdout", {"extract", "--stdout", "--entry", "1", "-"}, false, 0, "data"},
    {"ListACutPipe", {"list", "-"}, true, 1, "installer: standard input"},
    {"CheckACutPipe", {"check", "/dev/stdin"}, true, 1, ""},
};

class StreamCaseTest : public StreamTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamCaseTest, ReadLikeTheFile) {
    const StreamCase& c = GetParam();
    std::string installer = Installer("T", 1, {{"saver", 0, ""}, {"data", 0, ""}});
    if (c.cut) installer.resize(installer.size() - 2);
    ToolRun r = Through(c.args, installer);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(CopyLeft()) << "a temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamCaseTest, ::testing::ValuesIn(STREAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A named FIFO may never be written to: list, check and extract refuse it
// at once, whether a writer waits on it or not, and write nothing. An
// --each batch goes on past it and ends with the status it earned.
TEST_F(StreamTest, ANamedFifoIsRefusedAtOnce) {
    WriteFile(dir_ / "Fish.exe", Installer("T", 1, {{"saver", 0, ""}, {"data", 0, ""}}));
    const std::vector<std::string> runs[] = {
        {"list", P("fifo")},
        {"check", P("fifo")},
        {"extract", "-d", "out", P("fifo")},
        {"extract", "--each", "each", P("fifo"), "Fish.exe"},
    };
    for (bool writer : {false, true}) {
        for (const auto& args : runs) {
            SCOPED_TRACE(args[0] + args[1] + (writer ? ", a writer waiting" : ""));
            // A writer that waits for a reader, and gives up once the test ends.
            pid_t waiting = -1;
            if (writer) {
                waiting = fork();
                if (waiting == 0) {
                    alarm(60);
                    int fd = open(P("fifo").c_str(), O_WRONLY);
                    if (fd >= 0) (void)!write(fd, "MZ", 2);
                    _exit(0);
                }
            }
            ToolRun r = Tool(args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(P("fifo") + ": is a FIFO, not a regular file"), std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(dir_ / "out"));
            if (args[1] == "--each") {
                EXPECT_EQ(ReadFile(dir_ / "each/Fish/FISH.SCR"), "saver");
                fs::remove_all(dir_ / "each");
            }
            if (waiting > 0) {
                kill(waiting, SIGKILL);
                waitpid(waiting, nullptr, 0);
            }
        }
    }
}

// The copy has no name from the start: a run ended while it reads leaves
// nothing behind, and ends as the signal ends it.
TEST_F(StreamTest, ARunEndedWhileReadingLeavesNothing) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    pid_t pid = StartTool({"list", "/dev/stdin"}, P("stdout.txt"), P("stderr.txt"), 0,
                          "/proc/self/fd/" + std::to_string(ends[0]));
    close(ends[0]);
    int fd = ends[1];
    std::string part = Installer("T", 1, {{"saver", 0, ""}}).substr(0, 1000);
    ASSERT_EQ(write(fd, part.data(), part.size()), ssize_t(part.size()));
    // The tool has the bytes once the pipe is empty again.
    for (int tries = 0; tries < 6000; ++tries) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0) break;
        usleep(10000);
    }
    EXPECT_FALSE(CopyLeft());
    kill(pid, SIGTERM);
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(fd);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
    EXPECT_FALSE(CopyLeft());
}

// ------------------------------------------------ inputs that are no file

// Every file a run reads by a name the user gave, each named as a FIFO no
// one writes to, a device or a socket: refused at once, saying what it is,
// and nothing written.
struct SpecialInputCase {
    const char* name;
    std::vector<std::string> args; // "fifo", "sock" are made in the test directory
    const char* says;
};

const SpecialInputCase SPECIAL_INPUT_CASES[] = {
    {"PackSaverFifo", {"pack", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "fifo"},
     "fifo: is a FIFO, not a regular file"},
    {"PackDataDevice",
     {"pack", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "s.scr", "/dev/zero"},
     "/dev/zero: is a character device, not a regular file"},
    {"PackFileSocket",
     {"pack", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "s.scr", "d.dat", "sock"},
     "sock: is a socket, not a regular file"},
    {"StubFifo", {"pack", "-o", "Out.exe", "--title", "T", "--stub", "fifo", "s.scr"},
     "fifo: is a FIFO, not a regular file"},
    {"IconFifo", {"pack", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "--icon", "fifo", "s.scr"},
     "fifo: is a FIFO, not a regular file"},
    {"IconDevice", {"pack", "-o", "Out.exe", "--title", "T", "--icon", "/dev/null", "s.scr"},
     "/dev/null: is a character device, not a regular file"},
    {"CaptionsFifo", {"make", "-o", "Out.exe", "--title", "T", "--captions", "fifo", "one.ppm"},
     "fifo: is a FIFO, not a regular file"},
    {"CaptionsDevice", {"make", "-o", "Out.exe", "--title", "T", "--captions", "/dev/zero", "one.ppm"},
     "/dev/zero: is a character device, not a regular file"},
    // A file of /proc says it holds nothing: it is read for what it holds.
    {"CaptionsOfProc", {"make", "-o", "Out.exe", "--title", "T", "--captions", "/proc/self/status", "one.ppm"},
     "/proc/self/status: has a caption for \""},
    {"SignFifo", {"pack", "-o", "Out.exe", "--title", "T", "--sign", "fifo", "--password-file", "pw", "s.scr"},
     "fifo: is a pipe nothing was written to"},
    {"PasswordFifo", {"pack", "-o", "Out.exe", "--title", "T", "--sign", "s.scr", "--password-file", "fifo", "s.scr"},
     "fifo: is a pipe nothing was written to"},
    {"PasswordDevice", {"make", "-o", "Out.exe", "--title", "T", "--sign", "s.scr", "--password-file", "/dev/zero", "one.ppm"},
     "/dev/zero: is a character device, not a regular file"},
    {"CheckSocket", {"check", "sock"}, "sock: is a socket, not a regular file"},
    {"ListDevice", {"list", "/dev/zero"}, "/dev/zero: is a character device, not a regular file"},
    {"CheckStandardInputDevice", {"check", "-"}, "standard input: is a character device, not a regular file or a pipe"},
};

class SpecialInputTest : public ToolTest, public ::testing::WithParamInterface<SpecialInputCase> {};

TEST_P(SpecialInputTest, RefusedAtOnce) {
    const SpecialInputCase& c = GetParam();
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", P("sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WriteFile(dir_ / "s.scr", "MZ saver");
    WriteFile(dir_ / "d.dat", "data");
    WriteFile(dir_ / "pw", "password\n");
    WriteFile(dir_ / "one.ppm", std::string("P6\n1 1\n255\n\0\0\0", 14));
    ToolRun r = ToolWithin(c.args, 30);
    close(sock);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "Out.exe"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialInputTest, ::testing::ValuesIn(SPECIAL_INPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// What a shell's <(...) gives is a pipe: read once, whole, as the file
// it stands for, for every input read once.
TEST_F(ToolTest, PipesGivenByNameAreReadWhole) {
    WriteFile(dir_ / "s.scr", "MZ saver");
    WriteFile(dir_ / "one.ppm", std::string("P6\n1 1\n255\n\0\0\0", 14));
    struct Run {
        std::vector<std::string> args; // "@" is the pipe
        std::string bytes;             // written into it
        std::string entry1;            // what entry 1 then holds
    };
    const Run runs[] = {
        {{"pack", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "s.scr", "@"},
         "data of the pipe", "data of the pipe"},
        {{"pack", "--store", "-o", "Out.exe", "--title", "T", "--stub", "stub.exe", "s.scr", "@"},
         Text(100000), Text(100000)},
        {{"make", "-o", "Out.exe", "--title", "T", "--captions", "@", "one.ppm"},
         "one.ppm\tA caption\n", ""},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args[0] + " " + run.args[1]);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> args = run.args;
        for (std::string& a : args)
            if (a == "@") a = "/proc/self/fd/" + std::to_string(ends[0]);
        pid_t pid = StartTool(args, P("stdout.txt"), P("stderr.txt"));
        close(ends[0]);
        ASSERT_EQ(write(ends[1], run.bytes.data(), run.bytes.size()), ssize_t(run.bytes.size()));
        close(ends[1]);
        EXPECT_EQ(ShellStatus(pid), 0) << ReadFile(P("stderr.txt"));
        if (run.entry1.empty()) {
            ToolRun list = Tool({"extract", "--stdout", "--entry", "1", "Out.exe"});
            EXPECT_NE(list.out.find("A caption"), std::string::npos) << list.out;
        } else {
            EXPECT_EQ(Tool({"extract", "--stdout", "--entry", "1", "Out.exe"}).out, run.entry1);
        }
        fs::remove(dir_ / "Out.exe");
    }
}

// ReadInput on each kind of thing a name can lead to: what it reads, or
// the words it refuses with, at once.
TEST(ReadInputTest, EachKindOfInput) {
    fs::path dir = fs::temp_directory_path() / ("vorelta-input-" + std::to_string(getpid()));
    fs::create_directories(dir / "folder");
    WriteFile(dir / "ten", "0123456789");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "piped", 5), 5);
    close(ends[1]);
    struct Case {
        std::string path;
        sys::PipeRule pipes;
        uint64_t limit;
        const char* read;   // what it holds (the start of it), or nullptr
        const char* refused; // else the words
    };
    using sys::PipeRule;
    const Case cases[] = {
        {(dir / "ten").string(), PipeRule::Unnamed, 10, "0123456789", nullptr},
        {(dir / "ten").string(), PipeRule::Unnamed, 9, nullptr, "is larger than 9 bytes"},
        {"/proc/self/status", PipeRule::Unnamed, 1 << 20, "Name:", nullptr},
        {"/proc/self/fd/" + std::to_string(ends[0]), PipeRule::Unnamed, 100, "piped", nullptr},
        {(dir / "fifo").string(), PipeRule::Unnamed, 100, nullptr, "is a FIFO, not a regular file"},
        {(dir / "fifo").string(), PipeRule::Any, 100, nullptr,
         "is a pipe nothing was written to (no writer had it open)"},
        {"/dev/zero", PipeRule::Any, 100, nullptr, "is a character device, not a regular file"},
        {(dir / "folder").string(), PipeRule::Unnamed, 100, nullptr, "is a directory"},
        {(dir / "none").string(), PipeRule::Unnamed, 100, nullptr,
         "cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes;
        std::string error;
        bool read = sys::ReadInput(c.path, c.pipes, c.limit, &bytes, &error);
        EXPECT_EQ(read, c.read != nullptr) << error;
        if (c.read)
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()).rfind(c.read, 0), 0u);
        else
            EXPECT_EQ(error, c.refused);
    }
    close(ends[0]);
    fs::remove_all(dir);
}

TEST(InputFileTest, AStreamIsReadUpToItsLimit) {
    for (size_t limit : {size_t(99), size_t(100)}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::string bytes = RandomBytes(100, 5);
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), 100);
        close(ends[1]);
        std::FILE* stream = fdopen(ends[0], "rb");
        reading::InputFile file;
        bool read = file.ReadStream(stream, limit);
        std::fclose(stream);
        if (limit < bytes.size()) {
            EXPECT_FALSE(read);
            EXPECT_NE(file.error().find("more than 99 bytes"), std::string::npos) << file.error();
            continue;
        }
        ASSERT_TRUE(read) << file.error();
        EXPECT_EQ(file.size(), 100u);
        std::string back(40, '\0');
        EXPECT_TRUE(file.ReadAt(60, &back[0], 40));
        EXPECT_EQ(back, bytes.substr(60));
        EXPECT_FALSE(file.ReadAt(61, &back[0], 40));
    }
}

// As compressors do, binary bytes are never sent to a terminal nor read
// from one.
TEST_F(ToolTest, StandardStreamsThatAreTerminalsAreRefused) {
    WriteFile(dir_ / "saver.scr", "MZ saver");
    // The name "-" stands for the standard output, here a terminal. The installer begins with the
    // letters MZ, so their absence shows that not even its first bytes were sent.
    ToolRun pack = ToolOnTerminal({"pack", "-o", "-", "--title", "T", "--stub", "stub.exe",
                                   "saver.scr"}, 1);
    if (pack.status == -1) GTEST_SKIP() << "no terminal to be had";
    EXPECT_EQ(pack.status, 2) << pack.err;
    EXPECT_NE(pack.err.find("standard output is a terminal"), std::string::npos) << pack.err;
    EXPECT_EQ(pack.out.find("MZ"), std::string::npos);
    // Nor may the tool take the dash for a file name and write the installer there.
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    // The terminal on standard error is only a means here: the helper makes it the standard input
    // as well, which is what the tool has to refuse.
    ToolRun list = ToolOnTerminal({"list", "-"}, 2);
    EXPECT_EQ(list.status, 2) << list.err;
    EXPECT_NE(list.err.find("standard input is a terminal"), std::string::npos) << list.err;
}

TEST_F(ToolTest, PackToAFullStandardOutputFails) {
    WriteFile(dir_ / "saver.scr", "MZ saver");
    // The refusal above is for terminals only. Here the output may be written to, but each write
    // fails, and the message has to name it as the standard output.
    ToolRun r = Tool({"pack", "-o", "-", "--title", "T", "--stub", "stub.exe", "saver.scr"},
                     "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard output: cannot write"), std::string::npos) << r.err;
}

// ------------------------------------------------------- check --json

// The row of entry `index` in a document whose entries are one a line.
std::string EntryRow(const std::string& json, int index) {
    // The comma belongs to what is searched for: without it, index 1 would also be found in the
    // row of index 10. A missing row gives an empty string, in which nothing expected will be
    // found.
    size_t at = json.find("{\"index\": " + std::to_string(index) + ",");
    return at == std::string::npos ? std::string() : json.substr(at, json.find('\n', at) - at);
}

TEST_F(DamageTest, CheckJsonTellsEachEntrysResult) {
    // The first case is whole, the second has a stored entry changed under a valid record, and the
    // third a compressed one without a record, where only the decoding can tell.
    struct {
        bool record;
        Damage damage;
        const char* record_result;
        // One piece for each of the three rows. A stored entry needs no decoding, and without a
        // record the integrity is given as not checked instead of as good.
        const char* rows[3]; // what each entry's row holds
    } cases[] = {
        {true, [](Packed&) {}, "\"matches\": true",
         {"\"integrity\": \"matches\", \"decoding\": \"ok\"",
          "\"integrity\": \"matches\", \"decoding\": \"not_needed\"", "\"result\": \"ok\""}},
        {true, [](Packed& p) { Flip(p.bytes, p.entries[1].offset + 100, 4); }, "\"matches\": false",
         {"\"result\": \"ok\"", "\"integrity\": \"differs\"", "\"integrity\": \"matches\""}},
        {false,
         [](Packed& p) { Flip(p.bytes, p.entries[0].offset + p.entries[0].stored_size / 2, 4); },
         "\"state\": \"absent\"",
         {"\"integrity\": \"not_checked\", \"decoding\": \"damaged\"", "\"result\": \"ok\"",
          "\"result\": \"ok\""}},
    };
    for (const auto& c : cases) {
        // A fresh installer for each case, so that the damage of one does not reach the next.
        Packed p = Pack(c.record);
        c.damage(p);
        WriteFile(dir_ / "Damaged.exe", p.bytes);
        ToolRun json = Tool({"check", "--json", "Damaged.exe"});
        EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
        EXPECT_NE(json.out.find(c.record_result), std::string::npos) << json.out;
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(EntryRow(json.out, i).find(c.rows[i]), std::string::npos) << json.out;
    }
}

TEST_F(ToolTest, CheckJsonOfWhatIsNoInstaller) {
    WriteFile(dir_ / "plain.txt", "hello");
    // The stub as built holds no package.
    std::string stub = ReadFile(VORELTA_STUB_PATH);
    WriteFile(dir_ / "stub-only.exe", stub);
    // The first item of each list is the file's name, the others are pieces that the document must
    // hold. The missing file needs no preparation.
    const std::vector<const char*> cases[] = {
        {"plain.txt", "\"verdict\": \"not_an_installer\"", "\"reason\": \"not a Windows executable\""},
        {"stub-only.exe", "\"verdict\": \"no_package\"", "\"reason\": null"},
        {"missing.exe", "\"verdict\": \"unreadable\"", "\"entries\": []"},
    };
    for (const auto& c : cases) {
        // When the stub has not been built, the file written above is empty and would be no
        // executable, so only this case is passed over.
        if (stub.empty() && c[0] == std::string("stub-only.exe")) continue;
        ToolRun json = Tool({"check", "--json", c[0]});
        EXPECT_EQ(json.status, 1) << c[0];
        // Even for a file that cannot be opened the output is a complete document, so a program
        // can read the verdict in the same place each time.
        EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
        for (size_t i = 1; i < c.size(); ++i)
            EXPECT_NE(json.out.find(c[i]), std::string::npos) << json.out;
    }
}

}  // namespace
