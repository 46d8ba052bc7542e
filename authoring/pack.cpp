// pack's planning: every input looked at, the stub loaded and given the
// author's resources, and the signing files read, all before anything is
// written, so that a bad one stops the pack at once; then the installer
// written (pack_write.cpp).
#include "authoring/pack.h"

#include "system/files.h"
#include "system/messages.h"
#include "system/writing.h"
#include "authoring/pack_checks.h"
#include "authoring/resource_writer.h"
#include "reading/resources.h"
#include "authoring/sign.h"
#include "authoring/stub_layout.h"
#include "reading/targets.h"
#include "reading/windows_names.h"
#include "package/format.h"
#include "package/locator.h"
#include "package/names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

constexpr uint64_t SIZE_LIMIT = uint64_t(1) << 32;
constexpr uint64_t STUB_SIZE_LIMIT = 64u << 20;
// Far above the 256x256 PNG images icons hold at most.
constexpr uint64_t ICON_SIZE_LIMIT = 16u << 20;
constexpr size_t COPY_BUFFER = 1 << 20;

using Input = PackInput;

std::string ExtensionOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = component.rfind('.');
    return dot == std::string::npos ? std::string() : component.substr(dot);
}

// The author's text in the package's code page: the title and extensions
// are shown and used by the installer byte for byte. Empty when the page
// holds all of it, else the message naming what it cannot hold.
std::string ToPackageText(const InstallerRequest& request, const std::string& what,
                          const std::string& text, std::string* bytes) {
    std::vector<uint32_t> missing;
    if (Utf8ToPackageText(text, request.place.page, bytes, &missing)) return std::string();
    return CannotHoldText(what, text, missing, request.place);
}


// The size of a file input; OK or the status once reported. A pipe
// can be read only once: it is read into a spool of its own in `spools`.
Status SizeOfFile(Input* input, std::vector<std::shared_ptr<std::FILE>>* spools) {
    InputKind kind;
    std::string error;
    std::FILE* file = OpenInput(input->path, PipeRule::Unnamed, &kind, &error);
    if (!file) return Fail(input->path, error);
    if (kind != InputKind::File) {
        std::FILE* spool = TemporaryFile(&error);
        if (!spool) {
            std::fclose(file);
            return Fail(input->path, "cannot make a temporary file to read it into: " + error);
        }
        spools->emplace_back(spool, std::fclose);
        CopyFault fault = CopyStream(file, spool, &input->size);
        error = LastErrorText();
        std::fclose(file);
        if (fault == CopyFault::Read) return Fail(input->path, "cannot read: " + error);
        if (fault == CopyFault::Write)
            return Fail(input->path, "cannot write the temporary file it is read into: " + error);
        input->spool = spool;
        input->offset = 0;
        return OK;
    }
    int64_t size = StreamSize(file);
    std::fclose(file);
    if (size < 0) return Fail(input->path, "cannot read: " + LastErrorText());
    input->size = uint64_t(size);
    return OK;
}

// Every input is looked at before anything is written, so a bad one stops
// the pack at once.
Status CheckInputs(const InstallerRequest& request, std::vector<Input>* inputs,
                std::vector<std::shared_ptr<std::FILE>>* spools) {
    uint64_t total = 0;
    for (size_t i = 0; i < inputs->size(); ++i) {
        Input& input = (*inputs)[i];
        if (!input.spool)
            if (Status status = SizeOfFile(&input, spools)) return status;
        if (input.size == 0)
            return Fail(input.path, "is empty: the format cannot hold a file of 0 bytes (its "
                                    "record would end the entry table)");
        if (input.size >= SIZE_LIMIT)
            return Fail(input.path, "is 4 GiB or larger: entry sizes are 32-bit");
        total += input.size;
        if (i >= 2) {
            std::string bytes;
            std::string unheld = ToPackageText(request, "its extension", input.extension, &bytes);
            if (!unheld.empty()) return Fail(input.path, unheld, BAD_REQUEST);
            if (bytes.size() > package::EXTENSION_SIZE)
                return Fail(input.path, "its extension \"" + EscapeControls(input.extension) +
                                            "\" is longer than 4 characters with its dot",
                            BAD_REQUEST);
            if (!IsPlainNamePart("FILE" + bytes))
                return Fail(input.path, "its extension \"" + EscapeControls(input.extension) +
                                            "\" is not usable in a Windows file name",
                            BAD_REQUEST);
            input.package_extension = bytes;
        }
    }
    if (total >= SIZE_LIMIT)
        return Fail(OutputName(request), "the inputs add up to " + WithThousands(total) +
                                        " bytes; the installer's total is 32-bit (below 4 GiB)");
    return OK;
}

// Checks that `stub` is usable and gives the package start as the
// installer's own locator finds it in the written copy.
Status CheckStub(const std::string& name, const std::vector<uint8_t>& stub, uint32_t* start) {
    std::string error;
    if (!CheckStubLayout(stub, start, &error))
        return Fail(name, "not usable as an installer stub: " + error);
    // The layout check reads the resource directory properly; the
    // installer's locator takes shortcuts, and must land on the same byte.
    package::MemoryBytes bytes{stub.data(), stub.size()};
    package::LocatorResult walk = package::LocatePackage(package::MemorySource(&bytes));
    if (walk.step != package::LocatorStep::Found || walk.target != *start)
        return Fail(name, "the installer's locator does not find the package where the resource "
                          "directory puts it");
    return OK;
}

// The stub with the author's icon and version details in its resources.
Status CustomiseStub(const InstallerRequest& request, const std::string& name, std::vector<uint8_t>* stub) {
    std::vector<IconImage> images;
    if (!request.icon.empty()) {
        std::vector<uint8_t> file;
        std::string error;
        if (!ReadInput(request.icon, PipeRule::Unnamed, ICON_SIZE_LIMIT, &file, &error))
            return Fail(request.icon, error);
        if (!ParseIconFile(file, &images, &error)) return Fail(request.icon, error);
    }
    std::vector<Resource> resources;
    std::string error;
    if (!ReadResources(*stub, &resources, &error))
        return Fail(name, "its resources cannot be read: " + error);
    if (!images.empty()) ReplaceIcon(&resources, images);
    if (request.version.given()) {
        resources.erase(std::remove_if(resources.begin(), resources.end(),
                                       [](const Resource& r) {
                                           return r.type.text.empty() &&
                                                  r.type.id == RESOURCE_VERSION;
                                       }),
                        resources.end());
        Resource version;
        version.type.id = RESOURCE_VERSION;
        version.name.id = VERSION_ID;
        version.language = RESOURCE_LANGUAGE_US;
        version.data = VersionResource(request.version, request.title);
        resources.push_back(std::move(version));
    }
    if (!LayOutResources(stub, resources, &error))
        return Fail(name, "its resources cannot be laid out again: " + error);
    Detail("rebuilt the installer stub's resources: " + std::to_string(stub->size()) + " bytes");
    return OK;
}

// The stub as given, checked, with the author's resources when there are
// any, and the package start.
Status LoadStub(const InstallerRequest& request, std::vector<uint8_t>* stub, uint32_t* start) {
    std::string name = request.stub_path.empty() ? "embedded installer stub" : request.stub_path;
    if (!request.stub_path.empty()) {
        std::string error;
        if (!ReadInput(request.stub_path, PipeRule::Unnamed, STUB_SIZE_LIMIT, stub, &error))
            return Fail(request.stub_path, error);
    } else if (request.stub) {
        stub->assign(request.stub, request.stub + request.stub_size);
    } else {
        return Fail(std::string(), "this vorelta was built without an installer stub; give one "
                                   "with --stub VoreltaInst.exe", BAD_REQUEST);
    }
    if (Status status = CheckStub(name, *stub, start)) return status;
    if (request.icon.empty() && !request.version.given()) return OK;
    if (Status status = CustomiseStub(request, name, stub)) return status;
    return CheckStub(name + ", its resources rebuilt,", *stub, start);
}

}  // namespace

bool ToStandardOutput(const InstallerRequest& request) { return request.output == STANDARD_STREAM; }

std::string OutputName(const InstallerRequest& request) {
    return ToStandardOutput(request) ? "standard output" : request.output;
}

bool WriteAll(std::FILE* file, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

CopyFault CopyStream(std::FILE* in, std::FILE* out, uint64_t* size) {
    std::vector<uint8_t> buffer(COPY_BUFFER);
    size_t got;
    *size = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (!WriteAll(out, buffer.data(), got)) return CopyFault::Write;
        *size += got;
    }
    if (std::ferror(in)) return CopyFault::Read;
    if (std::fflush(out) != 0 || std::ferror(out)) return CopyFault::Write;
    return CopyFault::None;
}

Status Fail(const std::string& file, const std::string& text, Status status) {
    ReportError(file, NO_OFFSET, text);
    return status;
}

bool ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                   std::string* error) {
    if (ReadInput(path, PipeRule::Unnamed, limit, bytes, error)) return true;
    // ReadInput's words follow the path; these follow "cannot read: ".
    for (const char* lead : {"cannot read: ", "cannot open: "})
        if (error->compare(0, std::strlen(lead), lead) == 0) error->erase(0, std::strlen(lead));
    if (error->compare(0, 3, "is ") == 0) *error = "it " + *error;
    return false;
}

std::string TitleProblem(const InstallerRequest& request, std::string* title) {
    std::string unheld = ToPackageText(request, "the title", request.title, title);
    if (!unheld.empty()) return unheld;
    if (title->size() > package::TITLE_SIZE)
        return "the title is " + std::to_string(title->size()) + " bytes long; it holds at most " +
               std::to_string(package::TITLE_SIZE);
    return std::string();
}

Status PackageTitle(const InstallerRequest& request, std::string* title) {
    std::string problem = TitleProblem(request, title);
    if (!problem.empty()) return Fail(std::string(), problem, BAD_REQUEST);
    return OK;
}

Status PlanPack(const InstallerRequest& request, const std::vector<std::string>& sources,
                std::vector<PackInput> inputs, PackPlan* plan) {
    if (Status status = CheckInputs(request, &inputs, &plan->spools)) return status;
    if (Status status = RefuseOutputAmongInputs(request, sources)) return status;
    if (Status status = LoadStub(request, &plan->stub, &plan->start)) return status;
    if (Status status = ReadSigningFiles(request.signing, &plan->signing)) return status;
    plan->inputs = std::move(inputs);
    return OK;
}

Status Pack(const PackRequest& request) {
    std::vector<PackInput> inputs(request.inputs.size());
    InstallPlace place = request.place;
    place.entries = uint32_t(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].path = request.inputs[i];
        inputs[i].extension = ExtensionOf(request.inputs[i]);
        // An extension the page cannot hold or too long is refused later;
        // the name is judged first, as make judges it before its pictures.
        std::string bytes;
        if (i >= 2 && !Utf8ToPackageText(inputs[i].extension, request.place.page, &bytes))
            bytes = inputs[i].extension;
        if (i >= 2) NoteNumberedName(uint32_t(i), uint16_t(request.first_number), bytes, &place);
    }
    if (Status status = RefuseOutputName(request, place)) return status;
    PackPlan plan;
    if (Status status = PackageTitle(request, &plan.title)) return status;
    if (Status status = PlanPack(request, request.inputs, std::move(inputs), &plan))
        return status;
    WarnAboutPack(request);
    return WritePack(request, plan);
}

}  // namespace authoring
