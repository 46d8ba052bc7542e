/*
 * Judges a pack's output name and its first input, using file identities, name rules and the
 * program headers. Pack calls the name check first, while nothing has been read; PlanPack then
 * compares the output with the sources and the stub, and the warnings come last, just before
 * writing. A refusal is reported here and returned as BAD_REQUEST, which ends the pack, while a
 * warning leaves the result alone.
 */
#include "authoring/pack_checks.h"

#include "reading/installer_file.h"
#include "system/files.h"
#include "system/messages.h"
#include "reading/targets.h"
#include "package/format.h"

#include <algorithm>
#include <cstring>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

constexpr uint16_t MACHINE_I386 = 0x14C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr uint16_t CHARACTERISTIC_DLL = 0x2000;
constexpr uint16_t SUBSYSTEM_GUI = 2;
constexpr uint16_t SUBSYSTEM_CONSOLE = 3;
// The signature, the file header and the optional header up to and with
// its Subsystem field.
constexpr size_t OPTIONAL_HEADER_READ = 70;
// With the standard PE sizes this is 4 + 20 + 70 = 94 bytes, read in one go; a file that ends
// sooner fails the read in Describe.
constexpr size_t PE_HEADERS_READ =
    package::PE_SIGNATURE_SIZE + package::FILE_HEADER_SIZE + OPTIONAL_HEADER_READ;

// Gives the first mismatch as words that fit after "is ", or an empty string for a 32-bit GUI
// program. The order matters: each test relies on the ones before it having passed.
std::string Describe(InputFile& file) {
    unsigned char dos[64];
    if (!file.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return "not a Windows program";
    unsigned char pe[PE_HEADERS_READ];
    if (!file.ReadAt(package::GetU32(dos + package::DOS_LFANEW_OFFSET), pe, sizeof pe) ||
        std::memcmp(pe, "PE\0\0", package::PE_SIGNATURE_SIZE) != 0)
        return "an MS-DOS program, not a Windows one";
    const unsigned char* header = pe + package::PE_SIGNATURE_SIZE;
    const unsigned char* optional = header + package::FILE_HEADER_SIZE;
    uint16_t machine = package::GetU16(header);
    uint16_t magic = package::GetU16(optional);
    // Either mark is enough, so a PE32+ file for a processor other than AMD64 is also called
    // 64-bit.
    if (machine == MACHINE_AMD64 || magic == PE32_PLUS_MAGIC) return "a 64-bit program";
    if (machine != MACHINE_I386 || magic != PE32_MAGIC) return "a program for another processor";
    // Characteristics is the last 2 bytes of the 20-byte file header, hence offset 18.
    if (package::GetU16(header + 18) & CHARACTERISTIC_DLL) return "a DLL";
    // Subsystem takes bytes 68 and 69, the last two that OPTIONAL_HEADER_READ covers.
    uint16_t subsystem = package::GetU16(optional + 68);
    if (subsystem == SUBSYSTEM_CONSOLE) return "a console program";
    if (subsystem != SUBSYSTEM_GUI)
        return "a program for subsystem " + std::to_string(subsystem) + ", not the Windows GUI";
    return std::string();
}

bool EndsWithNoCase(const std::string& text, const char* end) {
    // The minimum keeps substr in range: a text shorter than `end` is compared whole and cannot
    // match. `end` itself must be lower case, as only `text` is folded.
    size_t length = std::min(text.size(), std::strlen(end));
    return LowerCaseAscii(text.substr(text.size() - length)) == end;
}

}  // namespace

Status RefuseOutputAmongInputs(const InstallerRequest& request,
                               const std::vector<std::string>& sources) {
    FileId output;
    bool to_stdout = request.output == STANDARD_STREAM;
    // With no identity for the output, as when no such file exists yet, there is nothing to
    // compare.
    if (!(to_stdout ? IdentifyStream(stdout, &output) : IdentifyFile(request.output, &output)))
        return OK;
    std::vector<std::string> inputs = sources;
    if (!request.stub_path.empty()) inputs.push_back(request.stub_path);
    for (const std::string& input : inputs) {
        FileId id;
        if (!IdentifyFile(input, &id) || !(id == output)) continue;
        ReportError(to_stdout ? "standard output" : request.output, NO_OFFSET,
                    "is the input " + EscapeControls(input) +
                        "; the installer would replace it (choose another output name)");
        return BAD_REQUEST;
    }
    return OK;
}

Status RefuseOutputName(const InstallerRequest& request, const InstallPlace& place) {
    if (request.output == STANDARD_STREAM) return OK;
    NameVerdict verdict = CheckInstallerName(request.output, place);
    if (verdict.rule == NameRule::None) return OK;
    ReportError(request.output, NO_OFFSET, verdict.why);
    return BAD_REQUEST;
}

std::string NotAGuiProgram(const std::string& path) {
    InputFile file;
    return file.Open(path) ? Describe(file) : std::string();
}

void WarnAboutPack(const PackRequest& request) {
    // Entry 0 is the screen saver, so the request must hold at least one input.
    std::string why = NotAGuiProgram(request.inputs[0]);
    if (!why.empty())
        ReportWarning(request.inputs[0], NO_OFFSET,
                      "is " + why + ": the installer makes it the screen saver, and Windows "
                      "runs only a 32-bit GUI program as one");
    if (request.output != STANDARD_STREAM && !EndsWithNoCase(request.output, ".exe") &&
        !EndsWithNoCase(request.output, ".com"))
        ReportWarning(request.output, NO_OFFSET,
                      "ends in neither .exe nor .com, as a Windows installer's name should; the "
                      "installed names follow the name less its last extension (\"" +
                          EscapeControls(InstallerBaseName(request.output)) + "\")");
}

}  // namespace authoring
