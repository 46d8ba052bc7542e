// The catalogue scan --catalog and catalog import keep: what scan found,
// in a SQLite database whose schema docs/FORMAT.md describes. Both fill it
// from the same JSON lines scan --json writes, so that lines of runs on
// many machines, imported, give the rows one run over everything gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace reading {

// The schema's version, in the database's user_version.
constexpr int CATALOG_SCHEMA_VERSION = 1;

// Whether this build keeps catalogues (the Win32 tool has no SQLite).
bool CatalogsKept();

class Catalog {
public:
    Catalog();
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Opens the catalogue at `path`, made with its tables when it is new,
    // and starts a run: everything until Commit is one transaction. False,
    // with `error` set, when it cannot be opened or holds another schema.
    bool Open(const std::string& path, std::string* error);
    // Whether the file `path` (as the JSON lines' "file" gives it) is in
    // the catalogue with this size and modification time; then it is kept
    // as it is and counts as seen by this run.
    bool Unchanged(const std::string& path, uint64_t size, int64_t mtime);
    // One JSON line of scan's. The first line of a file in a run replaces
    // what the catalogue held of it. False, with `error` set, when the
    // line is no line of scan's or cannot be written.
    bool Add(const std::string& line, std::string* error);
    // A path the run was given (a PATH or a --files-from name), as the
    // lines' "file" gives it: kept in the database, not in memory, so a
    // list of any length takes the same memory.
    void Root(const std::string& path);
    // Marks gone each file that is a root or below one and that this run
    // did not see; returns how many were newly marked.
    uint64_t MarkGone();
    // Ends the run; false, with `error` set, when it cannot be written.
    bool Commit(std::string* error);

private:
    struct Database;
    std::unique_ptr<Database> db_;
};

// What ImportLines took in.
struct ImportCounts {
    uint64_t lines = 0;     // lines the catalogue took
    uint64_t refused = 0;   // lines it did not, each reported
    bool read = true;       // false: the file could not be read to its end (reported)
};

// The JSON lines of scan runs in `file`, named `name` in messages, into
// `catalog` one at a time through Add, which scan --catalog calls with the
// same lines; blank lines are passed over, and each line Add refuses is
// reported as "NAME:LINE: why".
ImportCounts ImportLines(Catalog* catalog, std::FILE* file, const std::string& name);

}  // namespace reading
