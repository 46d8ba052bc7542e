// What check makes of an installer, for check itself, for list and for
// scan, which judges each installer it finds by the same rules: the names
// the entries are installed as (unsafe extensions, two written to one
// file), the integrity record and every entry decoded, and the verdict.
// Messages go out through report.h; nothing is printed.
#pragma once

#include "reading/installer_file.h"
#include "reading/windows_names.h"
#include "system/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reading {

// How an installer is examined: the system it is installed on and the base
// name it installs its files under (the installer's file name, or one the
// user gives).
struct ExamineRequest {
    std::string windows_dir = "C:\\WINDOWS";
    sys::CodePage code_page = sys::CodePage::Windows1252;
    std::string base;
    // The integrity record verified and every entry that can be decoded
    // decoded; without, only the names are judged.
    bool decode = false;
};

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

// Judges the names of the entries of `model`, read by ReadInstaller from
// `file`, and with request.decode verifies the integrity record and
// decodes every entry whose decoding is bounded by its stored bytes (a
// "checking" progress line meanwhile), each anomaly added to the model;
// `findings` gets a row per entry. False when the installer cannot be read
// on the way (reported).
bool ExamineInstaller(InputFile& file, const ExamineRequest& request, InstallerModel* model,
                      std::vector<EntryFindings>* findings);

// Counts the entry into `place`: its index and, from 2 on, its numbered
// name (windows_names.h).
void NoteEntry(const EntryInfo& info, uint16_t first_file_number, InstallPlace* place);

// The verdict of a model read and examined, `verifying` when its integrity
// record was to be verified.
Verdict VerdictOf(const InstallerModel& model, bool verifying);
// The verdict of a file LoadInstaller or LoadInstallerHead would not take:
// not an installer, one without a package, or unreadable.
Verdict RefusedFileVerdict(const InstallerModel& model);

// "ok", "damaged", "not_verified", "not_an_installer", "no_package",
// "unreadable": the words of the text verdicts.
const char* VerdictName(Verdict verdict);
// "absent", "unknown_version", "damaged", "present".
const char* IntegrityStateName(IntegrityState state);
// "not_needed", "ok", "damaged", "not_decoded".
const char* DecodingName(Decoding decoding);

}  // namespace reading
