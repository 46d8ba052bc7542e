// An installer file as the tool sees it: where its package starts (found
// the way the installer finds it), the header, the entry table up to its
// terminator, and every anomaly that can be seen without decoding. Reading
// never trusts a field: every offset and size is checked against the file
// before it is used, and memory stays bounded by RECORD_LIMIT records.
#pragma once

#include "reading/integrity.h"
#include "reading/signature.h"
#include "package/format.h"
#include "package/source.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace reading {

// The most an input that cannot seek is read to: an entry starts below
// 2 GiB and holds less than 4 GiB, so no installer reads further.
constexpr uint64_t STREAM_LIMIT = (uint64_t(1) << 31) + (uint64_t(1) << 32);

// The name messages give standard input ("-" on the command line).
constexpr char STANDARD_INPUT_NAME[] = "standard input";

// Random access to a file of any size through one stdio stream.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // "-" is standard input. Standard input, and a pipe with no name
    // (a shell's <(...)), is first read to its end into a temporary file
    // (ReadStream); a named FIFO, a device or a socket is refused, never
    // waited on, and so is standard input on a device (a terminal,
    // /dev/zero). False, with error() set to the whole message ("cannot
    // open: ...", "is a FIFO, not a regular file"), when the file cannot
    // be opened, sized or read.
    bool Open(const std::string& path);
    // The bytes of `stream` from where it stands to its end, at most
    // `limit` of them; false, with error() set, beyond or on a failure.
    bool ReadStream(std::FILE* stream, uint64_t limit);
    // Takes over a regular file the caller has opened (OpenRegularFile);
    // false, with error() set, when it cannot be sized. The file is closed
    // either way in the end.
    bool Adopt(std::FILE* file);
    // Gives the stream back to whoever opened it, no longer closed here.
    std::FILE* Release() {
        std::FILE* file = file_;
        file_ = nullptr;
        return file;
    }
    const std::string& error() const { return error_; }
    uint64_t size() const { return size_; }
    std::FILE* stream() const { return file_; }
    // Moves the stream to `offset`. One already there is left alone: a
    // seek drops the stream's buffer, and a table of a million entries
    // lying one after another would be read a system call at a time.
    bool Seek(uint64_t offset);
    // Exactly `count` bytes at `offset`; false when the file ends first.
    bool ReadAt(uint64_t offset, void* out, size_t count);
    // The same reads for the package's locator and table reader.
    package::ByteSource source();

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    std::string error_;
};

// What can be wrong with an installer of ours. The comments say what the
// installer would do, which is why each one matters.
enum class Problem {
    PackageOutside,     // the walk ends where no whole header lies
    NoTerminator,       // the table runs to the end of the file
    TooManyRecords,     // more records than the tool examines (RECORD_LIMIT)
    OffsetTooLarge,     // offset at or above 2^31: the installer cannot seek there
    EntryOutside,       // data reaches past the end of the file
    StoredCutShort,     // a stored entry the file ends inside: a short file
    DataNotInPackage,   // data before the package or over its header and table
    Overlap,            // data shared with an earlier entry
    SizeBomb,           // more output than the stored bits can make
    NegativeSize,       // unpacked_size 2^31 or more: the decoder writes nothing
    TotalWraps,         // the install total passes 2^32 here: a wrong total shown
    StreamOverrun,      // the stream does not decode within its stored bytes
    StoredBytesUnread,  // the stream ends with stored bytes to spare: damaged
    IntegrityMismatch,  // bytes that differ from what pack recorded: damaged
    IntegrityRecordDamaged, // a record that cannot be trusted to tell
    TrailingBytes,      // bytes after the last entry's data (or its record)
    CertificateTableMisplaced, // a signature's table not where Windows looks for it
    CertificateTableDamaged,   // a table at its place whose records do not hold together
    SignatureDigestMismatch,   // changed since it was signed: Windows calls it tampered with
    UnsafeExtension,    // an extension that is no plain part of a file name
    SameTarget,         // two entries written to one file: the later wins
};

struct Anomaly {
    Problem problem;
    int64_t offset;     // in the file; -1 when none applies
    int64_t entry;      // entry index; -1 when not about one entry
    std::string text;   // for people; package text in it is escaped
};

// A stream of well-formed items makes at most 30 bytes from 10 bits (a
// 1-bit length code and the shortest, 9-bit, position code), so no honest
// entry unpacks to more than 24 bytes per stored byte.
constexpr uint64_t MAX_BYTES_PER_STORED_BYTE = 24;

// Records examined at most; a longer table is reported and not followed.
// With the anomaly limit it bounds the memory a hostile table can take.
constexpr uint64_t RECORD_LIMIT = uint64_t(1) << 20;
// Anomalies kept with their text; beyond that they are only counted.
constexpr size_t ANOMALY_LIMIT = 10000;

struct EntryInfo {
    uint32_t index = 0;
    uint64_t record_offset = 0;
    package::PackageEntry entry{};
    bool compressed() const { return entry.unpacked_size != 0; }
    // The bytes the installer writes for it.
    uint64_t installed_size() const {
        return compressed() ? entry.unpacked_size : entry.stored_size;
    }
    // The first problem found that makes extract refuse the entry unless
    // forced, and where its anomaly is in the model's list (-1: not kept).
    bool refused = false;
    Problem refusal = Problem::PackageOutside;
    int64_t refusal_anomaly = -1;
    // Decoding it could take more work than the file warrants (a bomb, an
    // unpacked_size the decoder rejects) or read outside the file.
    bool not_decodable = false;
    // The anomalies about it, kept in the model's list or not.
    uint64_t anomaly_count = 0;
};

// The problem's name for programs ("no_terminator"); it stays the same
// while the JSON documents' schema_version does.
const char* ProblemName(Problem problem);

// What a file is to the tool. Only an installer of ours gets a table and
// anomalies; for anything else there is nothing to show or extract.
enum class FileKind {
    Installer,      // the walk goes through the package's resource to a start in the file
    NotOurs,        // not a Vorelta installer; `not_ours_reason` says why
    WithoutPackage, // the installer stub as built: only zeros from the package start on
};

struct InstallerModel {
    std::string path;
    uint64_t file_size = 0;
    FileKind kind = FileKind::Installer;
    std::string not_ours_reason;
    bool located = false;       // the walk found a package start
    uint64_t package_start = 0;
    bool header_read = false;   // title and first_file_number are valid
    std::string title;          // the bytes before the first NUL, at most 32
    uint16_t first_file_number = 0;
    std::vector<EntryInfo> entries;
    uint64_t entry_count = 0;   // records before the terminator, kept in entries or not
    bool terminated = false;    // the table ends with a terminator record
    uint64_t table_end = 0;     // first byte after the terminator (or the last record)
    uint64_t data_end = 0;      // first byte after the table and every entry's data
    IntegrityRecord integrity;  // found where data_end puts it
    Signature signature;        // the certificate table after the package
    uint64_t install_total = 0; // the true sum, not wrapped
    std::vector<Anomaly> anomalies;
    uint64_t anomalies_not_kept = 0; // past ANOMALY_LIMIT

    // The total the installer shows: install_total modulo 2^32.
    uint32_t shown_total() const { return uint32_t(install_total); }
};

// Opens `path` (as InputFile::Open does), tells whether it is an installer
// of ours, finds its package and reads header, table and integrity record,
// recording the anomalies that need no decoding. Returns false, with
// `error` set to the message, only when the file cannot be opened or read;
// a file that is not an installer of ours gives true with its kind set and
// nothing else read.
bool ReadInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                   std::string* error);

// ReadInstaller for a file already open in `file` (InputFile::Adopt),
// which is read from its first byte whatever its position. False, with
// `error` set, only when it cannot be read.
bool ReadOpenInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                       std::string* error);

// ReadInstaller for a command: reports, in one line, a file that cannot be
// opened, is not a Vorelta installer or holds no package (the last two
// only with `report_kind`: check tells them in its verdict), and returns
// false; the caller exits with status 1. Messages name standard input
// STANDARD_INPUT_NAME, as does model->path.
bool LoadInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                   bool report_kind = true);

// ReadInstaller in two steps, for a command that takes the entries one at
// a time instead of keeping them, so that a table of any length takes the
// same memory. ReadInstallerHead finds the package and reads the header and
// where the table ends (entry_count, terminated, table_end, install_total,
// the table's own anomalies) and examines no entry: model->entries stays
// empty. VisitEntries then applies every rule to each entry in table
// order, hands the entry to `visit` and keeps only the anomalies. Their
// refusal fields, which only extract reads, are not to be relied on.
using EntryVisitor = std::function<void(const EntryInfo&)>;
bool ReadInstallerHead(InputFile& file, const std::string& path, InstallerModel* model,
                       std::string* error);
bool LoadInstallerHead(InputFile& file, const std::string& path, InstallerModel* model,
                       bool report_kind = true);
void VisitEntries(InputFile& file, InstallerModel* model, const EntryVisitor& visit);

// Each anomaly on standard error, as an error: each makes the status 1.
void ReportAnomalies(const InstallerModel& model);

// Adds an anomaly to the model (and marks the entry refused when the
// problem is one extract refuses).
void AddAnomaly(InstallerModel* model, Problem problem, int64_t offset, int64_t entry,
                const std::string& text);

// Why extract refuses a refused entry, for "entry N: not extracted: ...".
std::string RefusalText(const InstallerModel& model, const EntryInfo& info);

// True for the problems that stop extract from writing an entry unless
// --force is given.
bool RefusesEntry(Problem problem);

// The trimmed title as the installer shows it: the bytes before the first
// NUL with trailing spaces removed.
std::string TrimmedTitle(const std::string& title);

}  // namespace reading
