// What extract does: every entry under the name the installer gives it,
// below one directory: DIR/<BASE>.SCR for the screen saver and
// DIR/QUILMONT/VORELTA/<base>/... for the data files, the installer's own
// layout relative to the Windows directory. Nothing is run and nothing is
// written outside DIR and nothing through a link inside it; each file is
// written under a fresh name and renamed when it is whole (destination.h).
#include "reading/extract.h"

#include "system/destination.h"
#include "reading/entry_io.h"
#include "reading/installer_file.h"
#include "reading/integrity.h"
#include "system/files.h"
#include "system/messages.h"
#include "reading/targets.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

using namespace sys;

namespace reading {
namespace {

struct Job {
    const EntryInfo* info;
    EntryTarget target;
    std::string path; // on this machine
};

std::string EntryName(const EntryInfo& info) { return "entry " + std::to_string(info.index); }

// An --entry the package does not have is a bad argument.
bool CheckWanted(const ExtractRequest& request, const InstallerModel& model) {
    for (uint32_t index : request.entries) {
        if (index < model.entries.size()) continue;
        ReportError(model.path, NO_OFFSET,
                    "there is no entry " + std::to_string(index) + "; the package has " +
                        std::to_string(model.entries.size()));
        return false;
    }
    return true;
}

// The names seen so far, by their NameKey, in a table of open addressing:
// a million entries ask a million times, which a set of nodes answers
// slowly. `count` bounds the keys inserted.
class KeySet {
public:
    explicit KeySet(size_t count) {
        size_t size = 16;
        while (size < 2 * count) size <<= 1;
        slots_.assign(size, 0);
    }

    // Adds `key`; false when it was there. 0 marks a free slot and stands
    // for 1.
    bool Insert(uint64_t key) {
        if (key == 0) key = 1;
        size_t mask = slots_.size() - 1;
        // The key's high bits, mixed: names that differ in a digit or two
        // must not crowd together.
        for (size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == 0) {
                slots_[i] = key;
                return true;
            }
        }
    }

private:
    std::vector<uint64_t> slots_;
};

// Where entry `info` goes, below the directory `below` of the destination
// ("": in it).
Job JobOf(const ExtractRequest& request, const InstallerModel& model, const EntryInfo& info,
          const std::string& below = std::string()) {
    Job job{&info, TargetOf(info.index, info.entry, model.first_file_number, request.windows_dir,
                            request.base, request.code_page),
            std::string()};
    if (!below.empty()) job.target.local_parts.insert(job.target.local_parts.begin(), below);
    job.path = PathBelow(request.directory, job.target.local_parts);
    return job;
}

// Chooses the entries and reports what is refused or renamed. The names
// are looked at one entry at a time, and only the entries are kept, not
// where they go: a table may hold a million.
void PlanJobs(const ExtractRequest& request, const InstallerModel& model,
              std::vector<const EntryInfo*>* chosen, bool* failed) {
    const std::string& base = request.base;
    bool safe = IsSafeNamePart(base);
    std::string safe_base = safe ? base : MakeSafeNamePart(base);
    if (!safe)
        ReportWarning(model.path, NO_OFFSET,
                      "the base name \"" + EscapeControls(base) + "\" is not a safe file name; "
                      "written as \"" + EscapeControls(safe_base) + "\"");
    std::set<uint32_t> wanted(request.entries.begin(), request.entries.end());
    // The data files' names, which share one directory; the saver is alone
    // in its own.
    size_t most = wanted.empty() ? model.entries.size() : wanted.size();
    KeySet seen(most);
    chosen->reserve(most);
    for (const EntryInfo& info : model.entries) {
        if (!wanted.empty() && !wanted.count(info.index)) continue;
        if (info.refused && !request.force) {
            ReportError(model.path, int64_t(info.record_offset),
                        EntryName(info) + ": not extracted: " + RefusalText(model, info) +
                            " (--force writes what the installer would)");
            *failed = true;
            continue;
        }
        // Forced: the installer's decoder cannot seek to such an offset and
        // makes no file at all, so neither does extract.
        if (info.compressed() && info.entry.offset >= package::OFFSET_LIMIT) {
            ReportWarning(model.path, int64_t(info.record_offset),
                          EntryName(info) + ": not written: the installer makes no file for a "
                          "compressed entry at 2 GiB or more");
            continue;
        }
        chosen->push_back(&info);
        if (info.index == 0) continue;
        bool made_safe = false;
        std::string name = LocalDataName(info.index, info.entry, model.first_file_number,
                                         safe_base, request.code_page, &made_safe);
        if (made_safe) {
            EntryTarget target = JobOf(request, model, info).target;
            ReportWarning(model.path, int64_t(info.record_offset),
                          EntryName(info) + ": the extension \"" +
                              PackageTextForTerminal(target.extension, request.code_page) +
                              "\" is not a safe part of a file name; written as " +
                              EscapeControls(name));
        }
        if (!seen.Insert(NameKey(name)))
            ReportWarning(model.path, int64_t(info.record_offset),
                          EntryName(info) + ": writes the same file as an earlier entry, "
                          "which it replaces as in the installer");
    }
}

using Chosen = std::vector<const EntryInfo*>;

// The name the progress line shows for an entry: where it goes, made only
// when the line is drawn.
std::string ShownName(const ExtractRequest& request, const InstallerModel& model,
                      const EntryInfo& info, const Progress& progress) {
    if (!progress.active()) return std::string();
    return JobOf(request, model, info).target.local_parts.back();
}

// --test: every chosen entry read or decoded, nothing written.
bool TestJobs(InputFile& file, const InstallerModel& model, const Chosen& chosen,
              const ExtractRequest& request, Progress* progress) {
    bool ok = true;
    uint64_t done = 0;
    EntryPass pass(file, model, request.force);
    for (const EntryInfo* info : chosen) {
        progress->Begin(info->index, ShownName(request, model, *info, *progress), done);
        EntryOutput result = pass.Test(*info, progress);
        done += info->installed_size();
        Problem problem;
        std::string fault;
        if (!result.written) {
            ReportError(model.path, int64_t(info->entry.offset),
                        EntryName(*info) + ": " + result.error);
            ok = false;
        } else if (!StreamFits(*info, result, &problem, &fault) && !request.force) {
            ReportError(model.path, int64_t(info->entry.offset), EntryName(*info) + ": " + fault);
            ok = false;
        } else {
            Detail(EntryName(*info) + ": ok, " + std::to_string(info->installed_size()) + " bytes");
        }
    }
    return ok;
}

// The chosen entries into `out` one after another. Without --force an
// entry that does not decode to fit its stored bytes is reported and
// fails the run, as --test reports it.
bool WriteEntries(InputFile& file, const InstallerModel& model, const Chosen& chosen,
                  const ExtractRequest& request, std::FILE* out, const std::string& out_name,
                  Progress* progress) {
    bool ok = true;
    uint64_t done = 0;
    EntryPass pass(file, model, request.force);
    for (const EntryInfo* info : chosen) {
        progress->Begin(info->index, ShownName(request, model, *info, *progress), done);
        EntryOutput result = pass.Write(*info, out, progress);
        done += info->installed_size();
        Problem problem;
        std::string fault;
        if (!result.written) {
            ReportError(out_name, NO_OFFSET, EntryName(*info) + ": " + result.error);
            return false;
        }
        if (!request.force && !StreamFits(*info, result, &problem, &fault)) {
            ReportError(model.path, int64_t(info->entry.offset), EntryName(*info) + ": " + fault);
            ok = false;
        }
    }
    return ok;
}

// The spool's bytes from its start to `out`: the fault of the side that
// failed, or none.
enum class CopyFault { None, Read, Write };
CopyFault CopyBack(std::FILE* spool, std::FILE* out) {
    if (!SeekTo(spool, 0)) return CopyFault::Read;
    std::vector<unsigned char> buffer(64 * 1024);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), spool)) > 0)
        if (std::fwrite(buffer.data(), 1, got, out) != got) return CopyFault::Write;
    if (std::ferror(spool)) return CopyFault::Read;
    return std::fflush(out) == 0 && !std::ferror(out) ? CopyFault::None : CopyFault::Write;
}

// No byte of a damaged entry may reach standard output unless forced, and
// damage shows only once an entry is decoded. So the entries are decoded
// once, into a temporary file, which is copied out when every one came out
// whole: one decoding, as --test makes, where a test first and a second
// decoding for the output took twice as long. Forced, or with nothing to
// decode, they go out as they come.
bool WriteToStdout(InputFile& file, const InstallerModel& model, const Chosen& chosen,
                   const ExtractRequest& request, Progress* progress) {
    SetBinaryMode(stdout);
    bool decodes = std::any_of(chosen.begin(), chosen.end(),
                               [](const EntryInfo* info) { return info->compressed(); });
    if (request.force || !decodes)
        return WriteEntries(file, model, chosen, request, stdout, "standard output", progress);
    std::string error;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(TemporaryFile(&error), std::fclose);
    if (!spool) {
        ReportError("standard output", NO_OFFSET, "cannot hold the output back: " + error);
        return false;
    }
    if (!WriteEntries(file, model, chosen, request, spool.get(), "the temporary copy", progress))
        return false;
    CopyFault fault = CopyBack(spool.get(), stdout);
    if (fault == CopyFault::None) return true;
    ReportError("standard output", NO_OFFSET,
                (fault == CopyFault::Read ? "cannot read back the temporary copy: "
                                          : "cannot write: ") +
                    LastErrorText());
    return false;
}

// Nothing is written when any target is there already (unless forced) or
// lies through a link; each fault is told once.
bool CheckTargets(Destination& destination, const std::vector<Job>& jobs,
                  const ExtractRequest& request) {
    bool clash = false;
    std::set<std::string> told;
    for (const Job& job : jobs) {
        WriteFault fault;
        TargetState state = destination.Look(job.target.local_parts, &fault);
        if (state == TargetState::Blocked) {
            if (told.insert(fault.path).second) ReportError(fault.path, NO_OFFSET, fault.text);
        } else if (state == TargetState::Directory) {
            ReportError(job.path, NO_OFFSET, "is a directory");
        } else if (state == TargetState::Taken && !request.force) {
            ReportError(job.path, NO_OFFSET, "exists already (--force overwrites it)");
        } else {
            continue;
        }
        clash = true;
    }
    return !clash;
}

bool WriteFiles(InputFile& file, const InstallerModel& model, const Chosen& chosen,
                const ExtractRequest& request, Progress* progress) {
    std::vector<Job> jobs;
    jobs.reserve(chosen.size());
    for (const EntryInfo* info : chosen) jobs.push_back(JobOf(request, model, *info, request.below));
    Destination destination(request.directory, true, request.force);
    if (!CheckTargets(destination, jobs, request)) return false;
    bool ok = true;
    uint64_t done = 0;
    EntryPass pass(file, model, request.force);
    std::set<std::string> told;
    for (const Job& job : jobs) {
        progress->Begin(job.info->index, job.target.local_parts.back(), done);
        done += job.info->installed_size();
        Destination::File out;
        WriteFault fault;
        if (!destination.Begin(job.target.local_parts, &out, &fault)) {
            // A directory's fault is the fault of every entry below it: told once.
            if (fault.path == job.path)
                ReportError(fault.path, NO_OFFSET, EntryName(*job.info) + ": " + fault.text);
            else if (told.insert(fault.path).second)
                ReportError(fault.path, NO_OFFSET, fault.text);
            ok = false;
            if (fault.another_writer) break;
            continue;
        }
        EntryOutput result = pass.Write(*job.info, out.stream(), progress);
        Problem problem;
        std::string stream_fault;
        bool fits = StreamFits(*job.info, result, &problem, &stream_fault);
        std::string error = !result.written ? result.error
                            : !fits && !request.force
                                ? stream_fault + " (--force writes what the installer would)"
                                : std::string();
        if (error.empty() && !out.Finish(&fault)) error = fault.text;
        if (!error.empty()) {
            ReportError(job.path, NO_OFFSET, EntryName(*job.info) + ": " + error);
            ok = false;
            if (fault.another_writer) break;
            continue;
        }
        Detail(EscapeControls(job.path) + ": " + std::to_string(job.info->installed_size()) +
               " bytes");
    }
    std::vector<std::string> replaced;
    uint64_t count = destination.Replaced(10, &replaced);
    for (const std::string& path : replaced)
        ReportError(path, NO_OFFSET, "was replaced by another program before this run ended");
    if (count > replaced.size())
        ReportError(request.directory, NO_OFFSET,
                    std::to_string(count - replaced.size()) +
                        " more files this run wrote were replaced by another program too");
    return ok && count == 0;
}

// The integrity record, when there is one, before anything is written: a
// mismatch in an entry refuses that entry, one in the header, the table or
// the record itself refuses them all, since every name and size comes from
// there. False when nothing may be extracted.
bool VerifyPackage(InputFile& file, const ExtractRequest& request, InstallerModel* model) {
    size_t before = model->anomalies.size();
    if (!VerifyIntegrity(file, model)) return false;
    NoteIntegrity(*model);
    bool whole = true;
    for (size_t i = 0; i < model->anomalies.size(); ++i) {
        const Anomaly& a = model->anomalies[i];
        bool of_package = a.entry < 0 && (a.problem == Problem::IntegrityMismatch ||
                                          a.problem == Problem::IntegrityRecordDamaged);
        // The record's own damage was found while reading and is listed above.
        if (of_package && i >= before) ReportWarning(model->path, a.offset, a.text);
        whole = whole && !of_package;
    }
    if (whole || request.force) return true;
    ReportError(model->path, NO_OFFSET,
                "the package does not match its integrity record; nothing extracted (--force "
                "extracts what the installer would)");
    return false;
}

}  // namespace

ExtractOutcome ExtractInstaller(const std::string& installer, const ExtractRequest& request) {
    ExtractOutcome outcome;
    InputFile file;
    InstallerModel model;
    if (!LoadInstaller(file, installer, &model)) return outcome;
    outcome.path = model.path;
    if (!model.located || !model.header_read) {
        ReportAnomalies(model);
        return outcome;
    }
    bool table_damaged = false;
    for (const Anomaly& a : model.anomalies) {
        bool table_problem = a.problem == Problem::NoTerminator || a.problem == Problem::TooManyRecords;
        table_damaged = table_damaged || table_problem;
        if (table_problem || a.entry < 0) ReportWarning(model.path, a.offset, a.text);
    }
    if (table_damaged && !request.force) {
        ReportError(model.path, NO_OFFSET,
                    "the entry table is damaged; nothing extracted (--force extracts the " +
                        std::to_string(model.entries.size()) + " whole records read)");
        return outcome;
    }
    if (!CheckWanted(request, model)) {
        outcome.status = ExtractStatus::NoSuchEntry;
        return outcome;
    }
    if (!VerifyPackage(file, request, &model)) return outcome;
    Chosen chosen;
    bool failed = false;
    PlanJobs(request, model, &chosen, &failed);
    if (request.to_stdout && failed) return outcome;

    uint64_t total = 0;
    for (const EntryInfo* info : chosen) total += info->installed_size();
    Progress progress(request.test ? "testing" : "extracting", total);
    bool ok = request.test        ? TestJobs(file, model, chosen, request, &progress)
              : request.to_stdout ? WriteToStdout(file, model, chosen, request, &progress)
                                  : WriteFiles(file, model, chosen, request, &progress);
    outcome.entries = chosen.size();
    if (ok && !failed) outcome.status = ExtractStatus::Done;
    return outcome;
}

std::string DirectoryOfInstaller(const std::string& base, std::set<std::string>* used,
                                 bool* renamed) {
    std::string safe = IsSafeNamePart(base) ? base : MakeSafeNamePart(base);
    std::string below = safe;
    for (unsigned n = 2; !used->insert(FoldedName(below)).second; ++n)
        below = safe + "-" + std::to_string(n);
    *renamed = below != safe;
    return below;
}

}  // namespace reading
