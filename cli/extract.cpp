// vorelta extract: each installer's entries written as reading/extract.h
// says, from the options of the command line; the closing note and the
// exit status.
#include "reading/extract.h"
#include "cli/cli.h"
#include "system/destination.h"
#include "system/messages.h"

#include <algorithm>
#include <set>

using namespace sys;
using namespace reading;

namespace cli {
namespace {

// One installer, options.installer, into options.directory, or into the
// directory `below` there.
int ExtractOne(const ExtractOptions& options, const std::string& below) {
    ExtractRequest request;
    request.windows_dir = options.place.windows_dir;
    request.code_page = options.place.page;
    request.base = InstallerBaseName(options);
    request.directory = options.directory;
    request.below = below;
    request.entries = options.entries;
    request.force = options.force;
    request.test = options.test;
    request.to_stdout = options.to_stdout;
    ExtractOutcome outcome = ExtractInstaller(options.installer, request);
    if (outcome.status == ExtractStatus::NoSuchEntry) return EXIT_USAGE;
    if (outcome.status != ExtractStatus::Done) return EXIT_BAD_INPUT;
    if (!options.to_stdout)
        Note(std::string(options.test ? "tested " : "extracted ") +
             std::to_string(outcome.entries) + (outcome.entries == 1 ? " entry" : " entries") +
             " of " + EscapeControls(outcome.path) +
             (below.empty() || options.test
                  ? std::string()
                  : " into " + EscapeControls(PathBelow(options.directory, {below}))));
    return EXIT_OK;
}

}  // namespace

// --each: every installer into a directory named by its base name, made
// safe as extract makes names safe. Names Windows would take for one are
// one: the second of them gets "-2", and so on, so that no installer's
// files land among another's and the same command lays out the same tree
// on every system.
int RunExtract(const ExtractOptions& options) {
    if (options.each.empty())
        return RunEachInstaller(options, [](const ExtractOptions& one) {
            return ExtractOne(one, std::string());
        });
    std::set<std::string> used;
    int status = EXIT_OK;
    for (const std::string& installer : options.installers) {
        ExtractOptions one = options;
        one.installer = installer;
        one.directory = options.each;
        bool renamed = false;
        std::string below = DirectoryOfInstaller(InstallerBaseName(one), &used, &renamed);
        if (renamed)
            Note(EscapeControls(installer) + ": its base name is an earlier installer's; into " +
                 EscapeControls(PathBelow(options.each, {below})));
        status = std::max(status, ExtractOne(one, below));
    }
    return status;
}

}  // namespace cli
