// The packing both pack and make do: the entries checked, the stub loaded,
// then the installer written (the request's output, or standard output)
// whole or not at all: a copy of the stub cut at its package start, then
// the package (package/format.h). pack gives it files; make gives it what
// it made, kept in a spool file of its own.
#pragma once

#include "authoring/request.h"
#include "authoring/sign.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace authoring {

// One entry: the file at `path`, or, with `spool` set, `size` bytes at
// `offset` of that open stream, which the caller keeps open until the
// installer is written. `path` names the entry in messages either way.
struct PackInput {
    std::string path;
    std::FILE* spool = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;           // a file's is found by PlanPack
    std::string extension;       // UTF-8, as the author gave it; read from entry 2 on
    std::string package_extension; // the same in the package's code page, by PlanPack
};

// Everything the installer is written from.
struct PackPlan {
    std::string title;           // in the package's code page
    std::vector<PackInput> inputs;
    std::vector<uint8_t> stub;
    uint32_t start = 0;          // where the package starts in the stub
    SigningFiles signing;        // when the request signs
    // Inputs that were pipes, read into temporary files of their own: the
    // spools of those inputs.
    std::vector<std::shared_ptr<std::FILE>> spools;
};

// Reports `text` as an error about `file` (none when empty) and gives
// `status`, which the operation then ends with.
Status Fail(const std::string& file, const std::string& text, Status status = BAD_INPUT);

// Whether the installer goes to standard output, and the output as
// messages name it.
bool ToStandardOutput(const InstallerRequest& request);
std::string OutputName(const InstallerRequest& request);

// Writes `size` bytes of `data` at `file`'s position: false when they
// could not all be written.
bool WriteAll(std::FILE* file, const void* data, size_t size);

// Copies `in` from where it stands to its end into `out`, then flushes
// `out`; `size` says how many bytes went. What failed, when something did:
// the reading or the writing, the system's error still to be told.
enum class CopyFault { None, Read, Write };
CopyFault CopyStream(std::FILE* in, std::FILE* out, uint64_t* size);

// The whole file at `path` when it holds at most `limit` bytes, read as
// ReadInput reads it (system/files.h); false, with `error` saying why in
// words that follow "cannot read: " ("it is larger than N bytes", "it is a
// FIFO, not a regular file", the system's error text), when it does not or
// cannot be read.
bool ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                   std::string* error);

// request.title in the package's code page: OK, or BAD_REQUEST once it
// has reported a character the code page cannot hold or a title over 32
// bytes.
Status PackageTitle(const InstallerRequest& request, std::string* title);
// The same check without the report: empty when the title is fit, with it
// in `title`, else the message.
std::string TitleProblem(const InstallerRequest& request, std::string* title);

// Checks every entry before anything is written (sizes, extensions, the
// total; a pipe is read into a spool of its own, anything else that is no
// regular file refused), that the output is none of `sources` (the files
// the entries come from) nor the stub, loads the stub and reads the
// signing files; fills `plan` but its title. OK, or the status once it has
// reported what stops the pack.
Status PlanPack(const InstallerRequest& request, const std::vector<std::string>& sources,
                std::vector<PackInput> inputs, PackPlan* plan);

// Writes the installer of `plan` to request.output under a fresh name and
// renames it into place, or to standard output, and tells the author what
// it wrote. OK, or the status once it has reported the failure; a failed
// run leaves no output.
Status WritePack(const InstallerRequest& request, const PackPlan& plan);

// The installer of `request`: its output name judged, the title, the
// inputs, the stub and the signing files checked, warnings on the screen
// saver and the name given, then written (WritePack).
Status Pack(const PackRequest& request);

}  // namespace authoring
