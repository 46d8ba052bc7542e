// check's printing that list and scan share: the JSON document of a
// verdict, the integrity record's object, the warning about installed
// names. What check makes of an installer is reading/examine.h.
#pragma once

#include "cli/cli.h"
#include "reading/examine.h"
#include "reading/installer_file.h"
#include "reading/windows_names.h"

#include <string>
#include <vector>

namespace cli {

// The request ExamineInstaller takes from the command line's options: the
// Windows directory, the code page and InstallerBaseName(options).
reading::ExamineRequest ExamineRequestOf(const InstallerOptions& options, bool decode);

// A warning about `path` when the target Windows cannot make the names the
// installer installs in `place` under the name it has: --name, else the
// file's own; standard input without --name has none to judge. Only a
// warning: the name is the file's, not the package's.
void WarnAboutInstalledNames(const InstallerOptions& options, const std::string& path,
                             const reading::InstallPlace& place);

// check's JSON document of a verdict, one row for each of `findings`, on
// standard output: list prints it too for a file it cannot list.
void PrintVerdictJson(const InstallerOptions& options, const reading::InstallerModel& model,
                      reading::Verdict verdict,
                      const std::vector<reading::EntryFindings>& findings);
// The "integrity_record" object of the JSON documents: its state, offset
// and whether it matched what it covers, null unless `verified` (the
// record was compared) and the record is present.
std::string IntegrityJson(const reading::InstallerModel& model, bool verified);

}  // namespace cli
