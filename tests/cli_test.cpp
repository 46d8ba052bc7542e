// The vorelta tool, run as a process the way people and scripts run it:
// round trips through pack and extract, list in both forms, every refusal
// of pack, path safety of extract, hostile destinations, each anomaly check
// reports, and the command line's usage errors. A few pure helpers are
// tested directly.
#include "cli/targets.h"
#include "cli/text.h"
#include "package/format.h"
#include "pe_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

struct ToolRun {
    int status; // exit status; -1 when the process did not exit normally
    std::string out, err;
};

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Where the first difference lies, for a message that says more than
// "differ".
std::string FirstDifference(const std::string& want, const std::string& got) {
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
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 23);
    }
    return s;
}

std::string Text(size_t n) {
    static const char* words[] = {"screen ", "saver ", "the ", "night ", "sky ", "stars\n",
                                  "fish ", "tank ", "bubbles ", "of ", "a "};
    std::string s;
    uint32_t seed = 7;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 11];
    }
    return s.substr(0, n);
}

std::string Runs(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += std::string(1 + i % 40, char('A' + i % 7));
    return s.substr(0, n);
}

std::string Header(const std::string& title, uint16_t first_number) {
    std::string h = title;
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
        return image_.bytes.substr(0, image_.package_start) +
               testpe::BuildPackage(image_.package_start, title, first, entries);
    }
    std::string AtPackageStart(const std::string& package) const {
        return image_.bytes.substr(0, image_.package_start) + package;
    }

protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-cli-XXXXXX";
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
    // given (a path such as /dev/full), else it is captured.
    ToolRun Tool(const std::vector<std::string>& args, const std::string& stdout_to = "") {
        std::string cmd = "cd " + Quote(dir_.string()) + " && " + Quote(VORELTA_TOOL_PATH);
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote(stdout_to.empty() ? P("stdout.txt") : stdout_to);
        cmd += " 2>" + Quote(P("stderr.txt"));
        int raw = std::system(cmd.c_str());
        ToolRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = stdout_to.empty() ? ReadFile(P("stdout.txt")) : std::string();
        r.err = ReadFile(P("stderr.txt"));
        fs::remove(P("stdout.txt"));
        fs::remove(P("stderr.txt"));
        return r;
    }

    uint32_t start() const { return image_.package_start; }

    // Every regular file below `root`, relative to it.
    static std::set<std::string> FilesBelow(const fs::path& root) {
        std::set<std::string> files;
        if (!fs::exists(root)) return files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).string());
        return files;
    }

    fs::path dir_;
    testpe::PeImage image_;
};

// ------------------------------------------------- pack, then extract

struct RoundTripCase {
    const char* name;
    const char* method; // "" for the default
    std::vector<std::string> inputs;
};

std::vector<std::string> ManyInputs() {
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
};

class RoundTripTest : public ToolTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Input names give entry 0, entry 1 and the numbered files their names.
std::string InputName(size_t i) {
    if (i == 0) return "saver.scr";
    if (i == 1) return "saver.dat";
    const char* ext[] = {".TMP", ".a", "", ".bin"};
    return "f" + std::to_string(i) + ext[i % 4];
}

std::string ExtractedName(size_t i, uint32_t first) {
    if (i == 0) return "SAMPLE.SCR";
    if (i == 1) return "QUILMONT/VORELTA/Sample/Sample.DAT";
    char number[16];
    std::snprintf(number, sizeof number, "%04u", unsigned(first + i - 2));
    const char* ext[] = {".TMP", ".a", "", ".bin"};
    return std::string("QUILMONT/VORELTA/Sample/FILE") + number + ext[i % 4];
}

TEST_P(RoundTripTest, ExtractGivesBackEveryInput) {
    const RoundTripCase& c = GetParam();
    std::vector<std::string> args = {"pack", "-o", "Sample.exe", "--title", "Round trip",
                                     "--first-number", "7", "--stub", "stub.exe"};
    if (*c.method) args.push_back(c.method);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        WriteFile(dir_ / InputName(i), c.inputs[i]);
        args.push_back(InputName(i));
    }
    ToolRun pack = Tool(args);
    ASSERT_EQ(pack.status, 0) << pack.err;

    ToolRun check = Tool({"check", "Sample.exe"});
    EXPECT_EQ(check.status, 0) << check.err;
    ToolRun test = Tool({"extract", "-t", "Sample.exe"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_FALSE(fs::exists(dir_ / "SAMPLE.SCR"));

    ToolRun extract = Tool({"extract", "-d", "out", "Sample.exe"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    std::set<std::string> expected;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        std::string name = ExtractedName(i, 7);
        expected.insert(name);
        std::string got = ReadFile(dir_ / "out" / name);
        EXPECT_EQ(got, c.inputs[i]) << name << ": " << FirstDifference(c.inputs[i], got);
    }
    EXPECT_EQ(FilesBelow(dir_ / "out"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTest, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, DefaultStoresWhatDoesNotShrinkAndCompressesTheRest) {
    WriteFile(dir_ / "noise.scr", RandomBytes(5000, 3));
    WriteFile(dir_ / "text.dat", Text(5000));
    ASSERT_EQ(Tool({"pack", "-o", "S.exe", "--title", "t", "--stub", "stub.exe", "noise.scr",
                    "text.dat"}).status, 0);
    ToolRun list = Tool({"list", "--json", "S.exe"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\"index\": 0, \"path\": \"C:\\\\WINDOWS\\\\S.SCR\""), std::string::npos);
    size_t second = list.out.find("\"index\": 1");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(list.out.find("\"method\": \"stored\""), std::string::npos);
    EXPECT_NE(list.out.find("\"method\": \"compressed\"", second), std::string::npos);
}

TEST_F(ToolTest, PackageWithoutEntriesExtractsNothing) {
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

// Paths are this machine's: a folder named like a drive is an ordinary
// folder, reached the same way with or without "./" in front.
TEST_F(ToolTest, AFolderNamedLikeADriveIsAnOrdinaryFolder) {
    WriteFile(dir_ / "sample.scr", Text(5000));
    fs::create_directories(dir_ / "C:");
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
    ASSERT_EQ(Tool({"extract", "-d", "C:/out", "C:/Lumina.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "C:" / "out" / "LUMINA.SCR"), Text(5000));
}

TEST_F(ToolTest, PackWritesTheLayoutTheInstallerReads) {
    WriteFile(dir_ / "a.scr", "saver");
    WriteFile(dir_ / "b.dat", "data!");
    ASSERT_EQ(Tool({"pack", "-o", "L.exe", "--title", "Layout", "--first-number", "19",
                    "--store", "--stub", "stub.exe", "a.scr", "b.dat"}).status, 0);
    std::string expected = Installer("Layout", 19, {{"saver", 0, ""}, {"data!", 0, ""}});
    std::string got = ReadFile(dir_ / "L.exe");
    EXPECT_EQ(got, expected) << FirstDifference(expected, got);
}

// -------------------------------------------------------------- list

TEST_F(ToolTest, ListShowsWhatTheInstallerWouldDo) {
    WriteFile(dir_ / "s.scr", Text(3000));
    WriteFile(dir_ / "d.dat", Text(2000));
    WriteFile(dir_ / "x.TMP", Runs(1500));
    ASSERT_EQ(Tool({"pack", "-o", "Fishtank.exe", "--title", "Fish & 100% Tank",
                    "--first-number", "19", "--stub", "stub.exe", "s.scr", "d.dat", "x.TMP"})
                  .status, 0);
    ToolRun text = Tool({"list", "Fishtank.exe"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* want : {"title: \"Fish & 100% Tank\"", "first file number: 19",
                             "C:\\WINDOWS\\FISHTANK.SCR",
                             "C:\\WINDOWS\\QUILMONT\\VORELTA\\Fishtank\\Fishtank.DAT",
                             "C:\\WINDOWS\\QUILMONT\\VORELTA\\Fishtank\\FILE0019.TMP",
                             "  C:\\WINDOWS\\QUILMONT\\VORELTA\\Fishtank\n",
                             "SCRNSAVE.EXE = the short form of C:\\WINDOWS\\FISHTANK.SCR",
                             "install total: 6,500 bytes"})
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;

    ToolRun root = Tool({"list", "--windir", "C:\\", "Fishtank.exe"});
    EXPECT_NE(root.out.find("C:\\FISHTANK.SCR"), std::string::npos) << root.out;
    EXPECT_NE(root.out.find("C:\\QUILMONT\\VORELTA\\Fishtank\\Fishtank.DAT"), std::string::npos);
}

// A JSON checker: true when `s` is one well-formed document of valid UTF-8.
class JsonChecker {
public:
    explicit JsonChecker(const std::string& s) : s_(s) {}
    bool Valid() {
        if (cli::RepairUtf8(s_) != s_) return false;
        Space();
        if (!Value()) return false;
        Space();
        return i_ == s_.size();
    }

private:
    void Space() {
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
    }
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    bool Value() {
        Space();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '{') return Sequence('}', true);
        if (c == '[') return Sequence(']', false);
        if (c == '"') return String();
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(i_, std::strlen(word), word) == 0) return i_ += std::strlen(word), true;
        size_t begin = i_;
        while (i_ < s_.size() && std::strchr("-+.eE0123456789", s_[i_])) ++i_;
        return i_ > begin;
    }
    bool Sequence(char close, bool object) {
        ++i_;
        if (Eat(close)) return true;
        do {
            if (object && !(Space(), String() && Eat(':'))) return false;
            if (!Value()) return false;
        } while (Eat(','));
        return Eat(close);
    }
    bool String() {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            unsigned char c = s_[i_];
            if (c == '"') return ++i_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size()) return false;
                if (s_[i_] == 'u') {
                    if (i_ + 4 >= s_.size()) return false;
                    for (int k = 1; k <= 4; ++k)
                        if (!std::isxdigit(uint8_t(s_[i_ + k]))) return false;
                    i_ += 4;
                } else if (!std::strchr("\"\\/bfnrt", s_[i_])) {
                    return false;
                }
            }
        }
        return false;
    }

    const std::string& s_;
    size_t i_ = 0;
};

struct JsonCase {
    const char* name;
    std::string title;      // raw package bytes
    std::string extension;  // of the third entry
    const char* code_page;
    std::vector<std::string> expected; // fragments of the document
};

const JsonCase JSON_CASES[] = {
    {"Plain", "Night Sky", ".TMP", "1252",
     {"\"schema_version\": 1", "\"title\": \"Night Sky\"", "\"first_file_number\": 3",
      "FILE0003.TMP\"", "\"install_size_total\": 9", "\"install_size_total_text\": \"9\"",
      "\"directories\": [\"C:\\\\WINDOWS\\\\QUILMONT\""}},
    {"Windows1252", "Caf\xE9 \x80 \x93q\x94", ".\xE9t", "1252",
     {"\"title\": \"Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D\"", "FILE0003.\xC3\xA9t\""}},
    {"Cp437", "Caf\xE9", ".\x82", "437",
     {"\"title\": \"Caf\xCE\x98\"", "FILE0003.\xC3\xA9\""}},
    {"Latin1", "\x80\xFF", "", "latin1", {"\"title\": \"\xC2\x80\xC3\xBF\""}},
    {"ControlsAndQuotes", "a\"b\\c\x01\x1B[31m\x7F%s%n&", ".\n\t", "1252",
     {"\"title\": \"a\\\"b\\\\c\\u0001\\u001b[31m\\u007f%s%n&\"", "FILE0003.\\n\\t\""}},
    {"ThirtyTwoWithoutNul", std::string(32, 'W'), ".ABC", "1252",
     {"\"title\": \"" + std::string(32, 'W') + "\""}},
};

class ListJsonTest : public ToolTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(ListJsonTest, OneValidDocumentInUtf8) {
    const JsonCase& c = GetParam();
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

TEST_F(ToolTest, ListJsonStaysValidForADamagedInstaller) {
    std::string bytes = Installer("T", 1, {{"abc", 0, ""}});
    WriteFile(dir_ / "Cut.exe", bytes.substr(0, start() + 40));
    ToolRun list = Tool({"list", "--json", "Cut.exe"});
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(JsonChecker(list.out).Valid()) << list.out;
    EXPECT_NE(list.out.find("without a terminator"), std::string::npos) << list.out;
}

// ---------------------------------------------------------- pack errors

struct PackErrorCase {
    const char* name;
    std::vector<std::string> args; // after "pack -o out.exe"
    int status;
    const char* message;
};

const std::string LONG_TITLE(33, 't');

const PackErrorCase PACK_ERRORS[] = {
    {"MissingInput", {"--title", "T", "--stub", "stub.exe", "nothere.scr"}, 1, "cannot open"},
    {"InputIsDirectory", {"--title", "T", "--stub", "stub.exe", "adir"}, 1, "is a directory"},
    {"EmptySaver", {"--title", "T", "--stub", "stub.exe", "empty.scr"}, 1, "is empty"},
    {"EmptyFile", {"--title", "T", "--stub", "stub.exe", "s.scr", "d.dat", "empty.scr"}, 1,
     "is empty"},
    {"TitleTooLong", {"--title", LONG_TITLE, "--stub", "stub.exe", "s.scr"}, 2, "at most 32"},
    {"TitleNotInCodePage", {"--title", "\xE2\x98\x83", "--stub", "stub.exe", "s.scr"}, 2,
     "Windows-1252 cannot hold"},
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
    {"StubMissing", {"--title", "T", "--stub", "nostub.exe", "s.scr"}, 1, "cannot read"},
    {"NoTitle", {"--stub", "stub.exe", "s.scr"}, 2, "--title is required"},
    {"NoSaver", {"--title", "T", "--stub", "stub.exe"}, 2, "screen saver file is missing"},
    {"FirstNumberTooLarge", {"--title", "T", "--first-number", "65536", "s.scr"}, 2,
     "0 to 65535"},
    {"TwoMethods", {"--title", "T", "--store", "--best", "s.scr"}, 2, "only one of"},
};

class PackErrorTest : public ToolTest, public ::testing::WithParamInterface<PackErrorCase> {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        WriteFile(dir_ / "s.scr", Text(100));
        WriteFile(dir_ / "d.dat", Text(50));
        WriteFile(dir_ / "x.jpeg", "x");
        WriteFile(dir_ / "x.a:b", "x");
        WriteFile(dir_ / "empty.scr", "");
        fs::create_directory(dir_ / "adir");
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
        WriteFile(dir_ / "packed.exe", Installer("old", 1, {{std::string(2000, 'a'), 0, ""}}));
        // Sparse: sizes that matter, without the disk space.
        std::ofstream(dir_ / "huge.scr").close();
        fs::resize_file(dir_ / "huge.scr", uint64_t(1) << 32);
        std::ofstream(dir_ / "big1.scr").close();
        fs::resize_file(dir_ / "big1.scr", (uint64_t(1) << 31) + 1);
        std::ofstream(dir_ / "big2.dat").close();
        fs::resize_file(dir_ / "big2.dat", (uint64_t(1) << 31) + 1);
    }
};

TEST_P(PackErrorTest, FailsClearlyAndLeavesNoFile) {
    const PackErrorCase& c = GetParam();
    std::vector<std::string> args = {"pack", "-o", "out.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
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
    WriteFile(dir_ / "out.exe", "previous");
    WriteFile(dir_ / "empty.scr", "");
    ToolRun r = Tool({"pack", "-o", "out.exe", "--title", "T", "--stub", "stub.exe", "empty.scr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir_ / "out.exe"), "previous");
}

TEST_F(ToolTest, PackTellsTheAuthorTheNames) {
    WriteFile(dir_ / "s.scr", "abc");
    WriteFile(dir_ / "d.dat", "def");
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
    std::string written;   // name of the third entry's file
    bool reported;
};

const PathCase PATH_CASES[] = {
    {"Plain", ".TMP", "FILE0001.TMP", false},
    {"NoExtension", std::string(4, '\0'), "FILE0001", false},
    {"HighBytes", ".\xE9t", "FILE0001.\xE9t", false},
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
    std::set<std::string> expected = {"Sample.exe"};
    for (const char* n : {"out/inner/SAMPLE.SCR", "out/inner/QUILMONT/VORELTA/Sample/Sample.DAT"})
        expected.insert(n);
    expected.insert("out/inner/QUILMONT/VORELTA/Sample/" + c.written);
    expected.insert("stub.exe");
    EXPECT_EQ(FilesBelow(dir_), expected);
    EXPECT_EQ(ReadFile(dir_ / "out/inner/QUILMONT/VORELTA/Sample" / c.written), "file");
    EXPECT_EQ(r.err.find("not a safe part") != std::string::npos, c.reported) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << "control byte reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractPathTest, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, UnsafeBaseNamesAreMadeSafe) {
    std::string bytes = Installer("T", 1, {{"saver", 0, ""}, {"data", 0, ""}});
    WriteFile(dir_ / "..exe", bytes);
    ToolRun r = Tool({"extract", "-d", "out", "..exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesBelow(dir_ / "out"),
              (std::set<std::string>{"_.SCR", "QUILMONT/VORELTA/_/_.DAT"}));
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
    ToolRun out = Tool({"extract", "--stdout", "--entry", "1", "--entry", "0", "Sample.exe"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, "saverdata");
    EXPECT_EQ(Tool({"extract", "--entry", "3", "Sample.exe"}).status, 1);
    EXPECT_EQ(Tool({"extract", "-t", "-d", "tested", "Sample.exe"}).status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "tested"));

    // An existing file is kept unless --force.
    WriteFile(dir_ / "out/SAMPLE.SCR", "mine");
    ToolRun refused = Tool({"extract", "-d", "out", "Sample.exe"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(dir_ / "out/SAMPLE.SCR"), "mine");
    EXPECT_FALSE(fs::exists(dir_ / "out/QUILMONT/VORELTA/Sample/Sample.DAT"))
        << "nothing is written when a target exists";
    EXPECT_EQ(Tool({"extract", "--force", "-d", "out", "Sample.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out/SAMPLE.SCR"), "saver");
    EXPECT_EQ(Tool({"extract", "--name", "Other", "-d", "out", "Sample.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out/QUILMONT/VORELTA/Other/Other.DAT"), "data");
}

TEST_F(ToolTest, WriteFailuresAreNeverSuccess) {
    WriteFile(dir_ / "s.scr", Text(200000));
    WriteFile(dir_ / "d.dat", RandomBytes(100000, 4));
    ASSERT_EQ(Tool({"pack", "-o", "W.exe", "--title", "T", "--stub", "stub.exe", "s.scr",
                    "d.dat"}).status, 0);
    // Entry 0 is decoded (the decoder's own write path), entry 1 copied.
    for (const char* entry : {"0", "1"}) {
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
const std::string PRECIOUS = "precious bytes outside the destination";

class DestinationTest : public ToolTest {
public:
    void SetUp() override {
        ToolTest::SetUp();
        WriteFile(dir_ / VICTIM, PRECIOUS);
        WriteFile(dir_ / "Sample.exe", Installer("T", 1, {{Saver(), 0, ""}, {"data", 0, ""}}));
        WriteFile(dir_ / "s.scr", Saver());
        WriteFile(dir_ / "d.dat", "data");
    }
    void TearDown() override {
        for (const fs::path& point : mounts_) umount2(point.c_str(), MNT_DETACH);
        for (const fs::path& path : locked_down_)
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        ToolTest::TearDown();
    }

    // Big enough to fill a small disk, and stored: it does not compress.
    static const std::string& Saver() {
        static const std::string saver = RandomBytes(300000, 11);
        return saver;
    }

    // A tmpfs at `name` (made), read-only when `read_only`; where the test
    // may not mount one, the reason.
    std::string Mount(const std::string& name, const std::string& options,
                      bool read_only = false) {
        fs::create_directories(dir_ / name);
        if (geteuid() != 0) return "mounting a small tmpfs needs root";
        if (mount("tmpfs", P(name).c_str(), "tmpfs", read_only ? MS_RDONLY : 0,
                  options.c_str()) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        mounts_.push_back(dir_ / name);
        return std::string();
    }

    // A directory the tool cannot write in: a read-only tmpfs as root (who
    // may write anywhere else), its permissions taken away otherwise.
    std::string ReadOnly(const std::string& name) {
        if (geteuid() == 0) return Mount(name, "size=64k", true);
        fs::create_directories(dir_ / name);
        fs::permissions(dir_ / name, fs::perms::owner_read | fs::perms::owner_exec);
        locked_down_.push_back(dir_ / name);
        return std::string();
    }

    // A link at `at` to `to` (relative to the test directory).
    void Link(const std::string& at, const std::string& to) {
        fs::create_directories((dir_ / at).parent_path());
        fs::create_symlink(dir_ / to, dir_ / at);
    }
    // A link to the victim, a pipe or a file at `at`.
    void Plant(const std::string& at, const std::string& kind) {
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
        if (!fs::exists(fs::symlink_status(root))) return names;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            std::string name = it->path().filename().string();
            if (name.rfind(".vorelta", 0) == 0) names.insert(fs::relative(it->path(), root).string());
        }
        return names;
    }

    // Starts the tool in the test directory with the four signals at their
    // defaults (a test run in the background has SIGINT ignored, and the
    // tool keeps what it inherits); its output goes to files.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& tag) {
        std::string out = P(tag + ".out"), err = P(tag + ".err");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(126);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> argv = {const_cast<char*>(VORELTA_TOOL_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VORELTA_TOOL_PATH, argv.data());
            _exit(127);
        }
        return pid;
    }

    // The exit status as a shell shows it: 128+N for a run ended by signal N.
    static int ShellStatus(pid_t pid) {
        int raw = 0;
        waitpid(pid, &raw, 0);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }

    // Waits, up to a minute (valgrind is slow), until `ready` holds.
    static bool WaitUntil(const std::function<bool()>& ready) {
        for (int i = 0; i < 60000; ++i) {
            if (ready()) return true;
            usleep(1000);
        }
        return false;
    }

    // An installer whose data file is `size` bytes of zeros, sparse on disk:
    // writing it takes long enough to do something meanwhile.
    void BigInstaller(const std::string& name, uint32_t size) {
        uint32_t data = start() + package::HEADER_SIZE + 3 * package::ENTRY_SIZE;
        std::string head = AtPackageStart(Header("T", 1) + testpe::Record(data, 5, 0) +
                                          testpe::Record(data + 5, size, 0) +
                                          testpe::Record(0, 0, 0) + "saver");
        WriteFile(dir_ / name, head);
        fs::resize_file(dir_ / name, head.size() + size);
    }
    void BigInput(const std::string& name, uint64_t size) {
        std::ofstream(dir_ / name).close();
        fs::resize_file(dir_ / name, size);
    }

protected:
    std::vector<fs::path> mounts_, locked_down_;
};

struct HostileCase {
    const char* name;
    // Sets up the destination; a reason when the test cannot (it is skipped).
    std::function<std::string(DestinationTest&)> plant;
    std::vector<std::string> args; // in the test directory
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

const std::vector<std::string> EXTRACT = {"extract", "-d", "out", "Sample.exe"};
const std::vector<std::string> EXTRACT_FORCED = {"extract", "--force", "-d", "out", "Sample.exe"};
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
    std::string why = c.plant(*this);
    if (!why.empty()) GTEST_SKIP() << why;
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find(".vorelta"), std::string::npos) << "a name of the tool's own: " << r.err;
    EXPECT_EQ(r.err.find("vorelta-tmp"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir_ / VICTIM), PRECIOUS);
    EXPECT_EQ(FilesBelow(dir_ / "outside"), (std::set<std::string>{"victim"}));
    EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
    for (const auto& file : c.files) {
        EXPECT_EQ(fs::symlink_status(dir_ / file.first).type(), fs::file_type::regular)
            << file.first;
        std::string want = file.second.empty() ? Saver() : file.second;
        std::string got = ReadFile(dir_ / file.first);
        EXPECT_TRUE(got == want) << file.first << ": " << FirstDifference(want, got);
    }
    for (const std::string& path : c.absent)
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / path))) << path;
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
        ToolRun packed = Tool({"pack", "-o", "long/" + base + ".exe", "--title", "T", "--stub",
                               "stub.exe", "s.scr"});
        EXPECT_EQ(packed.status, 0) << packed.err;
        fs::remove_all(dir_ / "long");
        fs::remove(dir_ / (base + ".exe"));
    }
}

// The installer base name FILE0001 makes entry 1 and entry 2 one file:
// the later replaces the earlier, as in the installer, though the run has
// no --force and the file is there when it comes to it.
TEST_F(DestinationTest, AnEntryWritingAnEarlierEntrysFileReplacesIt) {
    WriteFile(dir_ / "FILE0001.exe",
              Installer("T", 1, {{"saver", 0, ""}, {"one", 0, ""}, {"two", 0, ".DAT"}}));
    ToolRun r = Tool({"extract", "-d", "out", "FILE0001.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("writes the same file as an earlier entry"), std::string::npos) << r.err;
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
        int held = open(P(run.first).c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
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
    pid_t pid = Spawn({"pack", "--store", "-o", "New.exe", "--title", "T", "--stub", "stub.exe",
                       "big.scr"}, "made");
    ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_).empty(); }));
    WriteFile(dir_ / "New.exe", "made meanwhile");
    EXPECT_EQ(ShellStatus(pid), 1);
    EXPECT_NE(ReadFile(P("made.err")).find("New.exe: was made by another program"),
              std::string::npos) << ReadFile(P("made.err"));
    EXPECT_EQ(ReadFile(dir_ / "New.exe"), "made meanwhile");

    // A finished file replaced before the run ends.
    BigInstaller("Big.exe", 64u << 20);
    pid = Spawn({"extract", "-d", "big", "Big.exe"}, "replaced");
    ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_ / "big/QUILMONT").empty(); }));
    WriteFile(dir_ / "other.scr", "another saver");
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
    WriteFile(dir_ / "a.scr", std::string(8u << 20, 'a'));
    WriteFile(dir_ / "b.scr", std::string(8u << 20, 'b'));
    auto pack = [](const std::string& out, const std::string& input) {
        return std::vector<std::string>{"pack", "--store", "-o", out, "--title", input,
                                        "--stub", "stub.exe", input};
    };
    ASSERT_EQ(Tool(pack("A.exe", "a.scr")).status, 0);
    ASSERT_EQ(Tool(pack("B.exe", "b.scr")).status, 0);
    const std::string a = ReadFile(dir_ / "A.exe"), b = ReadFile(dir_ / "B.exe");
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
            EXPECT_TRUE((got == a && first == 0) || (got == b && second == 0))
                << "statuses " << first << " and " << second << "; " << FirstDifference(a, got);
            EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
        }
    }
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("extract, trial " + std::to_string(trial));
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
        ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_ / run.watched).empty(); }));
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
    for (const Run& run : runs) WriteFile(dir_ / run.kept, "the older one");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + " during " + run.args[0]);
            pid_t pid = Spawn(run.args, "signalled");
            ASSERT_TRUE(WaitUntil([&] { return !FreshNamesBelow(dir_ / run.watched).empty(); }));
            kill(pid, signal_number);
            EXPECT_EQ(ShellStatus(pid), 128 + signal_number) << ReadFile(P("signalled.err"));
            EXPECT_EQ(FreshNamesBelow(dir_), std::set<std::string>());
            EXPECT_EQ(ReadFile(dir_ / run.kept), "the older one");
        }
    }
}

// --------------------------------------------------- pack and its inputs

struct SameFileCase {
    const char* name;
    std::function<void(const fs::path& dir)> setup;
    std::vector<std::string> args; // after "pack --title T"
};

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
    std::map<std::string, std::string> before;
    for (const std::string& name : FilesBelow(dir_)) before[name] = ReadFile(dir_ / name);
    std::vector<std::string> args = {"pack", "--title", "T"};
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
    const char* name;
    std::function<std::string(const testpe::PeImage& pe)> saver;
    const char* output;
    const char* warning; // "" for none
};

// The test stub, a 32-bit GUI program, with one field of its headers changed.
std::function<std::string(const testpe::PeImage&)> PeWith(size_t field_from_pe, uint16_t value) {
    return [field_from_pe, value](const testpe::PeImage& pe) {
        std::string bytes = pe.bytes;
        uint32_t at = package::GetU32(reinterpret_cast<const unsigned char*>(&bytes[60]));
        package::PutU16(reinterpret_cast<unsigned char*>(&bytes[at + field_from_pe]), value);
        return bytes;
    };
}

constexpr size_t MACHINE_FIELD = 4, CHARACTERISTICS_FIELD = 22, SUBSYSTEM_FIELD = 24 + 68;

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
    WriteFile(dir_ / "saver.bin", c.saver(image_));
    ToolRun r = Tool({"pack", "-o", c.output, "--title", "T", "--stub", "stub.exe", "saver.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (*c.warning)
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err.find("32-bit GUI"), std::string::npos) << r.err;
    if (*c.warning) {
        EXPECT_TRUE(Tool({"-q", "pack", "-o", "q.exe", "--title", "T", "--stub", "stub.exe",
                          "saver.bin"}).err.empty());
    }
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
    int extract_status; // what extract does with it
};

std::string WithU32(std::string bytes, size_t at, uint32_t v) {
    package::PutU32(reinterpret_cast<unsigned char*>(&bytes[at]), v);
    return bytes;
}

class CheckTest : public ToolTest, public ::testing::WithParamInterface<CheckCase> {};

// Records laid out by hand: header, the given records, data at the end.
std::string Table(const ToolTest& t, const std::vector<std::string>& records,
                  const std::string& data) {
    std::string p = Header("Bad", 1);
    for (const std::string& r : records) p += r;
    return t.AtPackageStart(p + data);
}

uint32_t DataAt(const testpe::PeImage& pe, size_t records) {
    return pe.package_start + package::HEADER_SIZE + uint32_t(package::ENTRY_SIZE * records);
}

using testpe::Record;
const std::string END = Record(0, 0, 0);

const CheckCase CHECK_CASES[] = {
    {"NoRsrc",
     [](const ToolTest&, const testpe::PeImage&) {
         testpe::PeOptions o;
         o.with_rsrc = false;
         return testpe::BuildPe(o).bytes;
     },
     "no section named \".rsrc\"", 1},
    {"LfanewOutside",
     [](const ToolTest&, const testpe::PeImage& pe) {
         return WithU32(pe.bytes, 60, 0x7FFFFF00u);
     },
     "e_lfanew", 1},
    {"NoSectionHeaders",
     [](const ToolTest&, const testpe::PeImage&) {
         testpe::PeOptions o;
         o.number_of_sections = 0;
         return testpe::BuildPe(o).bytes;
     },
     "among the 0 section headers", 1},
    {"WalkEndsAtEndOfFile",
     [](const ToolTest&, const testpe::PeImage& pe) { return pe.bytes.substr(0, pe.package_start); },
     "no whole package header", 1},
    {"NoTerminator",
     [](const ToolTest& t, const testpe::PeImage&) {
         return t.AtPackageStart(Header("T", 1) + "12345678");
     },
     "without a terminator", 1},
    {"EntryPastEnd",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t, {Record(DataAt(pe, 2) + 1000, 3, 0), END},
                      "abc");
     },
     "past the end of the file", 1},
    {"CompressedPastEnd",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t, {Record(DataAt(pe, 2), 40, 100), END},
                      "abc");
     },
     "bytes past the end of the file", 1},
    {"StoredCutShort",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t, {Record(DataAt(pe, 2), 13, 0), END},
                      "abc");
     },
     "cut short", 1},
    {"StreamTooShort",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t, {Record(DataAt(pe, 2), 1, 20), END},
                      std::string(1, '\0'));
     },
     "more bits than its 1 stored byte holds", 1},
    {"Overlap",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t,
                      {Record(DataAt(pe, 3), 4, 0), Record(DataAt(pe, 3) + 2, 2, 0), END}, "abcd");
     },
     "overlaps the data of entry 0", 1},
    {"TrailingBytes",
     [](const ToolTest& t, const testpe::PeImage&) {
         return t.Installer("T", 1, {{"abc", 0, ""}}) + "junk";
     },
     "4 bytes after the last entry", 0},
    {"SizeBomb",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t, {Record(DataAt(pe, 2), 1, 0x7FFFFFFFu), END},
                      "x");
     },
     "decompression bomb", 1},
    {"UnpackedSizeNegative",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t, {Record(DataAt(pe, 2), 1, 0x80000000u), END},
                      "x");
     },
     "2^31 or more", 1},
    {"OffsetTooLarge",
     [](const ToolTest& t, const testpe::PeImage&) {
         return Table(t, {Record(0x80000000u, 3, 0), END}, "abc");
     },
     "cannot seek there", 1},
    {"TotalWraps",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t,
                      {Record(DataAt(pe, 3), 3, 0), Record(DataAt(pe, 3), 0xFFFFFFFFu, 0), END},
                      "abc");
     },
     "passes 4 GiB", 1},
    {"DataOverTable",
     [](const ToolTest& t, const testpe::PeImage& pe) {
         return Table(t,
                      {Record(pe.package_start + package::HEADER_SIZE, 16, 0), END}, "");
     },
     "overlaps the package header", 1},
    {"DataBeforePackage",
     [](const ToolTest& t, const testpe::PeImage&) {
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
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, ::testing::ValuesIn(CHECK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, ExtractSaysWhyItRefusesAndForceWritesWhatTheInstallerWould) {
    std::string p = Header("T", 1) + Record(DataAt(image_, 3), 4, 0) +
                    Record(DataAt(image_, 3), 4, 0) + END + "same";
    WriteFile(dir_ / "Twice.exe", AtPackageStart(p));
    ToolRun refused = Tool({"extract", "-d", "out", "Twice.exe"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("entry 1: not extracted"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(FilesBelow(dir_ / "out"), (std::set<std::string>{"TWICE.SCR"}));
    EXPECT_EQ(Tool({"extract", "--force", "-d", "out", "Twice.exe"}).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out/QUILMONT/VORELTA/Twice/Twice.DAT"), "same");

    // A stream that runs out is written, with --force, as the installer
    // would: exactly unpacked_size bytes.
    WriteFile(dir_ / "Short.exe",
              AtPackageStart(Header("T", 1) + Record(DataAt(image_, 2), 1, 20) + END + "\x80"));
    EXPECT_EQ(Tool({"extract", "-d", "short", "Short.exe"}).status, 1);
    EXPECT_TRUE(FilesBelow(dir_ / "short").empty());
    EXPECT_EQ(Tool({"extract", "--force", "-d", "short", "Short.exe"}).status, 0);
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
    for (int i = 0; i < 20000; ++i) records += Record(DataAt(image_, 20001), 1, 24);
    WriteFile(dir_ / "Many.exe", AtPackageStart(Header("T", 1) + records + END + "x"));
    ToolRun check = Tool({"check", "Many.exe"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("more anomalies not listed"), std::string::npos);
    ToolRun list = Tool({"-q", "list", "--json", "Many.exe"});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(JsonChecker(list.out).Valid());
    EXPECT_NE(list.out.find("\"anomalies_not_listed\": "), std::string::npos);
    EXPECT_EQ(Tool({"extract", "-t", "Many.exe"}).status, 1);
}

TEST_F(ToolTest, MakeInstallPutsToolAndDocumentation) {
    const char* source = std::getenv("VORELTA_SOURCE_DIR");
    if (!source || std::system("make --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs make and VORELTA_SOURCE_DIR";
    // The install recipe alone, on the tool under test: -o dist keeps make
    // from building the whole tree.
    std::string tool_dir = fs::path(VORELTA_TOOL_PATH).parent_path().string();
    std::string cmd = "make -s -C " + Quote(source) + " -o dist install DESTDIR= DIST=" +
                      Quote(tool_dir) + " PREFIX=" + Quote(P("prefix")) + " >" +
                      Quote(P("make.log")) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(P("make.log"));
    EXPECT_EQ(FilesBelow(dir_ / "prefix"),
              (std::set<std::string>{"bin/vorelta", "share/doc/vorelta/README.md",
                                     "share/doc/vorelta/FORMAT.md"}));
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
    ToolRun r = Tool({"check", "Good.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Good.exe: ok: 1 entry"), std::string::npos) << r.out;
    EXPECT_EQ(Tool({"check", "missing.exe"}).status, 1);
}

// ------------------------------------------------------------- usage

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out; // in stdout for 0, in stderr otherwise
};

const UsageCase USAGE_CASES[] = {
    {"Nothing", {}, 2, "no command"},
    {"UnknownCommand", {"unpack", "x"}, 2, "unknown command"},
    {"UnknownOption", {"list", "--fast", "x"}, 2, "unknown option '--fast'"},
    {"UnknownGlobalOption", {"--colour", "list"}, 2, "unknown option"},
    {"MissingValue", {"extract", "x.exe", "-d"}, 2, "-d needs a value"},
    {"BadEntry", {"extract", "--entry", "two", "x.exe"}, 2, "--entry takes"},
    {"BadCodePage", {"list", "--codepage", "ebcdic", "x.exe"}, 2, "unknown code page"},
    {"StdoutAndTest", {"extract", "--stdout", "-t", "x.exe"}, 2, "exclude each other"},
    {"TwoInstallers", {"check", "a.exe", "b.exe"}, 2, "give one installer"},
    {"NoInstaller", {"list"}, 2, "installer is missing"},
    {"ValueOnFlag", {"list", "--json=yes", "x.exe"}, 2, "takes no value"},
    {"NoOutput", {"pack", "--title", "T", "s.scr"}, 2, "-o OUT.exe is required"},
    {"InlineValue", {"list", "--codepage=437"}, 2, "the installer is missing"},
    {"BadInlineValue", {"extract", "--entry=two", "x.exe"}, 2, "--entry takes"},
    {"VerbosityAfterCommand", {"check", "-q"}, 2, "the installer is missing"},
    {"VersionOnlyBeforeCommand", {"check", "--version"}, 2, "unknown option '--version'"},
    {"Help", {"--help"}, 0, "usage: vorelta"},
    {"PackHelp", {"pack", "--help"}, 0, "usage: vorelta pack"},
    {"ListHelp", {"list", "-h"}, 0, "usage: vorelta list"},
    {"ExtractHelp", {"extract", "--help"}, 0, "usage: vorelta extract"},
    {"CheckHelp", {"check", "--help"}, 0, "usage: vorelta check"},
    {"HelpListsTheOptions", {"check", "--help"}, 0, "  --codepage CP  "},
    {"Version", {"--version"}, 0, "vorelta "},
};

class UsageTest : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitStatusAndMessage) {
    const UsageCase& c = GetParam();
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.out), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, ::testing::ValuesIn(USAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------- the pure helpers

struct TextCase {
    std::string bytes;
    cli::CodePage page;
    const char* utf8;
    const char* terminal;
};

TEST(TextTest, PackageTextForPeopleAndPrograms) {
    const TextCase cases[] = {
        {"Plain", cli::CodePage::Windows1252, "Plain", "Plain"},
        {"\x80\x81\x9F\xA0\xFF", cli::CodePage::Windows1252, "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF",
         "\xE2\x82\xAC\\x81\xC5\xB8\xC2\xA0\xC3\xBF"},
        {"\x1B[2J\x07\x7F", cli::CodePage::Windows1252, "\x1B[2J\x07\x7F", "\\x1b[2J\\x07\\x7f"},
        {"\x9B" "31m", cli::CodePage::Latin1, "\xC2\x9B" "31m", "\\x9b31m"},
        {"\xB0\xDB", cli::CodePage::Ibm437, "\xE2\x96\x91\xE2\x96\x88", "\xE2\x96\x91\xE2\x96\x88"},
        {"\xD5", cli::CodePage::Ibm850, "\xC4\xB1", "\xC4\xB1"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(cli::PackageTextToUtf8(c.bytes, c.page), c.utf8);
        EXPECT_EQ(cli::PackageTextForTerminal(c.bytes, c.page), c.terminal);
    }
    std::string back;
    EXPECT_TRUE(cli::Utf8ToPackageText("Caf\xC3\xA9 \xE2\x82\xAC", cli::CodePage::Windows1252, &back));
    EXPECT_EQ(back, "Caf\xE9 \x80");
    EXPECT_FALSE(cli::Utf8ToPackageText("\xE2\x98\x83", cli::CodePage::Windows1252, &back));
    EXPECT_TRUE(cli::Utf8ToPackageText("\xE9t\xE9", cli::CodePage::Windows1252, &back));
    EXPECT_EQ(back, "\xE9t\xE9") << "text that is not UTF-8 is taken byte for byte";
    EXPECT_EQ(cli::RepairUtf8("a\xC3(\xED\xA0\x80"), "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextTest, Thousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {490667, "490,667"},
        {4294967295u, "4,294,967,295"}};
    for (const auto& c : cases) EXPECT_EQ(cli::WithThousands(c.first), c.second);
}

TEST(TargetsTest, NamesTheInstallerGives) {
    package::PackageEntry e = {};
    std::memcpy(e.extension, ".TMP", 4);
    EXPECT_EQ(cli::TargetOf(0, e, 19, "C:\\Windows", "Sample").windows_path,
              "C:\\WINDOWS\\SAMPLE.SCR");
    EXPECT_EQ(cli::TargetOf(1, e, 19, "C:\\Windows", "Sample").windows_path,
              "C:\\Windows\\QUILMONT\\VORELTA\\Sample\\Sample.DAT");
    EXPECT_EQ(cli::TargetOf(2, e, 19, "C:\\Windows", "Sample").windows_path,
              "C:\\Windows\\QUILMONT\\VORELTA\\Sample\\FILE0019.TMP");
    EXPECT_EQ(cli::TargetOf(2, e, 65535, "C:\\", "a.b").windows_path,
              "C:\\QUILMONT\\VORELTA\\a.b\\FILE65535.TMP");
    EXPECT_EQ(cli::TargetOf(3, e, 9998, "C:\\W", "x").local_parts.back(), "FILE9999.TMP");
    EXPECT_EQ(cli::InstallerBaseName("/tmp/dl/Fish.Tank.exe"), "Fish.Tank");
    EXPECT_EQ(cli::InstallerBaseName("C:\\DOWNLOADS\\Fishtank.exe"), "Fishtank");
    EXPECT_EQ(cli::ProfileLongPath("C:\\Windows", "Sample"), "C:\\Windows\\SAMPLE.SCR");
}

}  // namespace
