// The packing both pack and make do: the entries checked, the stub loaded,
// then the installer written (options.output, or standard output) as
// pack.cpp says, whole or not at all. pack gives it files; make gives it
// what it made, kept in a spool file of its own.
#pragma once

#include "cli/cli.h"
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
    SigningFiles signing;        // with --sign
    // Inputs that were pipes, read into temporary files of their own: the
    // spools of those inputs.
    std::vector<std::shared_ptr<std::FILE>> spools;
};

// Reports `text` as an error about `file` (none when empty) and gives
// `status`, the exit status pack and make then end with.
int Fail(const std::string& file, const std::string& text, int status = cli::EXIT_BAD_INPUT);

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

// options.title in the package's code page: EXIT_OK, or EXIT_USAGE once it
// has reported a character the code page cannot hold or a title over 32
// bytes.
int PackageTitle(const cli::Options& options, std::string* title);
// The same check without the report: empty when the title is fit, with it
// in `title`, else the message.
std::string TitleProblem(const cli::Options& options, std::string* title);

// Checks every entry before anything is written (sizes, extensions, the
// total; a pipe is read into a spool of its own, anything else that is no
// regular file refused), that the output is none of options.inputs, loads
// the stub and reads the signing files; fills `plan` but its title. EXIT_OK, or the status once it has reported
// what stops the pack.
int PlanPack(const cli::Options& options, std::vector<PackInput> inputs, PackPlan* plan);

// Writes the installer of `plan` to options.output under a fresh name and
// renames it into place, or to standard output, and tells the author what
// it wrote. EXIT_OK, or the status once it has reported the failure; a
// failed run leaves no output.
int WritePack(const cli::Options& options, const PackPlan& plan);

// The pack command: an installer from a saver and its files.
int RunPack(const cli::Options& options);

}  // namespace authoring
