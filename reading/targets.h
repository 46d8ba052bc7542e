// The names the installer gives each entry, for a Windows directory and an
// installer base name, and their safe counterparts below an extraction
// directory: <DIR>/<BASE>.SCR for entry 0, <DIR>/QUILMONT/VORELTA/<base>/
// for the rest, mirroring the installer's layout relative to the Windows
// directory.
#pragma once

#include "system/text.h"
#include "package/format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reading {

// The installer base name of an installer at a host path: its last
// component (after the last '/' or '\'), less everything from its last '.'.
std::string InstallerBaseName(const std::string& path);

// The name as Windows' file systems compare names: each letter of the
// Latin, Greek and Cyrillic alphabets as its capital, so "été" and "ÉTÉ"
// are one name; every other character, and bytes that are no UTF-8, as they
// are.
std::string FoldedName(const std::string& name);

// A Windows device name: CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9
// (and COM and LPT with the superscript digits of ISO 8859-1, which Windows
// takes too), in any letter case, as what comes before the first dot,
// trailing spaces aside: "COM1.TXT" and "lpt1 .a.b" are the port.
bool IsDeviceName(const std::string& name);

// A file-name part is plain when it cannot leave its directory: no '/',
// '\', ':', control character (C0, DEL, or C1 in UTF-8) or byte Windows
// forbids in names, and no "..". It is safe when it cannot name something
// else on any system either: plain, with no dot or space at its end (which
// Windows drops) and no device name. Safe parts are written as they are.
bool IsPlainNamePart(const std::string& part);
bool IsSafeNamePart(const std::string& part);
// Each offending character becomes '_', a part that is empty, "." or ".."
// or holds ".." has those dots replaced too, so do a trailing dot or space,
// and a device name gets '_' after it ("CON_", "aux_.txt").
std::string MakeSafeNamePart(const std::string& part);

struct EntryTarget {
    std::string windows_path;              // the path the installer writes
    std::vector<std::string> local_parts;  // components below the extraction directory, in
                                           // UTF-8: the extension read in the code page
    std::string extension;                 // the field's bytes up to its first NUL (index >= 2)
    bool extension_made_safe = false;
};

EntryTarget TargetOf(uint32_t index, const package::PackageEntry& entry, uint16_t first_file_number,
                     const std::string& windows_dir, const std::string& base, sys::CodePage page);

// The name the installer gives entry `index` (from 1 on) in its data
// directory, the last part of TargetOf's windows_path, alone.
std::string DataName(uint32_t index, const package::PackageEntry& entry, uint16_t first_file_number,
                     const std::string& base);

// The name of entry `index` (from 1 on) in the data directory below the
// extraction directory, the last of TargetOf's local_parts, alone: what a
// walk over a million entries can afford. `safe_base` is the base name
// made safe; `made_safe` says whether the extension had to be.
std::string LocalDataName(uint32_t index, const package::PackageEntry& entry,
                          uint16_t first_file_number, const std::string& safe_base, sys::CodePage page,
                          bool* made_safe);

// The directories the installer makes before each entry from index 1 on.
std::vector<std::string> DataDirectories(const std::string& windows_dir, const std::string& base);

// The path whose short form the installer puts into system.ini: the Windows
// directory and the saver file name, not upper-cased.
std::string ProfileLongPath(const std::string& windows_dir, const std::string& base);

// A 64-bit key of a path, equal for paths Windows takes as one (ASCII
// letters compared without case), so a table of a million entries needs
// no million paths to find two written to the same file.
uint64_t NameKey(const std::string& path);

// The saver file name: base upper-cased (ASCII letters) and ".SCR".
std::string SaverName(const std::string& base);

}  // namespace reading
