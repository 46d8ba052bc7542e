/*
 * Opens an installer from a path, standard input or an archive member, finds the package inside it
 * and fills the InstallerModel that checking and extracting work from. InputFile first turns
 * whatever it is given into a seekable stream of known size, since every read below goes by
 * offset. ReadOpenHead then asks in turn whether the file is an installer, whether it holds a
 * package and whether the header is whole, and stops at the first no. Entries are checked only
 * once header_read is set. Damage is recorded as an anomaly and reading still returns true; Load
 * adds the error reports and turns away files of the wrong kind.
 */
#include "reading/installer_file.h"

#include "reading/archive.h"
#include "reading/entry_rules.h"
#include "system/files.h"
#include "system/writing.h"
#include "system/messages.h"
#include "system/text.h"
#include "package/locator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

using namespace sys;

namespace reading {
namespace {

std::string Num(uint64_t value) { return std::to_string(value); }

// Says, from where the walk stopped, why it found no package.
std::string WalkFailure(const package::LocatorResult& walk, uint64_t file_size) {
    using package::LocatorStep;
    const package::LocatorResult& w = walk;
    switch (w.step) {
    case LocatorStep::Lfanew:
        return "the file of " + Num(file_size) + " bytes has no e_lfanew field";
    case LocatorStep::PeHeaders:
        return "e_lfanew " + Num(w.target) + " puts the PE headers outside the file";
    case LocatorStep::SectionHeader:
        return "section header " + Num(w.section_index) + " of " + Num(w.sections) +
               " runs past the end of the file";
    case LocatorStep::NoResourceSection:
        return "no section named \".rsrc\" among the " + Num(w.sections) + " section headers";
    case LocatorStep::ResourceRoot:
        return "the resource directory at " + Num(w.target) +
               " (PointerToRawData of .rsrc) lies outside the file";
    // Both steps fill the same fields, record for the entry followed and target for where it led,
    // so only the word differs.
    case LocatorStep::NameEntry:
    case LocatorStep::LanguageEntry:
        return "the resource entry at " + Num(w.record) + " points to a " +
               (w.step == LocatorStep::NameEntry ? "name" : "language") + " entry at " +
               Num(w.target) + ", outside the file";
    case LocatorStep::DataEntry:
        return "the language entry at " + Num(w.record) + " points to a resource data entry at " +
               Num(w.target) + ", outside the file";
    case LocatorStep::PackageStart:
        return "the resource data entry at " + Num(w.record) + " puts the package at " +
               Num(w.target) + ", at or beyond 2 GiB";
    // A finished walk can fail only by its target, so Found leaves the switch for the text below.
    // NotOursReason sends it here just when the target is greater than the file size.
    case LocatorStep::Found:
        break;
    }
    return "the package would start at " + Num(w.target) + ", past the end of the file of " +
           Num(file_size) + " bytes";
}

// A resource name is a u16 count of UTF-16 units, then the units.
bool NamedLikePackageType(InputFile& file, uint64_t at) {
    // sizeof counts the terminating zero as well, hence the - 1. A name of 7 letters gives a
    // buffer of 2 + 14 = 16 bytes.
    constexpr size_t length = sizeof package::RESOURCE_TYPE - 1;
    unsigned char name[2 + 2 * length];
    if (!file.ReadAt(at, name, sizeof name) || package::GetU16(name) != length) return false;
    // Whole 16-bit units are compared, so a unit with the right low byte and a nonzero high byte
    // does not match. The cast keeps a char from being sign-extended before the comparison.
    for (size_t i = 0; i < length; ++i)
        if (package::GetU16(name + 2 + 2 * i) != uint8_t(package::RESOURCE_TYPE[i])) return false;
    return true;
}

// Why the file is no installer of ours, or "" when it is one: its resource
// directory's first type is the string-named "LASTRES", whose first
// resource is id 1000, and the walk through them ends inside the file. The
// installer checks none of this, but any other file gets a start on bytes
// that were never a package.
std::string NotOursReason(InputFile& file, const package::LocatorResult& walk) {
    // In a PE resource directory the top bit of an entry's name field says it is a string, and the
    // other 31 bits are its offset from the resource root: 0x80000120 means the name stands at
    // root + 0x120.
    constexpr uint32_t NAMED = 0x80000000u;
    unsigned char mz[2];
    if (!file.ReadAt(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z')
        return "not a Windows executable";
    using package::LocatorStep;
    // This depends on the order of LocatorStep: a walk that ended at ResourceRoot or sooner never
    // reached a type entry, so type_name must not be looked at and the walk's own failure is the
    // reason.
    if (walk.step <= LocatorStep::ResourceRoot) return WalkFailure(walk, file.size());
    uint32_t type = walk.type_name;
    if (!(type & NAMED))
        return "its first resource type is " + Num(type) + ", not \"LASTRES\"";
    if (!NamedLikePackageType(file, uint64_t(walk.root) + (type & ~NAMED)))
        return "its first resource type is not \"LASTRES\"";
    // Must come before resource_name is used, because a walk that stopped at the name entry did
    // not get to read it.
    if (walk.step == LocatorStep::NameEntry) return WalkFailure(walk, file.size());
    // A string-named resource has the top bit set and so can never equal the id; the bit is looked
    // at only to word the message.
    uint32_t id = walk.resource_name;
    if (id != package::RESOURCE_ID)
        return std::string("its first \"LASTRES\" resource is ") +
               (id & NAMED ? "named" : "id " + Num(id)) + ", not id 1000";
    // A target equal to the file size passes here; HoldsNoPackage then gets a range of zero bytes
    // to judge.
    if (walk.step != package::LocatorStep::Found || walk.target > file.size())
        return WalkFailure(walk, file.size());
    return std::string();
}

// The build gives the package's resource a placeholder of zeros and pads
// the section with zeros: a stub that was never packed holds nothing else
// from the package start to its end, which no section alignment (at most
// 64 KiB) puts further off.
bool HoldsNoPackage(InputFile& file, uint64_t start) {
    constexpr uint64_t LARGEST_ALIGNMENT = 64 * 1024;
    // The first test keeps the subtraction from wrapping. In a file of 100000 bytes, a start at
    // 40000 leaves 60000 bytes to be scanned, while one at 30000 leaves 70000, over the limit of
    // 65536, and is taken for a package without a read.
    if (start > file.size() || file.size() - start > LARGEST_ALIGNMENT) return false;
    return ZeroBytes(file, start, file.size() - start);
}

}  // namespace

// The InputFile owns its stream, whether opened by name, adopted or copied to a temporary file.
InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

// Standard input is read to its end whatever it is: a file redirected to
// it may stand anywhere, and its bytes count from there.
bool InputFile::Open(const std::string& path) {
    if (path == STANDARD_STREAM) {
        error_ = StandardInputProblem();
        if (!error_.empty()) return false;
        SetBinaryMode(stdin);
        return ReadStream(stdin, STREAM_LIMIT);
    }
    InputKind kind;
    std::FILE* file = OpenInput(path, PipeRule::Unnamed, &kind, &error_);
    if (!file) {
        // A name that is no file may be one scan printed for an installer
        // inside an archive: the file, then the members.
        std::string chain_error;
        // On success Adopt takes the member's stream over. An empty chain_error means there is
        // nothing better to say, so the message OpenInput left in error_ stands.
        if (OpenChainMember(path, STREAM_LIMIT, &file, &chain_error)) return Adopt(file);
        if (!chain_error.empty()) error_ = "cannot open: " + chain_error;
        return false;
    }
    // Only a plain file whose size can be told is read in place. Anything else, such as a pipe,
    // keeps size -1 and is copied below, as it can't be read by offset.
    int64_t size = kind == InputKind::File ? StreamSize(file) : -1;
    if (size >= 0) {
        file_ = file;
        size_ = uint64_t(size);
        return true;
    }
    bool read = ReadStream(file, STREAM_LIMIT);
    // The source is finished with either way; on success file_ now holds the temporary copy, not
    // this stream.
    std::fclose(file);
    return read;
}

// Takes ownership of `file` at once, so even when its size can't be told the caller must not close
// it.
bool InputFile::Adopt(std::FILE* file) {
    if (file_) std::fclose(file_);
    file_ = file;
    int64_t size = StreamSize(file);
    if (size < 0) {
        error_ = "cannot read: " + LastErrorText();
        return false;
    }
    size_ = uint64_t(size);
    return true;
}

// Copies the stream into a temporary file, which becomes file_ only when the copy is whole; on
// failure it is closed and file_ is left as it was. error_ doubles as the failure flag, so it has
// to be empty on entry: text left there would throw away a good copy.
bool InputFile::ReadStream(std::FILE* stream, uint64_t limit) {
    std::string error;
    std::FILE* copy = TemporaryFile(&error);
    if (!copy) {
        error_ = "cannot make a temporary file to read it into: " + error;
        return false;
    }
    std::vector<unsigned char> buffer(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
        if (got == 0) break;
        total += got;
        // Tested before the write, so the copy never grows past the limit: exactly `limit` bytes
        // are accepted, one more is refused.
        if (total > limit) {
            error_ = "it holds more than " + WithThousands(limit) +
                     " bytes, more than any installer; not read further";
            break;
        }
        if (std::fwrite(buffer.data(), 1, got, copy) != got) {
            error_ = "cannot write the temporary file it is read into: " + LastErrorText();
            break;
        }
    }
    // fread returns 0 at the end and on an error alike, and only ferror tells them apart. Each
    // test asks for an empty error_ first, so the first fault is the one reported.
    if (error_.empty() && std::ferror(stream)) error_ = "cannot read: " + LastErrorText();
    // Bytes still in the stdio buffer may fail to reach the disk only now, for instance when it is
    // full; unflushed, that would surface later as a failed read.
    if (error_.empty() && std::fflush(copy) != 0)
        error_ = "cannot write the temporary file it is read into: " + LastErrorText();
    if (!error_.empty()) {
        std::fclose(copy);
        return false;
    }
    file_ = copy;
    size_ = total;
    return true;
}

// Leaves the stream alone when it already stands at `offset`, so that reads in sequence keep their
// stdio buffer. After a read that hit the end or an error the shortcut is not taken, since the
// position can't be relied on then.
bool InputFile::Seek(uint64_t offset) {
    if (!std::feof(file_) && !std::ferror(file_) && StreamPosition(file_) == int64_t(offset))
        return true;
    return SeekTo(file_, offset);
}

// All or nothing: a range that runs past the end fails without reading. Subtracting rather than
// adding keeps a huge offset from wrapping: with a size of 100, offset 90 takes a count of 10 but
// not of 11.
bool InputFile::ReadAt(uint64_t offset, void* out, size_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    return Seek(offset) && std::fread(out, 1, count, file_) == count;
}

package::ByteSource InputFile::source() {
    package::ByteSource source;
    // The source keeps a bare pointer to this InputFile, which therefore has to outlive it and
    // stay where it is. The lambda captures nothing, as it must to become a plain function
    // pointer.
    source.context = this;
    source.read_at = [](void* context, uint64_t offset, void* out, uint32_t count) {
        return static_cast<InputFile*>(context)->ReadAt(offset, out, count) ? 1 : 0;
    };
    return source;
}

// The problems that make an entry refused, which extract then skips unless forced. The rest, an
// unsafe extension or a shared target among them, are recorded but leave the entry extractable.
bool RefusesEntry(Problem problem) {
    switch (problem) {
    case Problem::OffsetTooLarge:
    case Problem::EntryOutside:
    case Problem::StoredCutShort:
    case Problem::DataNotInPackage:
    case Problem::Overlap:
    case Problem::SizeBomb:
    case Problem::NegativeSize:
    case Problem::TotalWraps:
    case Problem::StreamOverrun:
    case Problem::StoredBytesUnread:
    case Problem::IntegrityMismatch:
        return true;
    default:
        return false;
    }
}

// Records a problem; an `entry` of -1 means the package as a whole. An entry has to be in
// model->entries already, or its count and refusal are not set.
void AddAnomaly(InstallerModel* model, Problem problem, int64_t offset, int64_t entry,
                const std::string& text) {
    int64_t kept = -1;
    if (entry >= 0 && uint64_t(entry) < model->entries.size())
        ++model->entries[size_t(entry)].anomaly_count;
    if (model->anomalies.size() < ANOMALY_LIMIT) {
        kept = int64_t(model->anomalies.size());
        model->anomalies.push_back(Anomaly{problem, offset, entry, text});
    } else {
        // Past the limit only the text is dropped: the entry's count above and its refusal below
        // still take effect, with `kept` left at -1 to say there is no text to point to.
        ++model->anomalies_not_kept;
    }
    // Entries sit at their index in the table.
    if (entry < 0 || uint64_t(entry) >= model->entries.size() || !RefusesEntry(problem)) return;
    EntryInfo& info = model->entries[size_t(entry)];
    // The first refusing problem stays the reason given; later ones only add to the count.
    if (info.refused) return;
    info.refused = true;
    info.refusal = problem;
    info.refusal_anomaly = kept;
}

std::string RefusalText(const InstallerModel& model, const EntryInfo& info) {
    if (info.refusal_anomaly >= 0) {
        // The anomaly's text without its "entry N: " lead.
        const std::string& text = model.anomalies[size_t(info.refusal_anomaly)].text;
        // Cuts at the first ": " only, so "entry 7: its data: x" becomes "its data: x".
        size_t colon = text.find(": ");
        return colon == std::string::npos ? text : text.substr(colon + 2);
    }
    // Reached when the anomaly fell past ANOMALY_LIMIT and its text was not kept. StreamOverrun
    // and StoredBytesUnread refuse an entry too, but have no wording here and get the general one.
    switch (info.refusal) {
    case Problem::OffsetTooLarge: return "its offset is 2^31 or more";
    case Problem::EntryOutside: return "its data lies outside the file";
    case Problem::StoredCutShort: return "the file ends inside its data";
    case Problem::DataNotInPackage: return "its data lies outside the package's data";
    case Problem::Overlap: return "its data overlaps an earlier entry's";
    case Problem::SizeBomb: return "it claims more than its stored bits can make";
    case Problem::NegativeSize: return "its unpacked_size is 2^31 or more";
    case Problem::TotalWraps: return "it comes after the install total has passed 4 GiB";
    case Problem::IntegrityMismatch: return "its stored bytes do not match the integrity record";
    default: return "it is damaged";
    }
}

// ReadInstallerHead once the file is open: false only when it cannot be read.
bool ReadOpenHead(InputFile& file, InstallerModel* model) {
    model->file_size = file.size();
    package::LocatorResult walk = package::LocatePackage(file.source());
    model->not_ours_reason = NotOursReason(file, walk);
    if (!model->not_ours_reason.empty()) {
        model->kind = FileKind::NotOurs;
        return true;
    }
    uint64_t start = walk.target;
    // Asked before the header is read, so that a stub with too few zeros left for a header counts
    // as WithoutPackage and not as an installer with a PackageOutside anomaly.
    if (HoldsNoPackage(file, start)) {
        model->kind = FileKind::WithoutPackage;
        return true;
    }
    model->located = true;
    model->package_start = start;
    package::PackageHeader header;
    // A header cut short is a finding about the file, not a failure to read it, hence true.
    // header_read stays unset, which keeps the entry checks from running.
    if (!ReadPackageHeader(file.source(), start, &header)) {
        AddAnomaly(model, Problem::PackageOutside, int64_t(start), -1,
                   "the walk to the package ends here, where the file of " +
                       Num(file.size()) + " bytes holds no whole package header");
        return true;
    }
    model->header_read = true;
    size_t title_length = 0;
    // A title may fill its field with no terminating zero, so the bound is tested before the byte.
    while (title_length < package::TITLE_SIZE && header.saver_title[title_length] != 0)
        ++title_length;
    model->title.assign(header.saver_title, title_length);
    model->first_file_number = header.first_file_number;
    ReadTable(file, model);
    return true;
}

bool ReadInstallerHead(InputFile& file, const std::string& path, InstallerModel* model,
                       std::string* error) {
    *model = InstallerModel();
    // Set before the file is opened, so that a caller reporting the failure can already name the
    // input.
    model->path = path == STANDARD_STREAM ? STANDARD_INPUT_NAME : path;
    if (!file.Open(path)) {
        *error = file.error();
        return false;
    }
    return ReadOpenHead(file, model);
}

// Meant for a model from ReadInstallerHead, whose entries have been read from the table but not
// checked yet. Without a whole header there are no entries and `visit` is not called.
void VisitEntries(InputFile& file, InstallerModel* model, const EntryVisitor& visit) {
    if (model->header_read) CheckEntries(file, model, &visit);
}

bool ReadInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                   std::string* error) {
    if (!ReadInstallerHead(file, path, model, error)) return false;
    if (model->header_read) CheckEntries(file, model, nullptr);
    return true;
}

// As ReadInstaller, for a file the caller has opened already: `path` serves only as the name in
// messages and is taken as it is, "-" included.
bool ReadOpenInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                       std::string* error) {
    *model = InstallerModel();
    model->path = path;
    if (!ReadOpenHead(file, model)) {
        *error = file.error();
        return false;
    }
    if (model->header_read) CheckEntries(file, model, nullptr);
    return true;
}

// Only trailing spaces go; a title of nothing but spaces becomes empty.
std::string TrimmedTitle(const std::string& title) {
    size_t n = title.size();
    while (n > 0 && title[n - 1] == ' ') --n;
    return title.substr(0, n);
}

}  // namespace reading

namespace reading {

namespace {

using Reader = bool (*)(InputFile&, const std::string&, InstallerModel*, std::string*);

// Runs `read` and returns true only for an installer with a package, damaged or not. With
// report_kind false the two wrong kinds are turned away silently, but a directory or a read error
// is still reported. After a refusal by kind the model stays filled, so the caller can see which
// kind it was.
bool Load(Reader read, InputFile& file, const std::string& path, InstallerModel* model,
          bool report_kind) {
    std::string error;
    model->path = path;
    if (path != STANDARD_STREAM && IsDirectory(path)) {
        ReportError(path, NO_OFFSET, "is a directory");
        return false;
    }
    if (!read(file, path, model, &error)) {
        ReportError(model->path, NO_OFFSET, error);
        return false;
    }
    switch (model->kind) {
    case FileKind::NotOurs:
        if (report_kind)
            ReportError(model->path, NO_OFFSET,
                        "not a Vorelta installer (" + model->not_ours_reason + ")");
        return false;
    case FileKind::WithoutPackage:
        if (report_kind) ReportError(model->path, NO_OFFSET, "installer without a package");
        return false;
    case FileKind::Installer:
        break;
    }
    return true;
}

}  // namespace

// The switch has no default, so compilers that warn about unhandled enumerators point here when a
// Problem is added.
const char* ProblemName(Problem problem) {
    switch (problem) {
    case Problem::PackageOutside: return "package_outside";
    case Problem::NoTerminator: return "no_terminator";
    case Problem::TooManyRecords: return "too_many_records";
    case Problem::OffsetTooLarge: return "offset_too_large";
    case Problem::EntryOutside: return "entry_outside";
    case Problem::StoredCutShort: return "stored_cut_short";
    case Problem::DataNotInPackage: return "data_not_in_package";
    case Problem::Overlap: return "overlap";
    case Problem::SizeBomb: return "size_bomb";
    case Problem::NegativeSize: return "negative_size";
    case Problem::TotalWraps: return "total_wraps";
    case Problem::StreamOverrun: return "stream_overrun";
    case Problem::StoredBytesUnread: return "stored_bytes_unread";
    case Problem::IntegrityMismatch: return "integrity_mismatch";
    case Problem::IntegrityRecordDamaged: return "integrity_record_damaged";
    case Problem::TrailingBytes: return "trailing_bytes";
    case Problem::CertificateTableMisplaced: return "certificate_table_misplaced";
    case Problem::CertificateTableDamaged: return "certificate_table_damaged";
    case Problem::SignatureDigestMismatch: return "signature_digest_mismatch";
    case Problem::UnsafeExtension: return "unsafe_extension";
    case Problem::SameTarget: return "same_target";
    }
    return "unknown";
}

bool LoadInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                   bool report_kind) {
    return Load(ReadInstaller, file, path, model, report_kind);
}

// Here true says nothing yet about the entries' data: their checks, and the refusals these lead
// to, wait for VisitEntries.
bool LoadInstallerHead(InputFile& file, const std::string& path, InstallerModel* model,
                       bool report_kind) {
    return Load(ReadInstallerHead, file, path, model, report_kind);
}

// Reports in the order the anomalies were added, then gives the number that went past
// ANOMALY_LIMIT in one closing line.
void ReportAnomalies(const InstallerModel& model) {
    for (const Anomaly& a : model.anomalies) ReportError(model.path, a.offset, a.text);
    if (model.anomalies_not_kept)
        ReportError(model.path, NO_OFFSET,
                    "and " + std::to_string(model.anomalies_not_kept) +
                        " more anomalies not listed");
}

}  // namespace reading
