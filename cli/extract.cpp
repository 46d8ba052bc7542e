// vorelta extract: every entry under the name the installer gives it,
// below one directory: DIR/<BASE>.SCR for the screen saver and
// DIR/QUILMONT/VORELTA/<base>/... for the data files, the installer's own
// layout relative to the Windows directory. Nothing is run and nothing is
// written outside DIR and nothing through a link inside it; each file is
// written under a fresh name and renamed when it is whole (destination.h).
#include "cli/cli.h"
#include "system/destination.h"
#include "reading/entry_io.h"
#include "reading/installer_file.h"
#include "reading/integrity.h"
#include "system/files.h"
#include "system/writing.h"
#include "authoring/pack.h"
#include "system/messages.h"
#include "cli/console.h"
#include "reading/targets.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

using namespace sys;
using namespace reading;
using namespace authoring;

namespace cli {
namespace {

struct Job {
    const EntryInfo* info;
    EntryTarget target;
    std::string path; // on this machine
};

std::string EntryName(const EntryInfo& info) { return "entry " + std::to_string(info.index); }

// An --entry the package does not have is a bad argument: EXIT_USAGE.
int CheckWanted(const Options& options, const InstallerModel& model) {
    for (uint32_t index : options.entries) {
        if (index < model.entries.size()) continue;
        ReportError(model.path, NO_OFFSET,
                    "there is no entry " + std::to_string(index) + "; the package has " +
                        std::to_string(model.entries.size()));
        return EXIT_USAGE;
    }
    return EXIT_OK;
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
Job JobOf(const Options& options, const InstallerModel& model, const std::string& base,
          const EntryInfo& info, const std::string& below = std::string()) {
    Job job{&info, TargetOf(info.index, info.entry, model.first_file_number, options.windows_dir,
                            base, options.code_page),
            std::string()};
    if (!below.empty()) job.target.local_parts.insert(job.target.local_parts.begin(), below);
    job.path = PathBelow(options.directory, job.target.local_parts);
    return job;
}

// Chooses the entries and reports what is refused or renamed. The names
// are looked at one entry at a time, and only the entries are kept, not
// where they go: a table may hold a million.
void PlanJobs(const Options& options, const InstallerModel& model,
              std::vector<const EntryInfo*>* chosen, bool* failed) {
    std::string base = InstallerBaseName(options);
    bool safe = IsSafeNamePart(base);
    std::string safe_base = safe ? base : MakeSafeNamePart(base);
    if (!safe)
        ReportWarning(model.path, NO_OFFSET,
                      "the base name \"" + EscapeControls(base) + "\" is not a safe file name; "
                      "written as \"" + EscapeControls(safe_base) + "\"");
    std::set<uint32_t> wanted(options.entries.begin(), options.entries.end());
    // The data files' names, which share one directory; the saver is alone
    // in its own.
    size_t most = wanted.empty() ? model.entries.size() : wanted.size();
    KeySet seen(most);
    chosen->reserve(most);
    for (const EntryInfo& info : model.entries) {
        if (!wanted.empty() && !wanted.count(info.index)) continue;
        if (info.refused && !options.force) {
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
                                         safe_base, options.code_page, &made_safe);
        if (made_safe) {
            EntryTarget target = JobOf(options, model, base, info).target;
            ReportWarning(model.path, int64_t(info.record_offset),
                          EntryName(info) + ": the extension \"" +
                              PackageTextForTerminal(target.extension, options.code_page) +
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
std::string ShownName(const Options& options, const InstallerModel& model, const EntryInfo& info,
                      const Progress& progress) {
    if (!progress.active()) return std::string();
    return JobOf(options, model, InstallerBaseName(options), info).target.local_parts.back();
}

// --test: every chosen entry read or decoded, nothing written.
bool TestJobs(InputFile& file, const InstallerModel& model, const Chosen& chosen,
              const Options& options, Progress* progress) {
    bool ok = true;
    uint64_t done = 0;
    EntryPass pass(file, model, options.force);
    bool verbose = CurrentVerbosity() == Verbosity::Verbose;
    for (const EntryInfo* info : chosen) {
        progress->Begin(info->index, ShownName(options, model, *info, *progress), done);
        EntryOutput result = pass.Test(*info, progress);
        done += info->installed_size();
        Problem problem;
        std::string fault;
        if (!result.written) {
            ReportError(model.path, int64_t(info->entry.offset),
                        EntryName(*info) + ": " + result.error);
            ok = false;
        } else if (!StreamFits(*info, result, &problem, &fault) && !options.force) {
            ReportError(model.path, int64_t(info->entry.offset), EntryName(*info) + ": " + fault);
            ok = false;
        } else if (verbose) {
            Detail(EntryName(*info) + ": ok, " + std::to_string(info->installed_size()) + " bytes");
        }
    }
    return ok;
}

// The chosen entries into `out` one after another. Without --force an
// entry that does not decode to fit its stored bytes is reported and
// fails the run, as --test reports it.
bool WriteEntries(InputFile& file, const InstallerModel& model, const Chosen& chosen,
                  const Options& options, std::FILE* out, const std::string& out_name,
                  Progress* progress) {
    bool ok = true;
    uint64_t done = 0;
    EntryPass pass(file, model, options.force);
    for (const EntryInfo* info : chosen) {
        progress->Begin(info->index, ShownName(options, model, *info, *progress), done);
        EntryOutput result = pass.Write(*info, out, progress);
        done += info->installed_size();
        Problem problem;
        std::string fault;
        if (!result.written) {
            ReportError(out_name, NO_OFFSET, EntryName(*info) + ": " + result.error);
            return false;
        }
        if (!options.force && !StreamFits(*info, result, &problem, &fault)) {
            ReportError(model.path, int64_t(info->entry.offset), EntryName(*info) + ": " + fault);
            ok = false;
        }
    }
    return ok;
}

// No byte of a damaged entry may reach standard output unless forced, and
// damage shows only once an entry is decoded. So the entries are decoded
// once, into a temporary file, which is copied out when every one came out
// whole: one decoding, as --test makes, where a test first and a second
// decoding for the output took twice as long. Forced, or with nothing to
// decode, they go out as they come.
bool WriteToStdout(InputFile& file, const InstallerModel& model, const Chosen& chosen,
                   const Options& options, Progress* progress) {
    SetBinaryMode(stdout);
    bool decodes = std::any_of(chosen.begin(), chosen.end(),
                               [](const EntryInfo* info) { return info->compressed(); });
    if (options.force || !decodes)
        return WriteEntries(file, model, chosen, options, stdout, "standard output", progress);
    std::string error;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(TemporaryFile(&error), std::fclose);
    if (!spool) {
        ReportError("standard output", NO_OFFSET, "cannot hold the output back: " + error);
        return false;
    }
    if (!WriteEntries(file, model, chosen, options, spool.get(), "the temporary copy", progress))
        return false;
    uint64_t size = 0;
    CopyFault fault = SeekTo(spool.get(), 0) ? CopyStream(spool.get(), stdout, &size)
                                             : CopyFault::Read;
    if (fault == CopyFault::None && std::fflush(stdout) == 0) return true;
    ReportError("standard output", NO_OFFSET,
                (fault == CopyFault::Read ? "cannot read back the temporary copy: "
                                          : "cannot write: ") +
                    LastErrorText());
    return false;
}

// Nothing is written when any target is there already (unless forced) or
// lies through a link; each fault is told once.
bool CheckTargets(Destination& destination, const std::vector<Job>& jobs, const Options& options) {
    bool clash = false;
    std::set<std::string> told;
    for (const Job& job : jobs) {
        WriteFault fault;
        TargetState state = destination.Look(job.target.local_parts, &fault);
        if (state == TargetState::Blocked) {
            if (told.insert(fault.path).second) ReportError(fault.path, NO_OFFSET, fault.text);
        } else if (state == TargetState::Directory) {
            ReportError(job.path, NO_OFFSET, "is a directory");
        } else if (state == TargetState::Taken && !options.force) {
            ReportError(job.path, NO_OFFSET, "exists already (--force overwrites it)");
        } else {
            continue;
        }
        clash = true;
    }
    return !clash;
}

bool WriteFiles(InputFile& file, const InstallerModel& model, const Chosen& chosen,
                const Options& options, const std::string& below, Progress* progress) {
    std::string base = InstallerBaseName(options);
    std::vector<Job> jobs;
    jobs.reserve(chosen.size());
    for (const EntryInfo* info : chosen) jobs.push_back(JobOf(options, model, base, *info, below));
    Destination destination(options.directory, true, options.force);
    if (!CheckTargets(destination, jobs, options)) return false;
    bool ok = true;
    uint64_t done = 0;
    EntryPass pass(file, model, options.force);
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
                            : !fits && !options.force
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
        ReportError(options.directory, NO_OFFSET,
                    std::to_string(count - replaced.size()) +
                        " more files this run wrote were replaced by another program too");
    return ok && count == 0;
}

// The integrity record, when there is one, before anything is written: a
// mismatch in an entry refuses that entry, one in the header, the table or
// the record itself refuses them all, since every name and size comes from
// there. False when nothing may be extracted.
bool VerifyPackage(InputFile& file, const Options& options, InstallerModel* model) {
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
    if (whole || options.force) return true;
    ReportError(model->path, NO_OFFSET,
                "the package does not match its integrity record; nothing extracted (--force "
                "extracts what the installer would)");
    return false;
}

// One installer, options.installer, into options.directory, or into the
// directory `below` there.
int ExtractInstaller(const Options& options, const std::string& below) {
    InputFile file;
    InstallerModel model;
    if (!LoadInstaller(file, options.installer, &model)) return EXIT_BAD_INPUT;
    if (!model.located || !model.header_read) {
        ReportAnomalies(model);
        return EXIT_BAD_INPUT;
    }
    bool table_damaged = false;
    for (const Anomaly& a : model.anomalies) {
        bool table_problem = a.problem == Problem::NoTerminator || a.problem == Problem::TooManyRecords;
        table_damaged = table_damaged || table_problem;
        if (table_problem || a.entry < 0) ReportWarning(model.path, a.offset, a.text);
    }
    if (table_damaged && !options.force) {
        ReportError(model.path, NO_OFFSET,
                    "the entry table is damaged; nothing extracted (--force extracts the " +
                        std::to_string(model.entries.size()) + " whole records read)");
        return EXIT_BAD_INPUT;
    }
    if (int status = CheckWanted(options, model)) return status;
    if (!VerifyPackage(file, options, &model)) return EXIT_BAD_INPUT;
    Chosen chosen;
    bool failed = false;
    PlanJobs(options, model, &chosen, &failed);
    if (options.to_stdout && failed) return EXIT_BAD_INPUT;

    uint64_t total = 0;
    for (const EntryInfo* info : chosen) total += info->installed_size();
    Progress progress(options.test ? "testing" : "extracting", total);
    bool ok = options.test        ? TestJobs(file, model, chosen, options, &progress)
              : options.to_stdout ? WriteToStdout(file, model, chosen, options, &progress)
                                  : WriteFiles(file, model, chosen, options, below, &progress);
    if (ok && !failed && !options.to_stdout)
        Note(std::string(options.test ? "tested " : "extracted ") + std::to_string(chosen.size()) +
             (chosen.size() == 1 ? " entry" : " entries") + " of " + EscapeControls(model.path) +
             (below.empty() || options.test
                  ? std::string()
                  : " into " + EscapeControls(PathBelow(options.directory, {below}))));
    return ok && !failed ? EXIT_OK : EXIT_BAD_INPUT;
}

}  // namespace

// --each: every installer into a directory named by its base name, made
// safe as extract makes names safe. Names Windows would take for one are
// one: the second of them gets "-2", and so on, so that no installer's
// files land among another's and the same command lays out the same tree
// on every system.
int RunExtract(const Options& options) {
    if (options.each.empty())
        return RunEachInstaller(options, [](const Options& one) {
            return ExtractInstaller(one, std::string());
        });
    std::set<std::string> used;
    int status = EXIT_OK;
    for (const std::string& installer : options.inputs) {
        Options one = options;
        one.installer = installer;
        one.directory = options.each;
        std::string base = InstallerBaseName(one);
        if (!IsSafeNamePart(base)) base = MakeSafeNamePart(base);
        std::string below = base;
        for (unsigned n = 2; !used.insert(FoldedName(below)).second; ++n)
            below = base + "-" + std::to_string(n);
        if (below != base)
            Note(EscapeControls(installer) + ": its base name is an earlier installer's; into " +
                 EscapeControls(PathBelow(options.each, {below})));
        status = std::max(status, ExtractInstaller(one, below));
    }
    return status;
}

}  // namespace cli
