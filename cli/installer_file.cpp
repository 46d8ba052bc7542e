#include "cli/installer_file.h"

#include "cli/os.h"
#include "cli/report.h"
#include "package/locator.h"

#include <algorithm>
#include <map>

namespace cli {
namespace {

std::string Num(uint64_t value) { return std::to_string(value); }
std::string Bytes(uint64_t n) { return Num(n) + (n == 1 ? " byte" : " bytes"); }

// Says, from where the walk stopped, why no package can be found.
Anomaly WalkFailure(const package::LocatorResult& walk, uint64_t file_size) {
    using package::LocatorStep;
    auto at = [](uint64_t offset) { return int64_t(offset); };
    const package::LocatorResult& w = walk;
    switch (w.step) {
    case LocatorStep::Lfanew:
        return {Problem::NoPackage, at(w.record), -1,
                "the file of " + Num(file_size) + " bytes has no e_lfanew field: not an executable"};
    case LocatorStep::PeHeaders:
        return {Problem::NoPackage, at(w.record), -1,
                "e_lfanew " + Num(w.target) + " puts the PE headers outside the file"};
    case LocatorStep::SectionHeader:
        return {Problem::NoPackage, at(w.target), -1,
                "section header " + Num(w.section_index) + " of " + Num(w.sections) +
                    " runs past the end of the file"};
    case LocatorStep::NoResourceSection:
        return {Problem::NoPackage, at(w.record), -1,
                "no section named \".rsrc\" among the " + Num(w.sections) +
                    " section headers: no package can be found"};
    case LocatorStep::ResourceRoot:
        return {Problem::NoPackage, at(w.record), -1,
                "the resource directory at " + Num(w.target) +
                    " (PointerToRawData of .rsrc) lies outside the file"};
    case LocatorStep::NameEntry:
    case LocatorStep::LanguageEntry:
        return {Problem::NoPackage, at(w.record), -1,
                std::string("the resource entry here points to a ") +
                    (w.step == LocatorStep::NameEntry ? "name" : "language") + " entry at " +
                    Num(w.target) + ", outside the file"};
    case LocatorStep::DataEntry:
        return {Problem::NoPackage, at(w.record), -1,
                "the language entry here points to a resource data entry at " + Num(w.target) +
                    ", outside the file"};
    case LocatorStep::PackageStart:
    case LocatorStep::Found:
        break;
    }
    return {Problem::NoPackage, at(w.record), -1,
            "the resource data entry here puts the package at " + Num(w.target) +
                ", at or beyond 2 GiB"};
}

// Reads the records one after another, as the installer does.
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
        EntryInfo info;
        info.index = uint32_t(index);
        info.record_offset = at - ENTRY_SIZE;
        info.entry = entry;
        model->entries.push_back(info);
    }
    model->table_end = at;
}

// Earlier entries' data as disjoint runs: start -> (end, first entry of the run).
class DataMap {
public:
    // The first entry of a run that [start, end) meets, or -1; then adds it.
    int64_t AddAndFindOverlap(uint64_t start, uint64_t end, uint32_t index) {
        int64_t met = -1;
        auto it = runs_.upper_bound(start);
        if (it != runs_.begin()) {
            auto before = std::prev(it);
            if (before->second.first > start) it = before;
        }
        uint64_t new_start = start, new_end = end;
        uint32_t first = index;
        while (it != runs_.end() && it->first < end) {
            if (met < 0 || it->second.second < uint32_t(met)) met = it->second.second;
            new_start = std::min(new_start, it->first);
            new_end = std::max(new_end, it->second.first);
            first = std::min(first, it->second.second);
            it = runs_.erase(it);
        }
        runs_[new_start] = {new_end, first};
        return met;
    }
    // The end of the furthest run, or 0 when there is none. Entries hold at
    // least one byte (a stored_size of 0 ends the table), so no run is empty.
    uint64_t End() const { return runs_.empty() ? 0 : runs_.rbegin()->second.first; }

private:
    std::map<uint64_t, std::pair<uint64_t, uint32_t>> runs_;
};

// What the rules share while they go down the table in the installer's order.
struct TableWalk {
    explicit TableWalk(InstallerModel* walked) : model(walked) {}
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

// The installer never reads past the last entry's data: bytes there travel
// unseen with every copy, a place to hide something.
void CheckTrailingBytes(TableWalk& walk) {
    const InstallerModel& model = *walk.model;
    uint64_t last_end = std::max(model.table_end, walk.data.End());
    if (model.terminated && last_end < model.file_size)
        AddAnomaly(walk.model, Problem::TrailingBytes, int64_t(last_end), -1,
                   Bytes(model.file_size - last_end) +
                       " after the last entry's data, up to the end of the file");
}

// Each rule in turn on each entry, in table order, so every entry's
// anomalies stay together; a rule that returns false ends its entry's turn.
using EntryRule = bool (*)(TableWalk&, EntryInfo&);
const EntryRule ENTRY_RULES[] = {
    CheckRunningTotal, CheckNegativeSize, CheckBomb, CheckOffsetLimit,
    CheckInsideFile, CheckStoredCutShort, CheckInPackage, CheckOverlap,
};
using PackageRule = void (*)(TableWalk&);
const PackageRule PACKAGE_RULES[] = {CheckTerminatorTotal, CheckTrailingBytes};

void CheckEntries(InstallerModel* model) {
    TableWalk walk(model);
    for (EntryInfo& info : model->entries)
        for (EntryRule rule : ENTRY_RULES)
            if (!rule(walk, info)) break;
    for (PackageRule rule : PACKAGE_RULES) rule(walk);
}

}  // namespace

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

bool InputFile::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        error_ = LastErrorText();
        return false;
    }
    int64_t size = StreamSize(file_);
    if (size < 0) {
        error_ = "cannot find the size: " + LastErrorText();
        return false;
    }
    size_ = uint64_t(size);
    return true;
}

bool InputFile::ReadAt(uint64_t offset, void* out, size_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    return SeekTo(file_, offset) && std::fread(out, 1, count, file_) == count;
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
        return true;
    default:
        return false;
    }
}

void AddAnomaly(InstallerModel* model, Problem problem, int64_t offset, int64_t entry,
                const std::string& text) {
    int64_t kept = -1;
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
    default: return "it is damaged";
    }
}

bool ReadInstaller(InputFile& file, const std::string& path, InstallerModel* model,
                   std::string* error) {
    *model = InstallerModel();
    model->path = path;
    if (!file.Open(path)) {
        *error = file.error();
        return false;
    }
    model->file_size = file.size();
    package::LocatorResult walk = package::LocatePackage(file.source());
    if (walk.step != package::LocatorStep::Found) {
        Anomaly why = WalkFailure(walk, file.size());
        AddAnomaly(model, why.problem, why.offset, why.entry, why.text);
        return true;
    }
    uint64_t start = walk.target;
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
    CheckEntries(model);
    return true;
}

std::string TrimmedTitle(const std::string& title) {
    size_t n = title.size();
    while (n > 0 && title[n - 1] == ' ') --n;
    return title.substr(0, n);
}

}  // namespace cli

namespace cli {

bool LoadInstaller(InputFile& file, const std::string& path, InstallerModel* model) {
    std::string error;
    if (IsDirectory(path)) {
        ReportError(path, NO_OFFSET, "is a directory");
        return false;
    }
    if (!ReadInstaller(file, path, model, &error)) {
        ReportError(path, NO_OFFSET, "cannot open: " + error);
        return false;
    }
    return true;
}

void ReportAnomalies(const InstallerModel& model, bool as_errors) {
    auto report = as_errors ? ReportError : ReportWarning;
    for (const Anomaly& a : model.anomalies) report(model.path, a.offset, a.text);
    if (model.anomalies_not_kept)
        report(model.path, NO_OFFSET,
               "and " + std::to_string(model.anomalies_not_kept) + " more anomalies not listed");
}

}  // namespace cli
