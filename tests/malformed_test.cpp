// Hand-made hostile installers, one row each, run twice: through the
// installer itself (InstallerMain on the simulated Windows, every prompt
// answered yes unless the row says otherwise) and through the vorelta tool
// as a separate process (check, extract, extract --force). Each row states
// what both must do; neither may crash, hang, write outside its place or
// make a file longer than its entry allows.
#include "bitstream_writer.h"
#include "decoder/decoder.h"
#include "decoder/stream_format.h"
#include "encoder/encoder.h"
#include "installer/installer.h"
#include "package/format.h"
#include "package/package.h"
#include "entries.h"
#include "pe_writer.h"
#include "tests/sim/sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <strings.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef VORELTA_TOOL_PATH
#error "VORELTA_TOOL_PATH must name the vorelta executable"
#endif

namespace {

namespace fs = std::filesystem;
using package::ENTRY_SIZE;
using package::HEADER_SIZE;
using package::RESOURCE_SUBDIRECTORY_FLAG;

// ---------------------------------------------------------------------------
// Building installers

// Files as the installer writes them below the Windows directory, by
// '/'-separated path relative to it.
using Files = std::map<std::string, std::string>;

const std::string SCR = "SAMPLE.SCR";
const std::string DATA_DIR = "QUILMONT/VORELTA/Sample/";
const std::string DAT = DATA_DIR + "Sample.DAT";

std::string Numbered(const std::string& name) { return DATA_DIR + name; }

const testpe::PeImage& Image() {
    static const testpe::PeImage image = testpe::BuildPe();
    return image;
}
uint32_t Start() { return Image().package_start; }
std::string Prefix() { return Image().bytes.substr(0, Start()); }

std::string Header(const std::string& title, uint16_t first_file_number) {
    std::string h = title.substr(0, package::TITLE_SIZE);
    h.resize(package::TITLE_SIZE, '\0');
    h += char(first_file_number & 0xFF);
    h += char(first_file_number >> 8);
    return h;
}

void SetU32(std::string& s, size_t at, uint32_t v) {
    package::PutU32(reinterpret_cast<unsigned char*>(&s[at]), v);
}
void SetU16(std::string& s, size_t at, uint16_t v) {
    package::PutU16(reinterpret_cast<unsigned char*>(&s[at]), v);
}
uint32_t U32(const std::string& s, size_t at) {
    return package::GetU32(reinterpret_cast<const unsigned char*>(&s[at]));
}

using testpe::Compress;
using testpe::Compressed;
using testpe::Stored;

std::string Text(size_t size, unsigned seed) {
    static const char* words[] = {"fish ", "tank ", "bubble ", "reef ", "swims ", "\r\n", "blue "};
    std::string s;
    while (s.size() < size) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 7];
    }
    s.resize(size);
    return s;
}

const std::string SAVER = "MZ" + Text(2998, 1); // 3,000 bytes
const std::string SETTINGS = Text(900, 2);     // 900 bytes

// Where the walk of the locator reads, in a file laid out by the PE writer.
struct ResourceWalk {
    uint32_t raw, virtual_address;
    uint32_t root_entry, name_entry, language_entry, data_entry;
};

ResourceWalk Walk(const std::string& f) {
    ResourceWalk w{};
    uint32_t lfanew = U32(f, package::DOS_LFANEW_OFFSET);
    uint16_t sections = package::GetU16(reinterpret_cast<const unsigned char*>(&f[lfanew + 6]));
    uint32_t table = lfanew + 248;
    for (uint16_t i = 0; i < sections; ++i) {
        uint32_t h = table + 40 * i;
        if (f.compare(h, 6, std::string(".rsrc\0", 6)) == 0) {
            w.virtual_address = U32(f, h + 12);
            w.raw = U32(f, h + 20);
        }
    }
    w.root_entry = w.raw + 16;
    w.name_entry = w.raw + 16 + (U32(f, w.root_entry + 4) & ~RESOURCE_SUBDIRECTORY_FLAG);
    w.language_entry = w.raw + 16 + (U32(f, w.name_entry + 4) & ~RESOURCE_SUBDIRECTORY_FLAG);
    w.data_entry = w.raw + U32(f, w.language_entry + 4);
    return w;
}

// A small well-formed installer and the files it installs.
struct Case {
    std::string installer;
    Files installs;
    bool installs_known = true; // false: the row checks the files itself
};

Case Good(const std::string& title = "Fish Tank") {
    Case c;
    c.installer = testpe::BuildInstaller(title, 1, {Stored(SAVER), Compressed(SETTINGS)});
    c.installs = {{SCR, SAVER}, {DAT, SETTINGS}};
    return c;
}

// The good installer with its headers changed by `edit`; nothing is
// installed when the walk then fails.
Case Broken(const std::function<void(std::string&)>& edit) {
    Case c = Good();
    edit(c.installer);
    c.installs = {};
    return c;
}

// A hand-made package: header, the records as given, then the data.
std::string Package(const std::string& title, uint16_t first, const std::vector<std::string>& records,
                    const std::string& data) {
    std::string p = Prefix() + Header(title, first);
    for (const std::string& r : records) p += r;
    return p + data;
}
// Where data appended after `records` records and a terminator begins.
uint32_t DataAt(size_t records) { return Start() + HEADER_SIZE + ENTRY_SIZE * uint32_t(records + 1); }
const std::string END = testpe::Record(0, 0, 0);

// The stream of one match of `length` at `position` as the first item,
// in the codes of a fresh tree.
std::string FirstMatchStream(int length, int position) {
    StreamBuilder fresh; // resets the decoder's tree to its initial shape
    BitstreamWriter w;
    w.Bits(CodeOfSymbol(InspectCodeTree(), MatchSymbol(length)));
    w.Bits(PositionCode(position));
    return std::string(w.bytes().begin(), w.bytes().end());
}

// ---------------------------------------------------------------------------
// Running them

// Ends the test program when a run does not finish: a hang must fail, not
// wait for ever.
class Watchdog {
public:
    Watchdog(std::string what, int seconds)
        : thread_([this, what, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "%s: still running after %d s\n", what.c_str(), seconds);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

constexpr int RUN_SECONDS = 120;

struct InstallerRun {
    int status = -1;
    bool process_ended = false; // ExitProcess inside the installation
    Files files;                // below the Windows directory
    std::vector<std::string> outside; // files written anywhere else
    std::vector<sim::MessageBoxCall> boxes;
    std::vector<sim::DialogRun> dialogs;
    // What the run left open when it returned or its process ended.
    int open_files = 0, open_finds = 0, open_streams = 0, local_blocks = 0;
};

InstallerRun RunInstaller(const std::string& bytes, const sim::Config& config, const std::string& what) {
    // A new process: its globals and the decoder's window start at zero.
    sim::Reset(config);
    ResetDecoderWindow();
    app_instance = nullptr;
    std::memset(saver_title, 0, sizeof saver_title);
    std::memset(saver_file_name, 0, sizeof saver_file_name);
    install_size_total = 0;
    sim::PutFile(config.module_path, bytes);
    InstallerRun run;
    {
        Watchdog watchdog(what + " (installer)", RUN_SECONDS);
        try {
            run.status = InstallerMain(sim::instance(), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
        } catch (const sim::ProcessExit& exit) {
            run.process_ended = true;
            run.status = int(exit.status);
        }
    }
    const std::string windows = config.windows_dir + "\\";
    for (auto& [path, content] : sim::AllFiles()) {
        if (strcasecmp(path.c_str(), config.module_path.c_str()) == 0) continue;
        if (strncasecmp(path.c_str(), windows.c_str(), windows.size()) != 0) {
            run.outside.push_back(path);
            continue;
        }
        std::string relative = path.substr(windows.size());
        for (char& c : relative)
            if (c == '\\') c = '/';
        run.files[relative] = content;
    }
    run.boxes = sim::message_boxes();
    run.dialogs = sim::dialogs();
    run.open_files = sim::open_file_handles();
    run.open_finds = sim::open_find_handles();
    run.open_streams = sim::open_streams();
    run.local_blocks = sim::local_allocs_outstanding();
    return run;
}

struct ToolRun {
    int status = -1;
    bool timed_out = false;
    std::string out, err;
};

// Runs the tool with standard output and error on pipes (or both on a
// pseudo-terminal), killing it after RUN_SECONDS.
ToolRun RunTool(const std::vector<std::string>& args, bool terminal = false) {
    ToolRun run;
    int out_pipe[2], err_pipe[2];
    int master = -1;
    std::string slave_name;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
        slave_name = ptsname(master);
    } else if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return run;
    }
    std::vector<char*> argv;
    std::string tool = VORELTA_TOOL_PATH;
    argv.push_back(&tool[0]);
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        if (terminal) {
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            dup2(slave, 1);
            dup2(slave, 2);
        } else {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::vector<pollfd> fds;
    if (terminal) {
        fds.push_back({master, POLLIN, 0});
    } else {
        close(out_pipe[1]);
        close(err_pipe[1]);
        fds.push_back({out_pipe[0], POLLIN, 0});
        fds.push_back({err_pipe[0], POLLIN, 0});
    }
    // Messages beyond this are drained but not kept.
    constexpr size_t KEEP = 1 << 20;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_SECONDS);
    size_t open_fds = fds.size();
    while (open_fds > 0) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            run.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds.data(), fds.size(), left) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            std::string& into = i == 0 ? run.out : run.err;
            if (into.size() < KEEP) into.append(buffer, size_t(n));
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Every file below `dir`, by '/'-separated relative path.
Files ReadTree(const fs::path& dir) {
    Files files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string bytes;
        if (std::FILE* f = std::fopen(e.path().c_str(), "rb")) {
            char chunk[65536];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
            std::fclose(f);
        }
        files[fs::relative(e.path(), dir).generic_string()] = bytes;
    }
    return files;
}

// "" when both hold the same files with the same bytes; else every name
// that differs, with the first differing offset.
std::string Difference(const Files& got, const Files& want) {
    std::string out;
    for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        if (it == got.end()) {
            out += "\n  missing " + name;
            continue;
        }
        if (it->second == bytes) continue;
        size_t at = 0;
        while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
        out += "\n  " + name + ": " + std::to_string(it->second.size()) + " bytes instead of " +
               std::to_string(bytes.size()) + ", first difference at " + std::to_string(at);
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) out += "\n  unexpected " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

// What a row asks of the tool's extract.
enum class Extract {
    Run,      // extract, then extract --force
    TestOnly, // extract --test only: writing it all would take too long
    Refused,  // extract only, which refuses it: forced it would write gigabytes
};

// Any status; any text.
constexpr int ANY = -1;

struct Row {
    const char* name;
    std::function<Case()> build;
    // The installer. `machine` adjusts the simulated Windows; `total` is
    // the size the confirmation shows, nullptr when none is shown.
    std::function<void(sim::Config&)> machine;
    const char* total;
    // The tool: check's status and a text its messages hold; extract's
    // (without --force) status and text, and the files it writes.
    int check_status;
    const char* check_says;
    int extract_status;
    const char* extract_says;
    std::function<Files(const Case&)> extract_writes;
    Extract extract;
    // extract --force writes what the installer wrote.
    bool force_is_installer;
    // Anything else the row must hold.
    std::function<void(const Case&, const InstallerRun&)> more;
};

// Helpers for the extract_writes column.
Files Nothing(const Case&) { return {}; }
Files Everything(const Case& c) { return c.installs; }
std::function<Files(const Case&)> Only(std::vector<std::string> names) {
    return [names](const Case& c) {
        Files f;
        for (const std::string& n : names) f[n] = c.installs.at(n);
        return f;
    };
}

// The bytes the installer wrote to `name`; a failure when there is none.
std::string Installed(const InstallerRun& run, const std::string& name) {
    auto it = run.files.find(name);
    if (it != run.files.end()) return it->second;
    ADD_FAILURE() << name << " not installed; the installer wrote:" << Difference(run.files, {});
    return std::string();
}

std::string ConfirmationText(const InstallerRun& run) {
    for (const sim::MessageBoxCall& box : run.boxes)
        if (box.text.rfind("This program will install", 0) == 0) return box.text;
    return std::string();
}

// ---------------------------------------------------------------------------
// The rows

std::vector<Row> Rows() {
    std::vector<Row> rows;
    auto no_package = [&](const char* name, std::function<void(std::string&)> edit, const char* says) {
        rows.push_back({name, [edit] { return Broken(edit); }, nullptr, "0", 1, says, 1, says, Nothing,
                        Extract::Run, true, [](const Case&, const InstallerRun& run) {
                            // The title stays empty: the caption starts with its space.
                            ASSERT_FALSE(run.boxes.empty());
                            EXPECT_EQ(run.boxes.back().caption, " Screen Saver Installation");
                        }});
    };

    // The locator walk.
    no_package("lfanew_past_end", [](std::string& f) { SetU32(f, 60, uint32_t(f.size()) + 4096); },
               "puts the PE headers outside the file");
    no_package("lfanew_at_2_GiB", [](std::string& f) { SetU32(f, 60, 0x80000000u); },
               "puts the PE headers outside the file");
    no_package("lfanew_negative", [](std::string& f) { SetU32(f, 60, 0xFFFFFFF0u); },
               "puts the PE headers outside the file");
    no_package("no_sections", [](std::string& f) { SetU16(f, U32(f, 60) + 6, 0); },
               "no section named \".rsrc\"");
    no_package("65535_sections_no_rsrc",
               [](std::string& f) {
                   // ".rsrcX" is no ".rsrc": the search reads on to the end.
                   f[f.find(std::string(".rsrc\0", 6)) + 5] = 'X';
                   SetU16(f, U32(f, 60) + 6, 0xFFFF);
               },
               "runs past the end of the file");
    no_package("root_entry_past_end",
               [](std::string& f) {
                   SetU32(f, Walk(f).root_entry + 4, RESOURCE_SUBDIRECTORY_FLAG | 0x7FFF0000u);
               },
               "outside the file");
    no_package("language_entry_past_end",
               [](std::string& f) { SetU32(f, Walk(f).language_entry + 4, 0x00100000u); },
               "outside the file");
    // The root's first entry names the root itself: the walk goes round
    // in place and lands on the subdirectory flag taken as an offset. Where
    // the id should be, the tool finds the named type entry again.
    no_package("root_entry_into_itself",
               [](std::string& f) { SetU32(f, Walk(f).root_entry + 4, RESOURCE_SUBDIRECTORY_FLAG); },
               "resource is named, not id 1000");
    // The language entry points at its own directory's header, read as a
    // data entry whose address (0) lies before the section.
    no_package("data_entry_is_its_directory",
               [](std::string& f) {
                   ResourceWalk w = Walk(f);
                   SetU32(f, w.language_entry + 4, w.language_entry - 16 - w.raw);
               },
               "at or beyond 2 GiB");
    no_package("data_address_far_before_section",
               [](std::string& f) { SetU32(f, Walk(f).data_entry, 0); }, "at or beyond 2 GiB");
    // An address 0x100 before the section puts the package start in the
    // zeros of the section before: an empty package, and the whole real
    // package as trailing bytes.
    rows.push_back({"data_address_before_section",
                    [] {
                        return Broken([](std::string& f) {
                            ResourceWalk w = Walk(f);
                            SetU32(f, w.data_entry, w.virtual_address - 0x100);
                        });
                    },
                    nullptr, "0", 1, "after the last entry's data", 0, "", Nothing, Extract::Run, true,
                    nullptr});
    rows.push_back({"65535_sections_with_rsrc",
                    [] {
                        Case c = Good();
                        SetU16(c.installer, U32(c.installer, 60) + 6, 0xFFFF);
                        return c;
                    },
                    nullptr, "3,900", 0, "", 0, "", Everything, Extract::Run, true, nullptr});

    // The header.
    rows.push_back({"title_without_nul", [] { return Good("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); }, nullptr,
                    "3,900", 0, "", 0, "", Everything, Extract::Run, true,
                    [](const Case&, const InstallerRun& run) {
                        ASSERT_FALSE(run.boxes.empty());
                        EXPECT_EQ(run.boxes.back().caption,
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 Screen Saver Installation");
                    }});

    // The table.
    // Records to the end of the file; their data lies in the image's own
    // sections (0x40 bytes of 0xCC each), the last 7 bytes are no record.
    rows.push_back({"table_without_terminator",
                    [] {
                        Case c;
                        c.installer = Package("No End", 1,
                                              {testpe::Record(0x200, 0x40, 0), testpe::Record(0x400, 0x40, 0)},
                                              "partial");
                        c.installs = {{SCR, std::string(0x40, '\xCC')}, {DAT, std::string(0x40, '\xCC')}};
                        return c;
                    },
                    nullptr, "128", 1, "without a terminator", 1, "the entry table is damaged", Nothing,
                    Extract::Run, true, nullptr});
    // The last record has stored_size 0 and every other field set: it is
    // the terminator all the same, and installs nothing. Its unpacked_size
    // counts in the total as any record's does.
    rows.push_back({"terminator_with_other_fields",
                    [] {
                        Case c;
                        std::string stream = Compress(SETTINGS);
                        c.installer = Package("Odd End", 1,
                                              {testpe::Record(DataAt(2), uint32_t(SAVER.size()), 0),
                                               testpe::Record(DataAt(2) + uint32_t(SAVER.size()),
                                                              uint32_t(stream.size()), uint32_t(SETTINGS.size())),
                                               testpe::Record(DataAt(2), 0, 1000, ".TMP")},
                                              SAVER + stream);
                        c.installs = {{SCR, SAVER}, {DAT, SETTINGS}};
                        return c;
                    },
                    nullptr, "4,900", 0, "", 0, "", Everything, Extract::Run, true, nullptr});
    // A million well-formed one-byte entries. The installer is stopped at
    // its confirmation (a million files would take minutes), which shows
    // the total of the whole walk.
    rows.push_back({"million_records",
                    [] {
                        constexpr uint32_t N = 1000000;
                        Case c;
                        c.installer = Prefix() + Header("Many", 1);
                        c.installer.reserve(c.installer.size() + (N + 1) * (ENTRY_SIZE + 1));
                        for (uint32_t i = 0; i < N; ++i) c.installer += testpe::Record(DataAt(N) + i, 1, 0);
                        c.installer += END + std::string(N, 'm');
                        c.installs = {};
                        return c;
                    },
                    [](sim::Config& m) { m.message_box_answers = {IDCANCEL}; }, "1,000,000", 0, "", 0, "",
                    Nothing, Extract::TestOnly, false, nullptr});

    // Entry offsets. Past the end: a stored entry is created empty, a
    // compressed one decodes from nothing to its full size.
    rows.push_back({"offsets_past_end",
                    [] {
                        Case c;
                        uint32_t past = DataAt(3) + uint32_t(SAVER.size()) + 4096;
                        c.installer = Package("Far", 1,
                                              {testpe::Record(DataAt(3), uint32_t(SAVER.size()), 0),
                                               testpe::Record(past, 100, 0),
                                               testpe::Record(past + 100, 50, 700, ".BIN"), END},
                                              SAVER);
                        c.installs = {{SCR, SAVER}}; // and more, checked below
                        c.installs_known = false;
                        return c;
                    },
                    nullptr, "3,800", 1, "past the end of the file", 1, "not extracted", Only({SCR}),
                    Extract::Run, true,
                    [](const Case&, const InstallerRun& run) {
                        EXPECT_EQ(Installed(run, SCR), SAVER);
                        EXPECT_EQ(Installed(run, DAT), "");
                        EXPECT_EQ(Installed(run, Numbered("FILE0001.BIN")).size(), 700u);
                    }});
    // At and above 2^31 no seek reaches the data: a stored entry gets no
    // bytes from elsewhere and a compressed one no file.
    rows.push_back({"offsets_at_2_GiB",
                    [] {
                        Case c;
                        c.installer = Package("High", 1,
                                              {testpe::Record(DataAt(3), uint32_t(SAVER.size()), 0),
                                               testpe::Record(0x80000000u, 100, 0),
                                               testpe::Record(0xFFFFFFF0u, 50, 700, ".BIN"), END},
                                              SAVER);
                        c.installs = {{SCR, SAVER}, {DAT, ""}};
                        return c;
                    },
                    nullptr, "3,800", 1, "is 2^31 or more", 1, "not extracted", Only({SCR}), Extract::Run,
                    true, nullptr});
    // Data that is the table itself: the bytes are copied as they are.
    rows.push_back({"offset_into_table",
                    [] {
                        Case c;
                        c.installer = Package("Self", 1,
                                              {testpe::Record(DataAt(2), uint32_t(SAVER.size()), 0),
                                               testpe::Record(Start() + HEADER_SIZE, 48, 0), END},
                                              SAVER);
                        c.installs = {{SCR, SAVER}, {DAT, c.installer.substr(Start() + HEADER_SIZE, 48)}};
                        return c;
                    },
                    nullptr, "3,048", 1, "overlaps the package header and entry table", 1, "not extracted",
                    Only({SCR}), Extract::Run, true, nullptr});
    // stored_size past the end: the stored entry gets what is there, the
    // compressed one (its whole stream at the end of the file) decodes.
    rows.push_back({"stored_size_larger_than_file",
                    [] {
                        Case c;
                        std::string stream = Compress(SETTINGS);
                        c.installer = Package("Long", 1,
                                              {testpe::Record(DataAt(3), uint32_t(SAVER.size()), 0),
                                               testpe::Record(DataAt(3), 0x10000000u, 0),
                                               testpe::Record(DataAt(3) + uint32_t(SAVER.size()), 0x7FFFFFFFu,
                                                              uint32_t(SETTINGS.size()), ".TXT"),
                                               END},
                                              SAVER + stream);
                        c.installs = {{SCR, SAVER}, {DAT, SAVER + stream}, {Numbered("FILE0001.TXT"), SETTINGS}};
                        return c;
                    },
                    nullptr, "268,439,356", 1, "cut short by the end of the file", 1, "not extracted",
                    Only({SCR}), Extract::Run, true, nullptr});

    // Sizes. 2^31 and above counts as negative: an empty file.
    rows.push_back({"unpacked_size_2_GiB_and_above",
                    [] {
                        Case c;
                        c.installer = Package("Negative", 1,
                                              {testpe::Record(DataAt(2), 10, 0x80000000u),
                                               testpe::Record(DataAt(2), 10, 0xFFFFFFFFu), END},
                                              std::string(10, 'n'));
                        c.installs = {{SCR, ""}, {DAT, ""}};
                        return c;
                    },
                    nullptr, "2,147,483,647", 1, "the installer's decoder would write an empty file", 1,
                    "not extracted", Nothing, Extract::Run, true, nullptr});
    // The stream is cut in half; zero bits make up the rest, to the size.
    rows.push_back({"stream_ends_early",
                    [] {
                        Case c;
                        std::string stream = Compress(SETTINGS);
                        stream.resize(stream.size() / 2);
                        c.installer = Package("Cut", 1,
                                              {testpe::Record(DataAt(2), uint32_t(SAVER.size()), 0),
                                               testpe::Record(DataAt(2) + uint32_t(SAVER.size()),
                                                              uint32_t(stream.size()), uint32_t(SETTINGS.size())),
                                               END},
                                              SAVER + stream);
                        c.installs = {{SCR, SAVER}}; // and more, checked below
                        c.installs_known = false;
                        return c;
                    },
                    nullptr, "3,900", 1, "more bits than its", 1, "more bits than its", Only({SCR}),
                    Extract::Run, true,
                    [](const Case&, const InstallerRun& run) {
                        const std::string dat = Installed(run, DAT);
                        ASSERT_EQ(dat.size(), SETTINGS.size());
                        EXPECT_EQ(dat.substr(0, 100), SETTINGS.substr(0, 100));
                    }});
    // A first item that copies window positions 4066..4095, never written
    // in this entry: they hold the first 30 bytes of the entry before.
    rows.push_back({"copy_from_unwritten_window",
                    [] {
                        Case c;
                        std::string first = "0123456789abcdefghijklmnopqrstUVWXYZ and the rest";
                        std::string stream = Compress(first);
                        std::string copy = FirstMatchStream(MATCH_MAX, WINDOW_SIZE - 1);
                        c.installer = Package("Window", 1,
                                              {testpe::Record(DataAt(2), uint32_t(stream.size()),
                                                              uint32_t(first.size())),
                                               testpe::Record(DataAt(2) + uint32_t(stream.size()),
                                                              uint32_t(copy.size()), MATCH_MAX),
                                               END},
                                              stream + copy);
                        c.installs = {{SCR, first}, {DAT, first.substr(0, MATCH_MAX)}};
                        return c;
                    },
                    nullptr, "79", ANY, "", ANY, "", Everything, Extract::Run, true, nullptr});
    // The same as the first entry of a process: nothing was left there, so
    // the installer and the tool give 30 zero bytes.
    rows.push_back({"copy_from_unwritten_window_first_entry",
                    [] {
                        Case c;
                        std::string copy = FirstMatchStream(MATCH_MAX, WINDOW_SIZE - 1);
                        c.installer = Package("Window", 1,
                                              {testpe::Record(DataAt(1), uint32_t(copy.size()), MATCH_MAX), END},
                                              copy);
                        c.installs = {{SCR, std::string(MATCH_MAX, '\0')}};
                        return c;
                    },
                    nullptr, "30", ANY, "", ANY, "", Everything, Extract::Run, true, nullptr});
    // A last match running past unpacked_size: the file still ends there.
    rows.push_back({"match_past_unpacked_size",
                    [] {
                        Case c;
                        std::string three = FirstMatchStream(3, 0);
                        std::string thirty = FirstMatchStream(MATCH_MAX, 0);
                        c.installer = Package("Over", 1,
                                              {testpe::Record(DataAt(2), uint32_t(three.size()), 1),
                                               testpe::Record(DataAt(2) + uint32_t(three.size()),
                                                              uint32_t(thirty.size()), 29),
                                               END},
                                              three + thirty);
                        c.installs = {{SCR, " "}, {DAT, std::string(29, ' ')}};
                        return c;
                    },
                    nullptr, "30", ANY, "", ANY, "", Everything, Extract::Run, true, nullptr});

    // Extension fields that try to leave the data directory or are no
    // plain name. The installer uses the bytes as they stand (here on the
    // simulated Windows, whose names are the host's); a separator leads to
    // a missing directory or to the data directory itself, so nothing
    // lands outside. The tool makes each one safe.
    rows.push_back({"unsafe_extensions",
                    [] {
                        Case c;
                        std::vector<testpe::Entry> entries = {Stored(SAVER), Stored("dat")};
                        const char* extensions[] = {"\\x", "/..", "..", ":ab", "\x01\x1b[", "\xe9\xff", "\\..\\"};
                        for (const char* e : extensions) entries.push_back(Stored(std::string("f:") + e, e));
                        c.installer = testpe::BuildInstaller("Paths", 0, entries);
                        c.installs = {{SCR, SAVER},
                                      {DAT, "dat"},
                                      {Numbered("FILE0002.."), "f:.."},
                                      {Numbered("FILE0003:ab"), "f::ab"},
                                      {Numbered("FILE0004\x01\x1b["), "f:\x01\x1b["},
                                      {Numbered("FILE0005\xe9\xff"), "f:\xe9\xff"}};
                        return c;
                    },
                    nullptr, "3,036", 1, "is not a plain part of a file name", 0, "is not a safe part",
                    nullptr, Extract::Run, false, nullptr});
    // FILE numbers run on past 65535 without wrapping.
    rows.push_back({"file_numbers_past_65535",
                    [] {
                        Case c;
                        std::vector<testpe::Entry> entries = {Stored(SAVER), Stored("dat")};
                        c.installs = {{SCR, SAVER}, {DAT, "dat"}};
                        for (uint32_t n = 65535; n < 65535 + 600; ++n) {
                            std::string data = "n" + std::to_string(n);
                            entries.push_back(Stored(data, ".N"));
                            c.installs[Numbered("FILE" + std::to_string(n) + ".N")] = data;
                        }
                        c.installer = testpe::BuildInstaller("Numbers", 65535, entries);
                        return c;
                    },
                    nullptr, "6,603", 0, "", 0, "", Everything, Extract::Run, true, nullptr});

    // Text from the package in messages: no format sequence is expanded,
    // no byte is changed, and the tool keeps every byte off the terminal.
    rows.push_back({"hostile_title",
                    [] { return Good("%s%n%x%%&&\x80\x81\x9f\xa0\xff\x1b[2J\x07\x08 %d%p%s!%n\xe9"); }, nullptr,
                    "3,900", 0, "", 0, "", Everything, Extract::Run, true,
                    [](const Case&, const InstallerRun& run) {
                        const std::string title = "%s%n%x%%&&\x80\x81\x9f\xa0\xff\x1b[2J\x07\x08 %d%p%s!%n\xe9";
                        ASSERT_EQ(title.size(), package::TITLE_SIZE);
                        ASSERT_FALSE(run.boxes.empty());
                        EXPECT_EQ(run.boxes.back().caption, title + " Screen Saver Installation");
                        EXPECT_NE(ConfirmationText(run).find("(" + title + " Screen Saver)"), std::string::npos);
                        ASSERT_FALSE(run.dialogs.empty());
                        EXPECT_EQ(run.dialogs[0].window_text, title + " Screen Saver Installation");
                        EXPECT_EQ(run.dialogs[0].item_text.at(1001), title + " Screen Saver");
                    }});

    // Bombs. One stored byte claims 2 GiB − 1: the installer shows and
    // checks that size as ever. With too little space it asks, and Cancel
    // stops it before anything is written.
    auto bomb = [] {
        Case c;
        c.installer = Package("Bomb", 1, {testpe::Record(DataAt(1), 1, 0x7FFFFFFFu), END}, "\x00");
        c.installs = {};
        return c;
    };
    rows.push_back({"bomb_one_byte_claims_2_GiB", bomb,
                    [](sim::Config& m) {
                        m.free_bytes = 1ull << 30;
                        m.message_box_answers = {IDCANCEL};
                    },
                    nullptr, 1, "decompression bomb", 1, "decompression bomb", Nothing, Extract::Refused, false,
                    [](const Case&, const InstallerRun& run) {
                        ASSERT_EQ(run.boxes.size(), 1u);
                        EXPECT_EQ(run.boxes[0].caption, "Disk Full");
                        EXPECT_NE(run.boxes[0].text.find("need 2,097,151 kilobytes"), std::string::npos);
                        EXPECT_NE(run.boxes[0].text.find("only have 1,048,576 kilobytes"), std::string::npos);
                    }});
    // With room enough it decodes until the disk is full: the first short
    // write ends the process inside the extraction, as it must.
    rows.push_back({"bomb_one_byte_claims_2_GiB_disk_full",
                    [bomb] {
                        Case c = bomb();
                        c.installs_known = false;
                        return c;
                    },
                    [](sim::Config& m) { m.short_write_at = 3; }, "2,147,483,647", 1, "decompression bomb", 1,
                    "decompression bomb", Nothing, Extract::Refused, false,
                    [](const Case&, const InstallerRun& run) {
                        EXPECT_TRUE(run.process_ended);
                        EXPECT_LE(Installed(run, SCR).size(), 3u * STREAM_BUFFER_SIZE);
                    }});
    // Sixty-four entries decoding one stream: the installer writes each.
    rows.push_back({"bomb_entries_share_one_stream",
                    [] {
                        Case c;
                        std::string data = Text(64 * 1024, 3);
                        std::string stream = Compress(data);
                        std::vector<std::string> records;
                        for (int i = 0; i < 64; ++i) {
                            records.push_back(testpe::Record(DataAt(64), uint32_t(stream.size()), uint32_t(data.size()), ".R"));
                            char number[16];
                            std::snprintf(number, sizeof number, "FILE%04d.R", i - 1);
                            c.installs[i == 0 ? SCR : i == 1 ? DAT : Numbered(number)] = data;
                        }
                        records.push_back(END);
                        c.installer = Package("Shared", 1, records, stream);
                        return c;
                    },
                    nullptr, "4,194,304", 1, "overlaps the data of entry 0", 1, "not extracted", Only({SCR}),
                    Extract::Run, true, nullptr});
    // Stored sizes whose sum passes 2^32: the installer shows the wrapped
    // total (16 bytes) and copies what the file holds.
    rows.push_back({"bomb_total_wraps",
                    [] {
                        Case c;
                        std::string dat(32, 'd');
                        c.installer = Package("Wrap", 1,
                                              {testpe::Record(DataAt(2) + 32, 0xFFFFFFF0u, 0),
                                               testpe::Record(DataAt(2), 32, 0), END},
                                              dat + "saver!!!");
                        c.installs = {{SCR, "saver!!!"}, {DAT, dat}};
                        return c;
                    },
                    nullptr, "16", 1, "passes 4 GiB", 1, "not extracted", Nothing, Extract::Run, true, nullptr});
    return rows;
}

// ---------------------------------------------------------------------------
// The test

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A table's test with a scratch directory of its own for the tool.
template <typename Param>
class ToolDirectoryTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorelta-malformed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

bool WriteBytes(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

class MalformedTest : public ToolDirectoryTest<Row> {};

TEST_P(MalformedTest, InstallerAndToolDoWhatTheRowSays) {
    const Row& row = GetParam();
    const Case c = row.build();

    // The installer.
    sim::Config machine;
    if (row.machine) row.machine(machine);
    const InstallerRun run = RunInstaller(c.installer, machine, row.name);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.outside.empty()) << "written outside the Windows directory: " << run.outside[0];
    // Nothing left open. A process ended inside a compressed entry holds
    // that entry's two streams and the transfer buffer, which its end
    // releases; the package handle is closed before every such entry.
    EXPECT_EQ(run.open_files, 0) << "file handles left open";
    EXPECT_EQ(run.open_finds, 0) << "find handles left open";
    EXPECT_EQ(run.open_streams, run.process_ended ? 2 : 0) << "streams left open";
    EXPECT_EQ(run.local_blocks, run.process_ended ? 1 : 0) << "memory left allocated";
    if (c.installs_known) {
        EXPECT_EQ(Difference(run.files, c.installs), "") << "installed";
    }
    const std::string confirmation = ConfirmationText(run);
    if (row.total) {
        EXPECT_NE(confirmation.find(std::string("will take ") + row.total + " bytes."), std::string::npos)
            << confirmation;
    } else {
        EXPECT_EQ(confirmation, "");
    }
    if (row.more) row.more(c, run);

    // The tool.
    const fs::path installer = dir_ / "Sample.exe";
    ASSERT_TRUE(WriteBytes(installer, c.installer));
    // Never a crash or a usage error: 0 or 1, and the row's status. No
    // byte of the package reaches a message unescaped.
    auto well_ended = [](const ToolRun& r) {
        for (char c : r.err)
            if ((uint8_t(c) < 0x20 && c != '\n') || c == 0x7F) return false;
        return !r.timed_out && (r.status == 0 || r.status == 1);
    };
    ToolRun check = RunTool({"check", installer.string()});
    EXPECT_TRUE(well_ended(check)) << "check: status " << check.status << "\n" << check.err;
    if (row.check_status != ANY) {
        EXPECT_EQ(check.status, row.check_status) << check.err;
    }
    // What the file is, check tells in its verdict line; anomalies go to
    // standard error.
    EXPECT_NE((check.err + check.out).find(row.check_says), std::string::npos) << check.err;

    if (row.extract == Extract::TestOnly) {
        ToolRun test = RunTool({"extract", "--test", installer.string()});
        EXPECT_TRUE(well_ended(test)) << "extract --test: status " << test.status;
        EXPECT_EQ(test.status, 0) << test.err;
        return;
    }
    const fs::path plain = dir_ / "plain", forced = dir_ / "forced";
    ToolRun extract = RunTool({"extract", "-d", plain.string(), installer.string()});
    EXPECT_TRUE(well_ended(extract)) << "extract: status " << extract.status << "\n" << extract.err;
    if (row.extract_status != ANY) {
        EXPECT_EQ(extract.status, row.extract_status) << extract.err;
    }
    EXPECT_NE(extract.err.find(row.extract_says), std::string::npos) << extract.err;
    const Files written = ReadTree(plain);
    if (row.extract_writes) {
        const Files expected = row.extract_writes(c);
        EXPECT_EQ(Difference(written, expected), "") << "extract";
    }
    // A bomb forced would write gigabytes: that is what --force is for.
    Files forced_files;
    if (row.extract == Extract::Run) {
        ToolRun force = RunTool({"extract", "--force", "-d", forced.string(), installer.string()});
        EXPECT_TRUE(well_ended(force)) << "extract --force: status " << force.status << "\n" << force.err;
        forced_files = ReadTree(forced);
    }
    if (row.force_is_installer) {
        EXPECT_EQ(Difference(forced_files, run.files), "") << "extract --force";
    }
    // Whatever the names, every file stays below the directory given.
    for (const Files* files : {&written, static_cast<const Files*>(&forced_files)}) {
        for (const auto& [name, bytes] : *files) EXPECT_EQ(name.find(".."), std::string::npos) << name;
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "Sample.exe" || name == "plain" || name == "forced") << "tool wrote " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The window tail in every form of the tool

// Window positions 4066..4095 are all an entry inherits: the installer
// decodes its compressed entries once each, in table order, in one process,
// and a malformed stream that copies those positions before writing them
// gets what the compressed entries before it left there (zeros before the
// first). Each row is a package of such streams, with the bytes that
// follow from that; the tool must give every entry the installer's bytes
// however it is asked for them.
struct TailItem {
    enum Kind { Text, Plain, Read } kind;
    std::string data; // Text: compressed, Plain: stored; the file's bytes
    int shift = 0;    // Read: the copy starts at 4066 + shift
};

TailItem TextEntry(const std::string& data) { return {TailItem::Text, data}; }
TailItem StoredEntry(const std::string& data) { return {TailItem::Plain, data}; }
// One match of 30 from 4096 - shift back: the tail from `shift` on, each
// byte read before this entry writes it, then `shift` of the spaces.
TailItem TailRead(int shift) { return {TailItem::Read, "", shift}; }

struct TailRow {
    const char* name;
    std::vector<TailItem> items;
};

void PrintTo(const TailRow& row, std::ostream* os) { *os << row.name; }

struct TailPackage {
    std::vector<testpe::Entry> entries;
    std::vector<std::string> installs; // by entry
};

TailPackage BuildTailPackage(const TailRow& row) {
    TailPackage p;
    std::string tail(MATCH_MAX, '\0');
    for (const TailItem& item : row.items) {
        std::string out = item.data;
        if (item.kind == TailItem::Plain) {
            p.entries.push_back(Stored(out, ".W"));
        } else if (item.kind == TailItem::Text) {
            p.entries.push_back(Compressed(out, ".W"));
        } else {
            std::string stream = FirstMatchStream(MATCH_MAX, WINDOW_SIZE - 1 - item.shift);
            p.entries.push_back(testpe::Entry{stream, uint32_t(MATCH_MAX), ".W"});
            out = tail.substr(size_t(item.shift)) + std::string(size_t(item.shift), ' ');
        }
        size_t written = std::min(out.size(), tail.size());
        if (item.kind != TailItem::Plain) tail.replace(0, written, out, 0, written);
        p.installs.push_back(out);
    }
    return p;
}

// Where entry `index` of a package with first file number 1 goes.
std::string TailTarget(size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%04zu.W", index - 1);
    return index == 0 ? SCR : index == 1 ? DAT : Numbered(name);
}

const std::string TEXT_1 = Text(200, 4);
const std::string TEXT_2 = Text(90, 5);

const TailRow TAIL_ROWS[] = {
    {"after_one_entry", {TextEntry(TEXT_1), TailRead(0)}},
    {"stored_entry_between", {TextEntry(TEXT_1), StoredEntry("dat"), TailRead(0)}},
    {"read_shifted_twice", {TextEntry(TEXT_1), TailRead(5), TailRead(7)}},
    {"entry_shorter_than_the_tail", {TextEntry(TEXT_1), StoredEntry("dat"), TextEntry("ten bytes!"), TailRead(0)}},
    {"the_later_of_two_entries", {TextEntry(TEXT_1), TextEntry(TEXT_2), StoredEntry("dat"), TailRead(12)}},
    {"first_of_the_process", {TailRead(0), StoredEntry("dat"), TailRead(3)}},
    {"first_and_last", {TailRead(9), StoredEntry("dat"), TextEntry(TEXT_2), TailRead(0)}},
};

class WindowTailTest : public ToolDirectoryTest<TailRow> {};

TEST_P(WindowTailTest, EveryFormOfTheToolGivesTheInstallersBytes) {
    const TailPackage package = BuildTailPackage(GetParam());
    const std::string bytes = testpe::BuildInstaller("Tail", 1, package.entries);
    const InstallerRun run = RunInstaller(bytes, sim::Config(), GetParam().name);
    Files installs;
    std::string all;
    for (size_t i = 0; i < package.installs.size(); ++i) {
        installs[TailTarget(i)] = package.installs[i];
        all += package.installs[i];
    }
    ASSERT_EQ(Difference(run.files, installs), "") << "installed";

    const fs::path installer = dir_ / "Sample.exe";
    ASSERT_TRUE(WriteBytes(installer, bytes));
    ToolRun check = RunTool({"check", installer.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    ToolRun test = RunTool({"extract", "-t", installer.string()});
    EXPECT_EQ(test.status, 0) << test.err;
    ToolRun extract = RunTool({"extract", "-d", (dir_ / "all").string(), installer.string()});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(Difference(ReadTree(dir_ / "all"), run.files), "") << "extract";
    ToolRun to_stdout = RunTool({"extract", "--stdout", installer.string()});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, all) << "extract --stdout";
    for (size_t i = 0; i < package.installs.size(); ++i) {
        const fs::path one = dir_ / ("entry" + std::to_string(i));
        ToolRun r = RunTool({"extract", "--entry", std::to_string(i), "-d", one.string(), installer.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Difference(ReadTree(one), {{TailTarget(i), run.files.at(TailTarget(i))}}), "")
            << "extract --entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, WindowTailTest, ::testing::ValuesIn(TAIL_ROWS),
                         [](const ::testing::TestParamInfo<TailRow>& info) { return std::string(info.param.name); });

// The package's title on a terminal and in --json: no byte of it drives
// the terminal, and the document stays valid UTF-8 with the title
// converted from its code page.
TEST(MalformedTitleTest, ToolKeepsTitleBytesOffTheTerminalAndValidInJson) {
    char pattern[] = "/tmp/vorelta-malformed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string installer = (dir / "Sample.exe").string();
    ASSERT_TRUE(WriteBytes(installer, Good("%s%n&&\x80\x81\x9d\xff\x1b[2J\x07\x1b]0;pwned\x07" "31m").installer));
    ToolRun tty = RunTool({"list", installer}, true);
    EXPECT_EQ(tty.status, 0);
    EXPECT_NE(tty.out.find("%s%n&&"), std::string::npos) << tty.out;
    for (char c : tty.out)
        EXPECT_TRUE(c == '\n' || c == '\r' || c == '\t' || uint8_t(c) >= 0x20) << "control byte " << int(uint8_t(c));
    // Bytes the code page leaves undefined (0x81, 0x9D) must not pass as
    // C1 controls in UTF-8 either.
    EXPECT_EQ(tty.out.find("\xc2\x81"), std::string::npos);
    EXPECT_EQ(tty.out.find("\xc2\x9d"), std::string::npos);

    ToolRun json = RunTool({"list", "--json", installer});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"title\": \"%s%n&&\xe2\x82\xac"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\\u001b[2J"), std::string::npos) << json.out;
    // Valid UTF-8 throughout: every lead byte has its continuation bytes.
    for (size_t i = 0; i < json.out.size();) {
        uint8_t b = uint8_t(json.out[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        ASSERT_GE(extra, 0) << "byte " << int(b) << " at " << i;
        ASSERT_LT(i + size_t(extra), json.out.size()) << "cut at " << i;
        for (int k = 1; k <= extra; ++k) ASSERT_EQ(uint8_t(json.out[i + k]) & 0xC0, 0x80) << "at " << i;
        i += size_t(extra) + 1;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
