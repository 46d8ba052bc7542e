// The catalogue in SQLite. A run is one transaction; each file's rows are
// replaced the first time a run tells of it, so a file read again after it
// changed leaves nothing of its old contents behind.
#include "reading/catalog.h"

#include "reading/json_reader.h"
#include "system/text.h"

#include <sqlite3.h>

using namespace sys;

namespace reading {
namespace {

// Tables as docs/FORMAT.md describes them; the order of the columns is
// part of the schema.
constexpr char SCHEMA[] = R"(
CREATE TABLE sources (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    gone INTEGER NOT NULL DEFAULT 0,
    run INTEGER NOT NULL
);
CREATE TABLE installers (
    id INTEGER PRIMARY KEY,
    source_id INTEGER NOT NULL REFERENCES sources(id),
    chain TEXT NOT NULL UNIQUE,
    member TEXT,
    depth INTEGER NOT NULL,
    verdict TEXT NOT NULL,
    title TEXT,
    size INTEGER NOT NULL,
    sha256 TEXT,
    entry_count INTEGER NOT NULL,
    install_total INTEGER NOT NULL
);
CREATE INDEX installers_source ON installers(source_id);
CREATE INDEX installers_sha256 ON installers(sha256);
CREATE TABLE entries (
    installer_id INTEGER NOT NULL REFERENCES installers(id),
    idx INTEGER NOT NULL,
    installed_as TEXT NOT NULL,
    stored_size INTEGER NOT NULL,
    unpacked_size INTEGER NOT NULL,
    installed_size INTEGER NOT NULL,
    crc32 INTEGER,
    PRIMARY KEY (installer_id, idx)
);
CREATE TABLE problems (
    source_id INTEGER REFERENCES sources(id),
    chain TEXT NOT NULL,
    verdict TEXT NOT NULL,
    problem TEXT,
    reason TEXT
);
CREATE INDEX problems_source ON problems(source_id);
)";

// "a.zip", "b.exe" as the JSON array scan writes, the key of a chain.
std::string ChainText(const JsonValue& chain) {
    // An empty array gives []. Equal chains must give equal text, because installers.chain is
    // UNIQUE and a repeat is recognised by it.
    std::string out = "[";
    for (size_t i = 0; i < chain.items.size(); ++i)
        out += (i ? ", " : "") + JsonString(chain.items[i].text);
    return out + "]";
}

}  // namespace

// One connection and the state of the run on it. Statements borrow db and must be finalised before
// this object goes, since sqlite3_close refuses a connection that still has statements.
struct Catalog::Database {
    sqlite3* db = nullptr;
    // Stamped into sources.run for the files this run tells of; MarkGone looks only at rows with
    // another number.
    int64_t run = 0;
    bool roots_made = false;
    // The text of the last failure. Success does not clear it, so it means something only after a
    // call has failed.
    std::string error;

    ~Database() {
        // A failed sqlite3_open_v2 usually leaves a handle too, which must also be closed. Closing
        // while the transaction is open rolls it back.
        if (db) sqlite3_close(db);
    }

    bool Exec(const char* sql) {
        char* message = nullptr;
        // sqlite3_exec runs the statements of a string in turn and stops at the first that fails,
        // so Open can send the whole schema in one call.
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
        error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return false;
    }

    // One statement, its parameters bound in order: integers, texts, or
    // null for a text pointer that is null.
    class Statement {
    public:
        // A failed prepare leaves s_ null. The binds then have no effect, and Step returns
        // SQLITE_ERROR with the prepare's message still in place, so callers need check only the
        // step.
        Statement(Database& d, const char* sql) : d_(d) {
            if (sqlite3_prepare_v2(d.db, sql, -1, &s_, nullptr) != SQLITE_OK) d.error = sqlite3_errmsg(d.db);
        }
        ~Statement() { sqlite3_finalize(s_); }
        // SQLite counts parameters from 1, hence the increment first. Calls must follow the order
        // of the question marks in the SQL.
        Statement& Int(int64_t v) { return sqlite3_bind_int64(s_, ++n_, v), *this; }
        Statement& Text(const std::string& v) {
            // SQLITE_TRANSIENT makes SQLite copy the text at once. Installer needs that: its
            // ChainText(chain) is a temporary that is gone before the statement is stepped.
            return sqlite3_bind_text(s_, ++n_, v.data(), int(v.size()), SQLITE_TRANSIENT), *this;
        }
        Statement& Null() { return sqlite3_bind_null(s_, ++n_), *this; }
        Statement& TextOrNull(const JsonValue* v) {
            // A missing member, or one of another type, becomes NULL. A nullable column such as
            // title accepts that; a NOT NULL one such as verdict makes the insert fail.
            return v && v->type == JsonValue::Type::String ? Text(v->text) : Null();
        }
        Statement& IntOrNull(const JsonValue* v) {
            return v && v->type == JsonValue::Type::Number ? Int(v->Integer()) : Null();
        }
        // SQLITE_ROW, SQLITE_DONE or an error, told in the database's error.
        int Step() {
            if (!s_) return SQLITE_ERROR;
            int r = sqlite3_step(s_);
            if (r != SQLITE_ROW && r != SQLITE_DONE) d_.error = sqlite3_errmsg(d_.db);
            return r;
        }
        // For statements that return no rows; a row coming back counts as failure here.
        bool Done() { return Step() == SQLITE_DONE; }
        // Columns count from 0, unlike parameters, and hold a value only after a Step that
        // returned SQLITE_ROW.
        int64_t Column(int i) { return sqlite3_column_int64(s_, i); }
        std::string ColumnText(int i) {
            const unsigned char* text = sqlite3_column_text(s_, i);
            return text ? reinterpret_cast<const char*>(text) : "";
        }

    private:
        Database& d_;
        sqlite3_stmt* s_ = nullptr;
        int n_ = 0;
    };

    // The file's row, replaced the first time this run tells of it; 0 on
    // a failure.
    int64_t Source(const std::string& path, int64_t size, int64_t mtime) {
        Statement find(*this, "SELECT id, run FROM sources WHERE path = ?");
        find.Text(path);
        if (find.Step() == SQLITE_ROW) {
            int64_t id = find.Column(0);
            // One file can bring several lines, such as an archive with two installers. The second
            // line finds this run's number already stamped and so keeps the rows the first one
            // added.
            if (find.Column(1) == run) return id;
            // Entries go first, because they are found through the installers rows that the next
            // statement deletes.
            const char* clear[] = {
                "DELETE FROM entries WHERE installer_id IN (SELECT id FROM installers WHERE source_id = ?)",
                "DELETE FROM installers WHERE source_id = ?", "DELETE FROM problems WHERE source_id = ?"};
            for (const char* sql : clear)
                if (!Statement(*this, sql).Int(id).Done()) return 0;
            Statement update(*this, "UPDATE sources SET size = ?, mtime = ?, gone = 0, run = ? WHERE id = ?");
            return update.Int(size).Int(mtime).Int(run).Int(id).Done() ? id : 0;
        }
        Statement insert(*this, "INSERT INTO sources (path, size, mtime, run) VALUES (?, ?, ?, ?)");
        // The id column is the rowid, which SQLite hands out from 1 in an empty table, so 0 is
        // free to mean failure.
        return insert.Text(path).Int(size).Int(mtime).Int(run).Done() ? sqlite3_last_insert_rowid(db) : 0;
    }

    bool Installer(int64_t source, const JsonValue& line, const JsonValue& chain) {
        const JsonValue* entries = line.Get("entries");
        // The chain ["a.zip", "b.exe"] gives member "b.exe" and depth 1; ["b.exe"] alone gives a
        // NULL member and depth 0.
        std::string member = chain.items.size() > 1 ? chain.items.back().text : std::string();
        Statement insert(*this,
                         "INSERT OR REPLACE INTO installers (source_id, chain, member, depth, verdict, "
                         "title, size, sha256, entry_count, install_total) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.Int(source).Text(ChainText(chain));
        if (member.empty()) insert.Null(); else insert.Text(member);
        insert.Int(int64_t(chain.items.size()) - 1)
            .TextOrNull(line.Get("verdict"))
            .TextOrNull(line.Get("title"))
            .IntOrNull(line.Get("file_size"))
            .TextOrNull(line.Get("sha256"))
            .IntOrNull(line.Get("entry_count"))
            .IntOrNull(line.Get("install_size_total"));
        if (!insert.Done()) return false;
        // Must be read before the entries go in, since their inserts change the last rowid.
        int64_t id = sqlite3_last_insert_rowid(db);
        if (!entries || entries->type != JsonValue::Type::Array) return true;
        for (const JsonValue& e : entries->items) {
            // Values match columns by position, so the binds below must follow the column order in
            // SCHEMA. An index repeated within one installer replaces the earlier row.
            Statement add(*this, "INSERT OR REPLACE INTO entries VALUES (?, ?, ?, ?, ?, ?, ?)");
            add.Int(id).IntOrNull(e.Get("index")).TextOrNull(e.Get("installed_as"))
                .IntOrNull(e.Get("stored_size")).IntOrNull(e.Get("unpacked_size"))
                .IntOrNull(e.Get("installed_size")).IntOrNull(e.Get("crc32"));
            if (!add.Done()) return false;
        }
        return true;
    }
};

bool CatalogsKept() { return true; }

Catalog::Catalog() = default;
Catalog::~Catalog() = default;

// On success the write transaction is left open, and what Add, Unchanged and MarkGone write
// belongs to it until Commit.
bool Catalog::Open(const std::string& path, std::string* error) {
    db_.reset(new Database);
    Database& d = *db_;
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *error = "cannot open the catalogue " + path + ": " + sqlite3_errmsg(d.db);
        return false;
    }
    // Waits up to 10 seconds for another connection's lock before giving up. It is set ahead of
    // the first read so that it covers the queries below and BEGIN IMMEDIATE.
    sqlite3_busy_timeout(d.db, 10000);
    // SQLite reads the file only when first queried, so a file that is no database opens without
    // complaint and shows here: the values stay -1.
    int64_t version = -1, tables = -1;
    {
        Database::Statement v(d, "PRAGMA user_version");
        if (v.Step() == SQLITE_ROW) version = v.Column(0);
        Database::Statement t(d, "SELECT count(*) FROM sqlite_master");
        if (t.Step() == SQLITE_ROW) tables = t.Column(0);
    }
    if (version < 0 || tables < 0) {
        *error = "cannot read the catalogue " + path + ": " + d.error;
        return false;
    }
    // IMMEDIATE takes the write lock now, so a second writer is held up here and not halfway
    // through its run.
    if (!d.Exec("BEGIN IMMEDIATE")) {
        *error = "cannot write the catalogue " + path + ": " + d.error;
        return false;
    }
    // No tables means a new file. The tables and user_version are written in the same transaction,
    // so an abandoned run leaves neither behind.
    if (tables == 0) {
        std::string make = std::string(SCHEMA) + "PRAGMA user_version = " +
                           std::to_string(CATALOG_SCHEMA_VERSION) + ";";
        if (!d.Exec(make.c_str())) {
            *error = "cannot make the catalogue " + path + ": " + d.error;
            return false;
        }
    } else if (version != CATALOG_SCHEMA_VERSION) {
        *error = path + " is no catalogue of schema " + std::to_string(CATALOG_SCHEMA_VERSION) +
                 " (its user_version is " + std::to_string(version) + ")";
        return false;
    }
    // An empty table gives 0, so the first run is 1; if the highest stamp is 7, this run is 8.
    Database::Statement last(d, "SELECT coalesce(max(run), 0) FROM sources");
    if (last.Step() != SQLITE_ROW) {
        *error = "cannot read the catalogue " + path + ": " + d.error;
        return false;
    }
    d.run = last.Column(0) + 1;
    return true;
}

bool Catalog::Unchanged(const std::string& path, uint64_t size, int64_t mtime) {
    Database& d = *db_;
    Database::Statement find(d, "SELECT id FROM sources WHERE path = ? AND size = ? AND mtime = ?");
    find.Text(path).Int(int64_t(size)).Int(mtime);
    if (find.Step() != SQLITE_ROW) return false;
    int64_t id = find.Column(0);
    // The new stamp keeps MarkGone away from the row and its installers stay as they are. If the
    // update fails the answer is false, as for a changed file.
    return Database::Statement(d, "UPDATE sources SET gone = 0, run = ? WHERE id = ?").Int(d.run).Int(id).Done();
}

bool Catalog::Add(const std::string& line, std::string* error) {
    Database& d = *db_;
    JsonValue value;
    if (!ParseJson(line, &value, error)) return false;
    const JsonValue* file = value.Get("file");
    const JsonValue* verdict = value.Get("verdict");
    const JsonValue* chain = value.Get("chain");
    if (value.type != JsonValue::Type::Object || !file || !verdict || !chain ||
        chain->type != JsonValue::Type::Array || chain->items.empty()) {
        *error = "not a line of vorelta scan --json (no \"file\", \"verdict\" or \"chain\")";
        return false;
    }
    const JsonValue* source = value.Get("source");
    int64_t id = 0;
    if (source && source->type == JsonValue::Type::Object) {
        // Without a size or mtime, -1 is stored. No real file has that size, so Unchanged will not
        // match the row and the file is read again.
        id = d.Source(file->text, source->Get("size") ? source->Get("size")->Integer() : -1,
                      source->Get("mtime") ? source->Get("mtime")->Integer() : -1);
        if (!id) {
            *error = "cannot write the catalogue: " + d.error;
            return false;
        }
    }
    const std::string& v = verdict->text;
    bool ok = true;
    // These verdicts become installers rows, which need a source. "not_an_installer" leaves only
    // its sources row, enough for Unchanged to recognise the file next time; other verdicts go to
    // problems, where the source may be NULL.
    if (v == "ok" || v == "damaged" || v == "not_verified" || v == "no_package") {
        ok = id && d.Installer(id, value, *chain);
    } else if (v != "not_an_installer") {
        Database::Statement add(d, "INSERT INTO problems VALUES (?, ?, ?, ?, ?)");
        if (id) add.Int(id); else add.Null();
        ok = add.Text(ChainText(*chain)).Text(v).TextOrNull(value.Get("problem"))
                 .TextOrNull(value.Get("reason")).Done();
    }
    if (!ok) *error = "cannot write the catalogue: " + (d.error.empty() ? std::string("no source") : d.error);
    return ok;
}

void Catalog::Root(const std::string& path) {
    Database& d = *db_;
    // A temporary table belongs to this connection and is not part of the catalogue file. The flag
    // is set only on success, so the next call tries again after a failure.
    if (!d.roots_made)
        d.roots_made = d.Exec("CREATE TEMP TABLE roots (path TEXT PRIMARY KEY) WITHOUT ROWID");
    Database::Statement(d, "INSERT OR IGNORE INTO temp.roots VALUES (?)").Text(path).Done();
}

// A root is a file, or a folder whose files lie in the range of paths
// that begin with it and a '/' ('0' is the byte after '/'): one update a
// root, each through the index on the paths, the roots read one at a time.
uint64_t Catalog::MarkGone() {
    Database& d = *db_;
    if (!d.roots_made) return 0;
    uint64_t marked = 0;
    // "/data/" becomes "/data", whose range runs from "/data/" to "/data0": "/data/x" is inside,
    // "/data-old/x" is not. "/" becomes "", whose range takes in the absolute paths.
    Database::Statement roots(d, "SELECT rtrim(path, '/') FROM temp.roots");
    while (roots.Step() == SQLITE_ROW) {
        std::string root = roots.ColumnText(0);
        // Files told of in this run are spared by their stamp, so this must come after the run's
        // Add and Unchanged calls. With gone = 0 in the condition, overlapping roots count a file
        // once.
        Database::Statement mark(d, "UPDATE sources SET gone = 1 WHERE gone = 0 AND run <> ? AND "
                                    "(path = ? OR (path > ? AND path < ?))");
        if (mark.Int(d.run).Text(root).Text(root + "/").Text(root + "0").Done())
            marked += uint64_t(sqlite3_changes(d.db));
    }
    return marked;
}

bool Catalog::Commit(std::string* error) {
    // Until this succeeds other connections see the catalogue as it was before the run.
    if (db_->Exec("COMMIT")) return true;
    *error = "cannot write the catalogue: " + db_->error;
    return false;
}

}  // namespace reading
