// The whole installation, InstallerMain through the simulated Windows, on
// arbitrary package bytes appended to a well-formed test PE. Every prompt is
// answered yes, so every input runs as far as the installer lets it. The run
// must end normally with status 0, leave no handle or memory behind, and
// write nothing but the screen saver in the Windows directory and files
// directly inside the data directory, none longer than its entry allows;
// entries 0 and 1, whose file names no other entry shares, must hold
// exactly what their records say, and `vorelta extract --force` must give
// them the same bytes.
#include "cli/cli.h"
#include "cli/console.h"
#include "decoder/decoder.h"
#include "installer/installer.h"
#include "package/package.h"
#include "tests/sim/sim.h"
#include "pe_writer.h"
#include "fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decoded output a single run may ask for; larger inputs are passed over so
// that a run stays fast (bombs are the malformed table's business).
constexpr uint64_t OUTPUT_LIMIT = 256u << 10;

testpe::PeImage image;
std::string scratch;     // TMPDIR of this process: holds only the machine
std::string working_dir; // the current directory: must stay empty
std::string tool_dir;    // where the tool extracts

struct Bounds {
    uint64_t decoded = 0;  // sum of the compressed entries' sizes
    uint32_t largest = 0;  // the most bytes any entry may give its file
    size_t entries = 0;    // whole records before the terminator or the end
    package::PackageEntry first[2] = {}; // entries 0 and 1, whose names are their own
};

Bounds TableBounds(const uint8_t* data, size_t size) {
    Bounds b;
    for (size_t at = package::HEADER_SIZE; at + package::ENTRY_SIZE <= size;
         at += package::ENTRY_SIZE) {
        package::PackageEntry e = package::DecodeEntry(data + at);
        if (e.stored_size == 0) break;
        uint32_t most = e.stored_size;
        if (e.unpacked_size != 0) most = e.unpacked_size < 0x80000000u ? e.unpacked_size : 0;
        if (e.unpacked_size < 0x80000000u) b.decoded += e.unpacked_size;
        if (most > b.largest) b.largest = most;
        if (b.entries < 2) b.first[b.entries] = e;
        ++b.entries;
    }
    return b;
}

// What entry 0 or 1 must leave in its file. A compressed entry decodes to
// exactly unpacked_size bytes (none when that counts as negative) and makes
// no file when its offset cannot be sought; a stored one holds the bytes the
// file has at its offset, up to stored_size (none past 2 GiB).
void CheckNamedEntry(const package::PackageEntry& e, const std::string& installer,
                     const std::string* written) {
    const bool reachable = e.offset < package::OFFSET_LIMIT;
    if (e.unpacked_size != 0) {
        if (!reachable) {
            Require(written == nullptr, "a compressed entry past 2 GiB made a file");
            return;
        }
        Require(written != nullptr, "a compressed entry made no file");
        uint32_t size = e.unpacked_size < 0x80000000u ? e.unpacked_size : 0;
        Require(written->size() == size, "a compressed entry's file is not unpacked_size long");
        return;
    }
    Require(written != nullptr, "a stored entry made no file");
    std::string expected;
    if (reachable && e.offset < installer.size()) expected = installer.substr(e.offset, e.stored_size);
    Require(*written == expected, "a stored entry's file differs from its bytes");
}

bool ReadHostFile(const std::string& path, std::string* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
    std::fclose(f);
    return true;
}

// The tool's extract --force of the same installer gives entries 0 and 1
// what the installer gave them (or, like it, no file).
void CompareWithTool(const std::string& installer_path, const std::string* named[2]) {
    cli::ExtractOptions options;
    options.installers = {installer_path};
    options.directory = tool_dir;
    options.force = true;
    const int status = cli::RunExtract(options);
    Require(status == cli::EXIT_OK || status == cli::EXIT_BAD_INPUT, "extract --force: status not 0 or 1");
    const std::string paths[2] = {tool_dir + "/SAMPLE.SCR", tool_dir + "/QUILMONT/VORELTA/Sample/Sample.DAT"};
    for (int i = 0; i < 2; ++i) {
        std::string bytes;
        const bool there = ReadHostFile(paths[i], &bytes);
        Require(there == (named[i] != nullptr), "extract --force and the installer disagree on a file");
        Require(!there || bytes == *named[i], "extract --force and the installer wrote different bytes");
    }
    std::error_code ignored;
    std::filesystem::remove_all(tool_dir, ignored);
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    image = testpe::BuildPe();
    char dir[] = "/tmp/vorelta-install-XXXXXX";
    Require(mkdtemp(dir) != nullptr, "mkdtemp");
    scratch = dir;
    working_dir = scratch + "/cwd";
    Require(mkdir(working_dir.c_str(), 0755) == 0 && chdir(working_dir.c_str()) == 0, "cwd");
    setenv("TMPDIR", scratch.c_str(), 1);
    tool_dir = scratch + "/tool";
    cli::SetVerbosity(cli::Verbosity::Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bounds bounds = TableBounds(data, size);
    if (bounds.decoded > OUTPUT_LIMIT) return -1;

    sim::Config config;
    sim::Reset(config);
    std::string file = image.bytes.substr(0, image.package_start);
    file.append(reinterpret_cast<const char*>(data), size);
    sim::PutFile(config.module_path, file);

    // A new process: window positions 4066..4095, which a hostile stream
    // may copy before writing them, start as zeros, as in the tool's pass.
    ResetDecoderWindow();
    int status = -1;
    try {
        status = InstallerMain(sim::instance(), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    } catch (const sim::ProcessExit&) {
        Require(false, "the process ended inside the installation");
    } catch (const sim::WouldBlock&) {
        Require(false, "the message loop would wait for ever");
    }
    Require(status == 0, "exit status not 0");
    Require(sim::open_file_handles() == 0, "a file handle left open");
    Require(sim::open_streams() == 0, "a stream left open");
    Require(sim::open_find_handles() == 0, "a find handle left open");
    Require(sim::local_allocs_outstanding() == 0, "local memory not released");

    const std::string windows = config.windows_dir + "\\";
    const std::string saver = windows + "SAMPLE.SCR";
    const std::string data_dir = windows + "QUILMONT\\VORELTA\\Sample\\";
    const std::string dat = data_dir + "Sample.DAT";
    const std::string* named[2] = {nullptr, nullptr};
    const std::map<std::string, std::string> files = sim::AllFiles();
    for (const auto& [path, bytes] : files) {
        if (strcasecmp(path.c_str(), config.module_path.c_str()) == 0) continue;
        if (strcasecmp(path.c_str(), saver.c_str()) == 0) {
            named[0] = &bytes;
            continue;
        }
        if (strcasecmp(path.c_str(), dat.c_str()) == 0) named[1] = &bytes;
        Require(StartsWithNoCase(path, data_dir), "a file outside the data directory");
        Require(path.find('\\', data_dir.size()) == std::string::npos,
                "a file below the data directory");
        Require(bytes.size() <= bounds.largest, "a data file longer than any entry allows");
    }
    for (size_t i = 0; i < 2; ++i) {
        if (i < bounds.entries)
            CheckNamedEntry(bounds.first[i], file, named[i]);
        else
            Require(named[i] == nullptr, "a file for an entry the table does not hold");
    }
    CompareWithTool(sim::HostPath(config.module_path), named);
    Require(Names(working_dir).empty(), "a file written in the current directory");
    for (const std::string& name : Names(scratch))
        Require(name == "cwd" || name.rfind("vorelta-sim-", 0) == 0, "a file written in TMPDIR");
    return 0;
}
