// The progress line's text, the encoder's progress calls, the stream that
// counts the decoder's writes, and the watches that hear what the
// libraries report. How the tool draws and clears the line on a terminal
// is tested in cli_test, through a pseudo-terminal.
#include "system/files.h"
#include "system/messages.h"
#include "cli/console.h"
#include "system/text.h"
#include "encoder/encoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ByteSizeTest, BinaryUnitsWithOneDecimal) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"},  // 1023.999 KiB rounds into the next unit
        {12897485, "12.3 MiB"},
        {52428800, "50.0 MiB"},
        {uint64_t(3) << 30, "3.0 GiB"},
        {UINT64_MAX, "16.0 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::ByteSize(c.first), c.second) << c.first;
}

cli::ProgressState Packing(const std::string& name) {
    cli::ProgressState state;
    state.action = "packing";
    state.done = 12897485;
    state.total = 52428800;
    state.seconds = 2.41;
    state.has_entry = true;
    state.entry = 3;
    state.name = name;
    return state;
}

// Columns as a terminal takes them, for the ASCII and CJK text used here.
int ShownColumns(const std::string& text) {
    int columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xE0) columns += 2;
        else if (c < 0x80) columns += 1;
    }
    return columns;
}

struct LineCase {
    const char* name;
    int columns;
    const char* line;
};

// The whole line is 85 columns; each narrower width gives up the next
// part in the order the header names.
const LineCase LINES[] = {
    {"Whole", 85,
     "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s, entry 3 QUILMONT/FILE0002.BMP"},
    {"NameStartCut", 80,
     "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s, entry 3 .../FILE0002.BMP"},
    {"ShortestNameEnd", 75,
     "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s, entry 3 ...0002.BMP"},
    {"NameDropped", 74, "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s, entry 3"},
    {"RateDropped", 62, "vorelta: packing 12.3 MiB of 50.0 MiB (24%), entry 3"},
    {"EntryDropped", 51, "vorelta: packing 12.3 MiB of 50.0 MiB (24%)"},
    {"HeadCut", 42, "vorelta: packing 12.3 MiB of 50.0 MiB (24%"},
    {"NoRoom", 0, ""},
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, FitsTheWidth) {
    const LineCase& c = GetParam();
    EXPECT_EQ(cli::ProgressLine(Packing("QUILMONT/FILE0002.BMP"), c.columns), c.line);
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressLineTest, ::testing::ValuesIn(LINES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLineTest, NeverWiderThanTheTerminal) {
    // Wide characters take two columns; a name of them is cut between them.
    const std::string wide = "\xE7\x94\xBB\xE5\x83\x8F\xE7\x94\xBB\xE5\x83\x8F.BMP";
    for (const std::string& name : {std::string("QUILMONT/FILE0002.BMP"), wide}) {
        for (int columns = 0; columns <= 100; ++columns) {
            std::string line = cli::ProgressLine(Packing(name), columns);
            EXPECT_LE(ShownColumns(line), columns) << line;
        }
    }
    EXPECT_EQ(cli::ProgressLine(Packing(wide), 75),
              "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s, entry 3 ..."
              "\xE7\x94\xBB\xE5\x83\x8F.BMP");
}

TEST(ProgressLineTest, PercentRateAndEntry) {
    cli::ProgressState state;
    state.action = "checking";
    state.total = 1000;
    state.done = 999;
    state.seconds = 0.1;  // too early for a rate
    EXPECT_EQ(cli::ProgressLine(state, 200), "vorelta: checking 999 B of 1000 B (99%)");
    state.done = 1200;  // an update past the total shows the total
    state.seconds = 2;
    state.has_entry = true;
    EXPECT_EQ(cli::ProgressLine(state, 200),
              "vorelta: checking 1000 B of 1000 B (100%), 500 B/s, entry 0");
}

// A line that counts pieces: the piece begun, counted from 1, of the
// total, and its name, cut as the bytes' line cuts it.
TEST(ProgressLineTest, PiecesCountedWithTheirName) {
    cli::ProgressState state;
    state.action = "preparing";
    state.unit = "picture";
    state.total = 50;
    state.done = 11;
    state.has_entry = true;
    state.entry = 11;
    state.name = "summer/IMG_0012.JPG";
    const std::pair<int, const char*> cases[] = {
        {80, "vorelta: preparing picture 12 of 50 summer/IMG_0012.JPG"},
        {51, "vorelta: preparing picture 12 of 50 ...IMG_0012.JPG"},
        {43, "vorelta: preparing picture 12 of 50"},
        {20, "vorelta: preparing p"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::ProgressLine(state, c.first), c.second) << c.first;
}

// The callback comes every PROGRESS_STEP bytes or so, through the whole
// input, and changes none of the output.
TEST(EncoderProgressTest, ReportsAsItGoesAndChangesNothing) {
    std::vector<uint8_t> data(300000);
    uint32_t seed = 1;
    for (size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = i % 3000 < 1500 ? uint8_t(seed >> 27) : uint8_t(i / 7);
    }
    using encoder::Level;
    for (Level level : {Level::Fast, Level::Default, Level::Best}) {
        std::vector<size_t> calls;
        std::vector<uint8_t> watched = encoder::Compress(
            data.data(), data.size(), level, [&](size_t done) { calls.push_back(done); });
        EXPECT_EQ(watched, encoder::Compress(data.data(), data.size(), level)) << int(level);
        ASSERT_FALSE(calls.empty()) << int(level);
        EXPECT_GE(calls.front(), encoder::PROGRESS_STEP);
        for (size_t k = 1; k < calls.size(); ++k)
            EXPECT_GE(calls[k] - calls[k - 1], encoder::PROGRESS_STEP) << int(level);
        EXPECT_LT(calls.back(), data.size());
        EXPECT_GT(calls.back() + 2 * encoder::PROGRESS_STEP, data.size()) << int(level);
    }
}

// Each write goes through at once and is counted; one the target refuses
// fails on the watching stream too, with the target's errno.
TEST(WatchWritesTest, CountsWhatReachesTheTarget) {
    std::FILE* target = std::tmpfile();
    ASSERT_NE(target, nullptr);
    size_t counted = 0;
    std::function<void(size_t)> count = [&](size_t n) { counted += n; };
    std::FILE* watched = sys::WatchWrites(target, &count);
    ASSERT_NE(watched, nullptr);
    std::string chunk(16384, 'x');
    EXPECT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), watched), chunk.size());
    EXPECT_EQ(counted, chunk.size());
    EXPECT_EQ(std::fwrite(chunk.data(), 1, 5, watched), 5u);
    EXPECT_EQ(counted, chunk.size() + 5);
    EXPECT_EQ(std::fclose(watched), 0);
    EXPECT_EQ(sys::StreamSize(target), int64_t(chunk.size() + 5)) << "the target was closed";
    std::fclose(target);

    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);
    counted = 0;
    watched = sys::WatchWrites(full, &count);
    ASSERT_NE(watched, nullptr);
    errno = 0;
    EXPECT_LT(std::fwrite(chunk.data(), 1, chunk.size(), watched), chunk.size());
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(std::ferror(watched));
    EXPECT_EQ(counted, 0u);
    std::fclose(watched);
    std::fclose(full);
}

// What a watch heard, one line a call.
class RecordingWatch : public sys::WorkWatch {
public:
    std::vector<std::string> heard;
    bool follow = false;

    void Message(sys::MessageKind kind, const std::string& file, int64_t offset,
                 const std::string& text) override {
        heard.push_back(std::to_string(int(kind)) + " " + file + " " + std::to_string(offset) +
                        " " + text);
    }
    void Progressed(const std::string& action, uint64_t done, uint64_t total) override {
        heard.push_back(action + " " + std::to_string(done) + "/" + std::to_string(total));
    }
    bool Follow(const sys::Progress&) override { return follow; }
    void Moved(const sys::Progress& work) override {
        heard.push_back("moved " + std::to_string(work.done()));
    }
    void Ended(const sys::Progress&) override { heard.push_back("ended"); }
};

// With no watch a message goes nowhere, not to standard error; a thread's
// own watch hears it in place of the default one, and only the watch that
// follows a Progress hears of it.
TEST(MessagesTest, EachThreadsWatchHearsWhatItReports) {
    ::testing::internal::CaptureStderr();
    sys::ReportError("a.exe", 5, "damaged");
    RecordingWatch fallback, own;
    sys::SetDefaultWatch(&fallback);
    sys::ReportWarning("b.exe", sys::NO_OFFSET, "odd");
    std::thread([&] {
        sys::SetWorkWatch(&own);
        sys::Note("done");
        sys::ReportWork("preparing", 1, 3);
        own.follow = true;
        {
            sys::Progress packing("packing", 10);
            EXPECT_TRUE(packing.active());
            packing.Begin(1, "A.BMP", 4);
            packing.Update(2);
        }
        sys::SetWorkWatch(nullptr);
        sys::Detail("more");
        sys::Progress checking("checking", 10);
        EXPECT_FALSE(checking.active());
        checking.Update(1);
    }).join();
    sys::SetDefaultWatch(nullptr);
    sys::ReportError("c.exe", sys::NO_OFFSET, "damaged");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fallback.heard, (std::vector<std::string>{"1 b.exe -1 odd", "3  -1 more"}));
    EXPECT_EQ(own.heard, (std::vector<std::string>{"2  -1 done", "preparing 1/3", "moved 4",
                                                   "moved 6", "ended"}));
}

}  // namespace
