// scan's walk called directly: what it passes over where links and folders
// lead back into it, and that a folder reached twice is walked once.
#include "reading/scan_walk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the walk handed on: each place judged and passed over, by path.
class Recorder : public reading::ScanVisitor {
public:
    std::vector<std::string> judged, passed;

    void Judged(const reading::ScanPlace& at, reading::Verdict, const reading::InstallerModel&,
                const std::string&) override {
        judged.push_back(at.path);
    }
    void OtherMember(const reading::ScanPlace&, const char*) override {}
    void ArchiveFault(const reading::ScanPlace&, reading::ArchiveProblem,
                      const std::string&) override {}
    void Unreadable(const reading::ScanPlace& at, const std::string& why) override {
        ADD_FAILURE() << at.path << ": " << why;
    }
    void PassedOver(const reading::ScanPlace& at, const std::string& why) override {
        passed.push_back(at.path + ": " + why);
    }
    bool Unchanged(const std::string&, uint64_t, int64_t) override { return false; }
};

class ScanWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-walk-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        // tree/sub/file; loop1 and loop2 name each other; sub/up leads
        // back to tree, which the walk is in; again is a second way to sub.
        tree_ = (dir_ / "tree").string();
        fs::create_directories(dir_ / "tree" / "sub");
        std::ofstream(dir_ / "tree" / "sub" / "file") << "no installer";
        fs::create_symlink("loop2", dir_ / "tree" / "loop1");
        fs::create_symlink("loop1", dir_ / "tree" / "loop2");
        fs::create_symlink("..", dir_ / "tree" / "sub" / "up");
        fs::create_symlink("sub", dir_ / "tree" / "again");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string tree_;
};

TEST_F(ScanWalkTest, FollowingLinksPassesOverLoopsAndWalksEachFolderOnce) {
    reading::ScanRequest request;
    request.follow = true;
    Recorder seen;
    reading::ScanWalk walk(request, &seen);
    walk.Argument(tree_);
    // Names in byte order: "again" reaches sub first, so sub's own name is
    // the second way to it.
    EXPECT_EQ(seen.judged, std::vector<std::string>{tree_ + "/again/file"});
    EXPECT_EQ(seen.passed,
              (std::vector<std::string>{tree_ + "/again/up: leads back to a folder the walk is in",
                                        tree_ + "/loop1: a loop of links",
                                        tree_ + "/loop2: a loop of links",
                                        tree_ + "/sub: a folder walked already"}));
    const reading::ScanTally& t = walk.tally();
    EXPECT_EQ(t.loops, 3u);
    EXPECT_EQ(t.again, 1u);
    EXPECT_EQ(t.files, 1u);
    EXPECT_EQ(t.others, 1u);
    EXPECT_EQ(t.links, 0u);
}

TEST_F(ScanWalkTest, WithoutFollowingNoLinkIsALoop) {
    reading::ScanRequest request;
    Recorder seen;
    reading::ScanWalk walk(request, &seen);
    walk.Argument(tree_);
    EXPECT_EQ(seen.judged, std::vector<std::string>{tree_ + "/sub/file"});
    const reading::ScanTally& t = walk.tally();
    EXPECT_EQ(t.loops, 0u);
    EXPECT_EQ(t.again, 0u);
    EXPECT_EQ(t.links, 4u);
}

}  // namespace
