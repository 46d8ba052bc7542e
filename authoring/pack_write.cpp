// A copy of the installer stub cut at its package start, then the
// package: header, entry table, terminator, the entries' data in table
// order (pack_entries.h), and the integrity record after it. The table is
// written last, once every entry's size is known, into the room left for
// it; the whole file is built under a fresh name beside the output and
// renamed into place only when it is complete.
#include "authoring/pack.h"

#include "system/destination.h"
#include "system/files.h"
#include "system/writing.h"
#include "authoring/pack_entries.h"
#include "system/messages.h"
#include "authoring/sign.h"
#include "reading/integrity.h"
#include "reading/targets.h"
#include "package/format.h"
#include "package/names.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

using package::ENTRY_SIZE;
using package::HEADER_SIZE;

using Input = PackInput;


// Copies the stub into the new output up to where the package starts.
Status WriteStubCopy(const InstallerRequest& request, const std::vector<uint8_t>& stub, uint32_t start,
                  std::FILE* out) {
    if (!WriteAll(out, stub.data(), start))
        return Fail(OutputName(request), "cannot write: " + LastErrorText());
    return OK;
}


// The integrity record of the package. The entries' data lie one after
// another after the table, so the package's CRC follows from the table's
// and theirs: nothing written is read back.
std::vector<uint8_t> IntegrityRecordFor(const unsigned char* header,
                                        const std::vector<uint8_t>& records,
                                        const std::vector<package::PackageEntry>& table,
                                        const std::vector<uint32_t>& crcs) {
    uint32_t table_crc = Crc32(Crc32(0, header, HEADER_SIZE), records.data(), records.size());
    uint32_t package_crc = table_crc;
    for (size_t i = 0; i < table.size(); ++i)
        package_crc = Crc32Combine(package_crc, crcs[i], table[i].stored_size);
    return IntegrityRecordBytes(table_crc, package_crc, crcs);
}

// The package after the stub copy: room for the header and the table, the
// entries' data, then the header and the table with the sizes now known
// written into that room, and the integrity record at the end. The file is
// complete and flushed on success, and `file_size` says how long it is.
Status WritePackage(const InstallerRequest& request, const std::string& title,
                 const std::vector<Input>& inputs, uint32_t start, std::FILE* out,
                 std::vector<package::PackageEntry>* table, uint64_t* file_size) {
    size_t count = inputs.size();
    uint64_t table_size = HEADER_SIZE + ENTRY_SIZE * (uint64_t(count) + 1);
    std::vector<uint8_t> room(size_t(table_size), 0);
    if (!WriteAll(out, room.data(), room.size()))
        return Fail(OutputName(request), "cannot write: " + LastErrorText());
    *file_size = start + table_size;
    std::vector<uint32_t> crcs;
    if (Status status = WriteEntries(request, inputs, out, table, &crcs, file_size)) return status;

    unsigned char header[HEADER_SIZE] = {};
    std::memcpy(header, title.data(), title.size());
    package::PutU16(header + package::TITLE_SIZE, uint16_t(request.first_number));
    std::vector<uint8_t> records(size_t(ENTRY_SIZE) * (count + 1), 0);
    for (size_t i = 0; i < count; ++i) package::EncodeEntry((*table)[i], &records[i * ENTRY_SIZE]);
    std::vector<uint8_t> record = IntegrityRecordFor(header, records, *table, crcs);
    if (!SeekTo(out, start) || !WriteAll(out, header, sizeof header) ||
        !WriteAll(out, records.data(), records.size()) || !SeekTo(out, *file_size) ||
        !WriteAll(out, record.data(), record.size()) || std::fflush(out) != 0 ||
        std::ferror(out))
        return Fail(OutputName(request), "cannot write: " + LastErrorText());
    *file_size += record.size();
    return OK;
}

void TellAuthor(const InstallerRequest& request, const std::vector<Input>& inputs,
                const std::vector<package::PackageEntry>& table, uint64_t file_size) {
    for (size_t i = 0; i < table.size(); ++i)
        Detail("entry " + std::to_string(i) + ": " + EscapeControls(inputs[i].path) + ": " +
               std::to_string(inputs[i].size) + " bytes, " +
               (table[i].unpacked_size ? "compressed to " + std::to_string(table[i].stored_size)
                                       : std::string("stored")));
    Note("wrote " + EscapeControls(OutputName(request)) + ": " + std::to_string(table.size()) +
         (table.size() == 1 ? " entry, " : " entries, ") + WithThousands(file_size) + " bytes" +
         (request.signing.pkcs12.empty() ? std::string()
                                      : ", signed with " + EscapeControls(request.signing.pkcs12)));
    // A stream has no name yet: the one it is saved under gives the names.
    bool named = !ToStandardOutput(request);
    std::string base = InstallerBaseName(request.output);
    std::string saver = named ? EscapeControls(SaverName(base)) : "<BASE>.SCR";
    std::string data = named ? EscapeControls(base) : "<BASE>";
    Note("it installs the screen saver as <Windows>\\" + saver +
         (table.size() > 1 ? " and its data files in <Windows>\\" DATA_DIRECTORY_PATH "\\" + data
                           : std::string()) +
         (named ? "; these names follow the installer's file name"
                : ", BASE being the name the installer is saved under, less its extension"));
    if (named && (base.empty() || !IsSafeNamePart(base)))
        ReportWarning(request.output, NO_OFFSET,
                      "this file name gives the installer an unusual base name \"" +
                          EscapeControls(base) + "\"");
}

// Standard output cannot seek back to the table: the installer is built in
// a temporary file, then copied out whole, so a pack that fails writes
// nothing there.
Status CopyToStandardOutput(std::FILE* built) {
    SetBinaryMode(stdout);
    if (!SeekTo(built, 0))
        return Fail("standard output", "cannot read back the installer built: " + LastErrorText());
    uint64_t size = 0;
    CopyFault fault = CopyStream(built, stdout, &size);
    if (fault == CopyFault::Read)
        return Fail("standard output", "cannot read back the installer built: " + LastErrorText());
    if (fault == CopyFault::Write)
        return Fail("standard output", "cannot write: " + LastErrorText());
    return OK;
}

// Writes the installer into `out`: built there, or, with --sign, built and
// signed aside and copied in. `file_size` says how long it is.
Status BuildOutput(const InstallerRequest& request, const PackPlan& plan, std::FILE* out,
                std::vector<package::PackageEntry>* table, uint64_t* file_size) {
    auto build = [&](std::FILE* into) {
        Status status = WriteStubCopy(request, plan.stub, plan.start, into);
        if (status == OK)
            status = WritePackage(request, plan.title, plan.inputs, plan.start, into, table,
                                  file_size);
        return status;
    };
    if (request.signing.pkcs12.empty()) return build(out);
    return WriteSigned(request, plan.signing, build, out, OutputName(request), file_size);
}

// pack -o -: the same installer, by way of a temporary file.
Status PackToStandardOutput(const InstallerRequest& request, const PackPlan& plan) {
    std::string error;
    std::FILE* built = TemporaryFile(&error);
    if (!built)
        return Fail("standard output", "cannot make a temporary file to build the installer in: " +
                                           error);
    std::vector<package::PackageEntry> table;
    uint64_t file_size = 0;
    Status status = BuildOutput(request, plan, built, &table, &file_size);
    if (status == OK) status = CopyToStandardOutput(built);
    std::fclose(built);
    if (status == OK) TellAuthor(request, plan.inputs, table, file_size);
    return status;
}

}  // namespace

Status WritePack(const InstallerRequest& request, const PackPlan& plan) {
    if (ToStandardOutput(request)) return PackToStandardOutput(request, plan);

    // The output replaces what is there, as the help says; the directory it
    // goes in is the user's and is not made.
    std::string directory, name;
    SplitOutputPath(request.output, &directory, &name);
    if (IsDirectory(request.output) || name.empty() || name == "." || name == "..")
        return Fail(request.output, "is a directory");
    Destination destination(directory, false, true);
    Destination::File out;
    WriteFault fault;
    if (!destination.Begin({name}, &out, &fault)) return Fail(fault.path, fault.text);
    std::vector<package::PackageEntry> table;
    uint64_t file_size = 0;
    if (Status status = BuildOutput(request, plan, out.stream(), &table, &file_size)) return status;
    if (!out.Finish(&fault)) return Fail(fault.path, fault.text);
    std::vector<std::string> replaced;
    if (destination.Replaced(1, &replaced))
        return Fail(request.output, "was replaced by another program before this run ended");
    TellAuthor(request, plan.inputs, table, file_size);
    return OK;
}

}  // namespace authoring
