// What check makes of an installer, for check itself and for scan, which
// judges each installer it finds by the same rules.
#pragma once

#include "cli/cli.h"
#include "reading/installer_file.h"
#include "reading/windows_names.h"

#include <string>
#include <vector>

namespace cli {

// What check did with an entry's stream.
enum class Decoding { NotNeeded, Fits, DoesNotFit, NotDecoded };

// What check learnt of each entry beyond the model's anomalies.
struct EntryFindings {
    bool crc_checked = false; // the integrity record's CRC was compared
    Decoding decoding = Decoding::NotNeeded;
};

// NotVerified: no anomaly, but verification was asked and the installer's
// integrity record is of a version this tool cannot read.
enum class Verdict { Ok, Anomalies, NotVerified, NotAnInstaller, NoPackage, Unreadable };

// The names of the entries (unsafe extensions, two written to one file),
// and with `decode` the integrity record verified and every entry that can
// be decoded decoded, each anomaly added to the model; `findings` gets a
// row per entry. The base name is InstallerBaseName(options). False when
// the installer cannot be read on the way (reported).
bool ExamineInstaller(reading::InputFile& file, const Options& options, bool decode,
                      reading::InstallerModel* model,
                      std::vector<EntryFindings>* findings);

// Counts the entry into `place`: its index and, from 2 on, its numbered
// name (windows_names.h).
void NoteEntry(const reading::EntryInfo& info, uint16_t first_file_number, reading::InstallPlace* place);
// A warning about `path` when the target Windows cannot make the names the
// installer installs in `place` under the name it has: --name, else the
// file's own; standard input without --name has none to judge. Only a
// warning: the name is the file's, not the package's.
void WarnAboutInstalledNames(const Options& options, const std::string& path,
                             const reading::InstallPlace& place);

// The verdict of a model read and examined, `verifying` when its integrity
// record was to be verified.
Verdict VerdictOf(const reading::InstallerModel& model, bool verifying);
// The verdict of a file LoadInstaller or LoadInstallerHead would not take:
// not an installer, one without a package, or unreadable.
Verdict RefusedFileVerdict(const reading::InstallerModel& model);
// check's JSON document of a verdict, one row for each of `findings`, on
// standard output: list prints it too for a file it cannot list.
void PrintVerdictJson(const Options& options, const reading::InstallerModel& model, Verdict verdict,
                      const std::vector<EntryFindings>& findings);
// "ok", "damaged", "not_verified", "not_an_installer", "no_package",
// "unreadable": the words of the text verdicts.
const char* VerdictName(Verdict verdict);
// The "integrity_record" object of the JSON documents: its state, offset
// and whether it matched what it covers, null unless `verified` (the
// record was compared) and the record is present.
std::string IntegrityJson(const reading::InstallerModel& model, bool verified);

}  // namespace cli
