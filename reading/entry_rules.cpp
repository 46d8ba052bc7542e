#include "reading/entry_rules.h"

#include "reading/integrity.h"
#include "package/format.h"
#include "package/source.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

namespace reading {
namespace {

std::string Num(uint64_t value) { return std::to_string(value); }
std::string Bytes(uint64_t n) { return Num(n) + (n == 1 ? " byte" : " bytes"); }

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

}  // namespace

bool ZeroBytes(InputFile& file, uint64_t from, uint64_t count) {
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    return file.ReadAt(from, bytes.data(), bytes.size()) &&
           std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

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

}  // namespace reading
