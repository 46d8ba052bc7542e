#include "reading/installer_file.h"

#include "reading/archive.h"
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
std::string Bytes(uint64_t n) { return Num(n) + (n == 1 ? " byte" : " bytes"); }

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
    case LocatorStep::Found:
        break;
    }
    return "the package would start at " + Num(w.target) + ", past the end of the file of " +
           Num(file_size) + " bytes";
}

// A resource name is a u16 count of UTF-16 units, then the units.
bool NamedLikePackageType(InputFile& file, uint64_t at) {
    constexpr size_t length = sizeof package::RESOURCE_TYPE - 1;
    unsigned char name[2 + 2 * length];
    if (!file.ReadAt(at, name, sizeof name) || package::GetU16(name) != length) return false;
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
    constexpr uint32_t NAMED = 0x80000000u;
    unsigned char mz[2];
    if (!file.ReadAt(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z')
        return "not a Windows executable";
    using package::LocatorStep;
    if (walk.step <= LocatorStep::ResourceRoot) return WalkFailure(walk, file.size());
    uint32_t type = walk.type_name;
    if (!(type & NAMED))
        return "its first resource type is " + Num(type) + ", not \"LASTRES\"";
    if (!NamedLikePackageType(file, uint64_t(walk.root) + (type & ~NAMED)))
        return "its first resource type is not \"LASTRES\"";
    if (walk.step == LocatorStep::NameEntry) return WalkFailure(walk, file.size());
    uint32_t id = walk.resource_name;
    if (id != package::RESOURCE_ID)
        return std::string("its first \"LASTRES\" resource is ") +
               (id & NAMED ? "named" : "id " + Num(id)) + ", not id 1000";
    if (walk.step != package::LocatorStep::Found || walk.target > file.size())
        return WalkFailure(walk, file.size());
    return std::string();
}

// Whether the `count` bytes at `from` are all there and all zero; for
// short runs (what is read is held at once).
bool ZeroBytes(InputFile& file, uint64_t from, uint64_t count) {
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    return file.ReadAt(from, bytes.data(), bytes.size()) &&
           std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// The build gives the package's resource a placeholder of zeros and pads
// the section with zeros: a stub that was never packed holds nothing else
// from the package start to its end, which no section alignment (at most
// 64 KiB) puts further off.
bool HoldsNoPackage(InputFile& file, uint64_t start) {
    constexpr uint64_t LARGEST_ALIGNMENT = 64 * 1024;
    if (start > file.size() || file.size() - start > LARGEST_ALIGNMENT) return false;
    return ZeroBytes(file, start, file.size() - start);
}

// Reads the records one after another, as the installer does, to find
// where the table ends and what it adds up to; the entries themselves are
// taken in by CheckEntries.
void ReadTable(InputFile& file, InstallerModel* model) {
    using namespace package;
    uint64_t at = model->package_start + HEADER_SIZE;
    for (uint64_t index = 0;; ++index) {
        if (index == RECORD_LIMIT) {
            AddAnomaly(model, Problem::TooManyRecords, int64_t(at), -1,
                       "the table holds more than " + Num(RECORD_LIMIT) +
                           " records; the rest is not examined");
            break;
        }
        PackageEntry entry;
        if (!ReadEntryRecord(file.source(), at, &entry)) {
            AddAnomaly(model, Problem::NoTerminator, int64_t(at), -1,
                       "the entry table reaches the end of the file without a terminator "
                       "record (" + Num(index) + " whole records)");
            model->table_end = at;
            return;
        }
        model->install_total += EntryInstallSize(entry);
        at += ENTRY_SIZE;
        if (IsTerminator(entry)) {
            model->terminated = true;
            break;
        }
        ++model->entry_count;
    }
    model->table_end = at;
}

// Earlier entries' data as disjoint runs, by start. Entries that follow one
// another in the table and in the file, each starting where the one before
// ends (as pack lays them out), make a single run however many there are,
// so an honest table of a million entries needs one run, not a million.
class DataMap {
public:
    // Where entry `index`'s data starts, read again from its record: inside
    // a run of many entries, that finds the one a range meets.
    using OffsetOf = std::function<uint64_t(uint32_t index)>;
    explicit DataMap(OffsetOf offset_of) : offset_of_(std::move(offset_of)) {}

    // The first entry whose data [start, end) meets, or -1; then adds it.
    int64_t AddAndFindOverlap(uint64_t start, uint64_t end, uint32_t index) {
        int64_t met = -1;
        auto it = runs_.upper_bound(start);
        if (it != runs_.begin()) {
            auto before = std::prev(it);
            if (before->second.end > start) it = before;
        }
        uint64_t new_start = start, new_end = end;
        uint32_t first = index;
        while (it != runs_.end() && it->first < end) {
            uint32_t owner = FirstMet(it->first, it->second, start);
            if (met < 0 || owner < uint32_t(met)) met = owner;
            new_start = std::min(new_start, it->first);
            new_end = std::max(new_end, it->second.end);
            first = std::min(first, it->second.first);
            it = runs_.erase(it);
        }
        if (met < 0 && Extend(start, end, index)) return met;
        runs_[new_start] = Run{new_end, first, index, met < 0};
        return met;
    }
    // The end of the furthest run, or 0 when there is none. Entries hold at
    // least one byte (a stored_size of 0 ends the table), so no run is empty.
    uint64_t End() const { return runs_.empty() ? 0 : runs_.rbegin()->second.end; }

private:
    struct Run {
        uint64_t end;
        uint32_t first; // the lowest entry in the run
        uint32_t last;  // with `chain`: the highest
        // Entries first to last, each beginning where the one before ends;
        // otherwise data shared by several, which is named by its first.
        bool chain;
    };

    // The entry of the run that holds the range's first byte in it.
    uint32_t FirstMet(uint64_t run_start, const Run& run, uint64_t start) const {
        if (!run.chain) return run.first;
        uint64_t at = std::max(start, run_start);
        uint32_t low = run.first, high = run.last;
        while (low < high) {
            uint32_t mid = low + (high - low + 1) / 2;
            if (offset_of_(mid) <= at)
                low = mid;
            else
                high = mid - 1;
        }
        return low;
    }

    // Adds entry `index` to the chain it continues, if there is one.
    bool Extend(uint64_t start, uint64_t end, uint32_t index) {
        auto it = runs_.lower_bound(start);
        if (it == runs_.begin()) return false;
        Run& before = std::prev(it)->second;
        if (!before.chain || before.end != start || before.last + 1 != index) return false;
        before.end = end;
        before.last = index;
        return true;
    }

    OffsetOf offset_of_;
    std::map<uint64_t, Run> runs_;
};

// What the rules share while they go down the table in the installer's order.
struct TableWalk {
    TableWalk(InputFile& input, InstallerModel* walked)
        : file(&input), model(walked), data([&input, walked](uint32_t index) {
              package::PackageEntry entry{};
              uint64_t at = walked->package_start + package::HEADER_SIZE +
                            package::ENTRY_SIZE * uint64_t(index);
              return ReadEntryRecord(input.source(), at, &entry) ? uint64_t(entry.offset)
                                                                : UINT64_MAX;
          }) {}
    InputFile* file;
    InstallerModel* model;
    DataMap data;           // the data of the entries examined so far
    uint64_t total = 0;     // the installer's running sum, not wrapped
    bool wrapped = false;   // the sum has passed 4 GiB
};

std::string Lead(const EntryInfo& info) { return "entry " + Num(info.index) + ": "; }
int64_t RecordAt(const EntryInfo& info) { return int64_t(info.record_offset); }
uint64_t DataEnd(const EntryInfo& info) { return uint64_t(info.entry.offset) + info.entry.stored_size; }

// The installer adds every entry to a 32-bit total for its confirmation and
// free-space check: past 4 GiB it shows and checks a wrapped, smaller total.
bool CheckRunningTotal(TableWalk& walk, EntryInfo& info) {
    walk.total += info.installed_size();
    if (!walk.wrapped && walk.total > 0xFFFFFFFFull) {
        walk.wrapped = true;
        AddAnomaly(walk.model, Problem::TotalWraps, RecordAt(info), info.index,
                   Lead(info) + "the install total passes 4 GiB here; the installer would show "
                                "and check only " + Num(walk.model->shown_total()) + " bytes");
    } else if (walk.wrapped && !info.refused) {
        // Only the entry where it wraps is reported; every later one would
        // be written without the disk space having been checked for it.
        info.refused = true;
        info.refusal = Problem::TotalWraps;
    }
    return true;
}

// The decoder counts its output in a signed 32-bit value: from 2^31 on it
// stops at once and the installer leaves an empty file in the entry's place.
bool CheckNegativeSize(TableWalk& walk, EntryInfo& info) {
    const package::PackageEntry& e = info.entry;
    if (!info.compressed() || e.unpacked_size < 0x80000000u) return true;
    info.not_decodable = true;
    AddAnomaly(walk.model, Problem::NegativeSize, RecordAt(info), info.index,
               Lead(info) + "unpacked_size " + Num(e.unpacked_size) +
                   " is 2^31 or more; the installer's decoder would write an empty file");
    return true;
}

// The decoder writes as much as unpacked_size asks for, whatever the stored
// bits hold: a small entry could fill the disk (from 2^31 on it writes none).
bool CheckBomb(TableWalk& walk, EntryInfo& info) {
    const package::PackageEntry& e = info.entry;
    if (!info.compressed() || e.unpacked_size >= 0x80000000u ||
        e.unpacked_size <= uint64_t(e.stored_size) * MAX_BYTES_PER_STORED_BYTE)
        return true;
    info.not_decodable = true;
    AddAnomaly(walk.model, Problem::SizeBomb, RecordAt(info), info.index,
               Lead(info) + "claims " + Bytes(e.unpacked_size) + " from " + Num(e.stored_size) +
                   " stored, more than the " + Num(MAX_BYTES_PER_STORED_BYTE) +
                   " bytes per stored byte a stream can make (a decompression bomb)");
    return true;
}

// The installer seeks with a signed 32-bit offset, which fails from 2 GiB on:
// it makes an empty file, or none for a compressed entry, and reads nothing.
bool CheckOffsetLimit(TableWalk& walk, EntryInfo& info) {
    uint64_t start = info.entry.offset;
    if (start < package::OFFSET_LIMIT) return true;
    if (info.compressed()) info.not_decodable = true;
    AddAnomaly(walk.model, Problem::OffsetTooLarge, RecordAt(info), info.index,
               Lead(info) + "offset " + Num(start) +
                   " is 2^31 or more; the installer cannot seek there");
    return false;
}

// Where the file ends the installer's reads come up empty: a stored entry
// gets no more bytes, the decoder repeats what is left in its buffer.
bool CheckInsideFile(TableWalk& walk, EntryInfo& info) {
    uint64_t start = info.entry.offset, end = DataEnd(info), size = walk.model->file_size;
    if (start >= size) {
        if (info.compressed()) info.not_decodable = true;
        AddAnomaly(walk.model, Problem::EntryOutside, RecordAt(info), info.index,
                   Lead(info) + "its data at " + Num(start) + " lies past the end of the file (" +
                       Num(size) + " bytes)");
        return false;
    }
    if (info.compressed() && end > size) {
        info.not_decodable = true;
        AddAnomaly(walk.model, Problem::EntryOutside, int64_t(start), info.index,
                   Lead(info) + "its stored data (" + Bytes(info.entry.stored_size) + ") runs " +
                       Bytes(end - size) + " past the end of the file");
    }
    return true;
}

// A stored entry is copied as far as the file goes: the installer leaves a
// short file in its place and says nothing.
bool CheckStoredCutShort(TableWalk& walk, EntryInfo& info) {
    uint64_t start = info.entry.offset, end = DataEnd(info), size = walk.model->file_size;
    if (info.compressed() || end <= size) return true;
    uint32_t stored = info.entry.stored_size;
    AddAnomaly(walk.model, Problem::StoredCutShort, int64_t(start), info.index,
               Lead(info) + "the stored file of " + Bytes(stored) + " is cut short by the end " +
                   "of the file: the installer would write only " + Bytes(stored - (end - size)));
    return true;
}

// The installer takes the data from wherever the offset points, even from
// the executable itself or the package's own header and table.
bool CheckInPackage(TableWalk& walk, EntryInfo& info) {
    const InstallerModel& model = *walk.model;
    uint64_t start = info.entry.offset;
    if (start < model.package_start)
        AddAnomaly(walk.model, Problem::DataNotInPackage, int64_t(start), info.index,
                   Lead(info) + "its data lies before the package, inside the executable");
    else if (start < model.table_end)
        AddAnomaly(walk.model, Problem::DataNotInPackage, int64_t(start), info.index,
                   Lead(info) + "its data overlaps the package header and entry table, which "
                                "end at " + Num(model.table_end));
    return true;
}

// The installer reads each entry's bytes wherever they lie, used by another
// entry or not: one stored stream can be made into several files.
bool CheckOverlap(TableWalk& walk, EntryInfo& info) {
    uint64_t start = info.entry.offset;
    uint64_t end = std::min(DataEnd(info), walk.model->file_size);
    int64_t met = walk.data.AddAndFindOverlap(start, end, info.index);
    if (met >= 0)
        AddAnomaly(walk.model, Problem::Overlap, int64_t(start), info.index,
                   Lead(info) + "its data (" + Bytes(info.entry.stored_size) + ") overlaps the " +
                       "data of entry " + Num(uint64_t(met)) + ": the same bytes are used again");
    return true;
}

// The terminator's unpacked_size counts in the installer's sum like any
// record's, so it alone can wrap the total shown.
void CheckTerminatorTotal(TableWalk& walk) {
    InstallerModel* model = walk.model;
    if (walk.wrapped || model->install_total <= 0xFFFFFFFFull) return;
    AddAnomaly(model, Problem::TotalWraps, int64_t(model->table_end - package::ENTRY_SIZE), -1,
               "the terminator's unpacked_size takes the install total past 4 GiB; the "
               "installer would show only " + Num(model->shown_total()) + " bytes");
}

// Where the package ends: after the integrity record, or the last entry's
// data when there is none (a damaged record is the package's too).
uint64_t PackageEnd(const InstallerModel& model) {
    const IntegrityRecord& record = model.integrity;
    bool after_record = record.state == IntegrityState::Unknown ||
                        record.state == IntegrityState::Present;
    return after_record ? record.offset + record.size : model.data_end;
}

// A signing tool appends its certificate table after the package, which
// the installer never reads; the table is the signature's, not package data.
void CheckCertificateTable(TableWalk& walk) {
    ReadSignature(*walk.file, PackageEnd(*walk.model), walk.model);
}

// The installer never reads past the last entry's data: bytes there travel
// unseen with every copy, a place to hide something. Only pack's integrity
// record belongs there, and a signature's certificate table after it,
// aligned by up to 7 zero bytes; a damaged record is reported as such.
void CheckTrailingBytes(TableWalk& walk) {
    const InstallerModel& model = *walk.model;
    const IntegrityRecord& record = model.integrity;
    if (!model.terminated || record.state == IntegrityState::Damaged) return;
    bool after_record = record.state != IntegrityState::Absent;
    uint64_t end = PackageEnd(model);
    const Signature& signature = model.signature;
    uint64_t until = signature.owns_end ? signature.offset : model.file_size;
    if (signature.owns_end && until - end < CERTIFICATE_TABLE_ALIGNMENT &&
        ZeroBytes(*walk.file, end, until - end))
        return;
    if (end < until)
        AddAnomaly(walk.model, Problem::TrailingBytes, int64_t(end), -1,
                   Bytes(until - end) +
                       (after_record ? " after the integrity record" : " after the last entry's data") +
                       (signature.owns_end ? ", up to the certificate table"
                                           : ", up to the end of the file"));
}

// Each rule in turn on each entry, in table order, so every entry's
// anomalies stay together; a rule that returns false ends its entry's turn.
using EntryRule = bool (*)(TableWalk&, EntryInfo&);
const EntryRule ENTRY_RULES[] = {
    CheckRunningTotal, CheckNegativeSize, CheckBomb, CheckOffsetLimit,
    CheckInsideFile, CheckStoredCutShort, CheckInPackage, CheckOverlap,
};
using PackageRule = void (*)(TableWalk&);
const PackageRule PACKAGE_RULES[] = {CheckTerminatorTotal, CheckCertificateTable,
                                     CheckTrailingBytes};

// Each record is read again, so a walk that hands its entries to `visit`
// keeps none of them; without one they are kept in the model. The
// integrity record lies after every entry's data, so it is looked for once
// the entries' places are known, and before the rules that need its size.
void CheckEntries(InputFile& file, InstallerModel* model, const EntryVisitor* visit) {
    TableWalk walk(file, model);
    uint64_t at = model->package_start + package::HEADER_SIZE;
    for (uint64_t index = 0; index < model->entry_count; ++index, at += package::ENTRY_SIZE) {
        EntryInfo read;
        read.index = uint32_t(index);
        read.record_offset = at;
        // ReadTable read it a moment ago: only a file that shrinks since
        // fails here, and then the table ends here too.
        if (!ReadEntryRecord(file.source(), at, &read.entry)) break;
        if (!visit) model->entries.push_back(read);
        EntryInfo& info = visit ? read : model->entries.back();
        for (EntryRule rule : ENTRY_RULES)
            if (!rule(walk, info)) break;
        if (visit) (*visit)(info);
    }
    model->data_end = std::max(model->table_end, walk.data.End());
    ReadIntegrityRecord(file, model);
    for (PackageRule rule : PACKAGE_RULES) rule(walk);
}

}  // namespace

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
        if (OpenChainMember(path, STREAM_LIMIT, &file, &chain_error)) return Adopt(file);
        if (!chain_error.empty()) error_ = "cannot open: " + chain_error;
        return false;
    }
    int64_t size = kind == InputKind::File ? StreamSize(file) : -1;
    if (size >= 0) {
        file_ = file;
        size_ = uint64_t(size);
        return true;
    }
    bool read = ReadStream(file, STREAM_LIMIT);
    std::fclose(file);
    return read;
}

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
    if (error_.empty() && std::ferror(stream)) error_ = "cannot read: " + LastErrorText();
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

bool InputFile::Seek(uint64_t offset) {
    if (!std::feof(file_) && !std::ferror(file_) && StreamPosition(file_) == int64_t(offset))
        return true;
    return SeekTo(file_, offset);
}

bool InputFile::ReadAt(uint64_t offset, void* out, size_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    return Seek(offset) && std::fread(out, 1, count, file_) == count;
}

package::ByteSource InputFile::source() {
    package::ByteSource source;
    source.context = this;
    source.read_at = [](void* context, uint64_t offset, void* out, uint32_t count) {
        return static_cast<InputFile*>(context)->ReadAt(offset, out, count) ? 1 : 0;
    };
    return source;
}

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

void AddAnomaly(InstallerModel* model, Problem problem, int64_t offset, int64_t entry,
                const std::string& text) {
    int64_t kept = -1;
    if (entry >= 0 && uint64_t(entry) < model->entries.size())
        ++model->entries[size_t(entry)].anomaly_count;
    if (model->anomalies.size() < ANOMALY_LIMIT) {
        kept = int64_t(model->anomalies.size());
        model->anomalies.push_back(Anomaly{problem, offset, entry, text});
    } else {
        ++model->anomalies_not_kept;
    }
    // Entries sit at their index in the table.
    if (entry < 0 || uint64_t(entry) >= model->entries.size() || !RefusesEntry(problem)) return;
    EntryInfo& info = model->entries[size_t(entry)];
    if (info.refused) return;
    info.refused = true;
    info.refusal = problem;
    info.refusal_anomaly = kept;
}

std::string RefusalText(const InstallerModel& model, const EntryInfo& info) {
    if (info.refusal_anomaly >= 0) {
        // The anomaly's text without its "entry N: " lead.
        const std::string& text = model.anomalies[size_t(info.refusal_anomaly)].text;
        size_t colon = text.find(": ");
        return colon == std::string::npos ? text : text.substr(colon + 2);
    }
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
    if (HoldsNoPackage(file, start)) {
        model->kind = FileKind::WithoutPackage;
        return true;
    }
    model->located = true;
    model->package_start = start;
    package::PackageHeader header;
    if (!ReadPackageHeader(file.source(), start, &header)) {
        AddAnomaly(model, Problem::PackageOutside, int64_t(start), -1,
                   "the walk to the package ends here, where the file of " +
                       Num(file.size()) + " bytes holds no whole package header");
        return true;
    }
    model->header_read = true;
    size_t title_length = 0;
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
    model->path = path == STANDARD_STREAM ? STANDARD_INPUT_NAME : path;
    if (!file.Open(path)) {
        *error = file.error();
        return false;
    }
    return ReadOpenHead(file, model);
}

void VisitEntries(InputFile& file, InstallerModel* model, const EntryVisitor& visit) {
    if (model->header_read) CheckEntries(file, model, &visit);
}

bool ReadInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                   std::string* error) {
    if (!ReadInstallerHead(file, path, model, error)) return false;
    if (model->header_read) CheckEntries(file, model, nullptr);
    return true;
}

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

std::string TrimmedTitle(const std::string& title) {
    size_t n = title.size();
    while (n > 0 && title[n - 1] == ' ') --n;
    return title.substr(0, n);
}

}  // namespace reading

namespace reading {

namespace {

using Reader = bool (*)(InputFile&, const std::string&, InstallerModel*, std::string*);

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

bool LoadInstallerHead(InputFile& file, const std::string& path, InstallerModel* model,
                       bool report_kind) {
    return Load(ReadInstallerHead, file, path, model, report_kind);
}

void ReportAnomalies(const InstallerModel& model) {
    for (const Anomaly& a : model.anomalies) ReportError(model.path, a.offset, a.text);
    if (model.anomalies_not_kept)
        ReportError(model.path, NO_OFFSET,
                    "and " + std::to_string(model.anomalies_not_kept) +
                        " more anomalies not listed");
}

}  // namespace reading
