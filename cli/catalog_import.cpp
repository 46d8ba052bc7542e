// vorelta catalog import: the JSON lines of scan runs, on this machine or
// on others, into one catalogue (reading/catalog.h's ImportLines), and the
// note of what it took.
#include "reading/catalog.h"
#include "cli/cli.h"
#include "system/files.h"
#include "system/messages.h"
#include "system/text.h"

#include <cstdio>
#include <string>

using namespace sys;
using namespace reading;

namespace cli {

// Feeds each file in turn to one open catalogue and calls Commit once, after the last of them. A
// file that cannot be opened is reported and counted, and the loop goes on, so one bad path does
// not keep the others out.
int RunCatalog(const CatalogOptions& options) {
    Catalog catalog;
    std::string error;
    if (!catalog.Open(options.catalog, &error)) {
        ReportError(std::string(), NO_OFFSET, error);
        return EXIT_BAD_INPUT;
    }
    uint64_t lines = 0, refused = 0, unread = 0;
    for (const std::string& path : options.files) {
        bool from_stdin = path == STANDARD_STREAM;
        std::FILE* file = from_stdin ? stdin : OpenFile(path, "rb");
        std::string name = from_stdin ? std::string("standard input") : path;
        if (!file) {
            ReportError(name, NO_OFFSET, "cannot open: " + LastErrorText());
            ++unread;
            continue;
        }
        ImportCounts counts = ImportLines(&catalog, file, name);
        lines += counts.lines;
        refused += counts.refused;
        // The lines taken before a read failed still count above; the failure shows only in the
        // exit status.
        if (!counts.read) ++unread;
        // Standard input was not opened here, so it is left open.
        if (!from_stdin) std::fclose(file);
    }
    if (!catalog.Commit(&error)) {
        ReportError(options.catalog, NO_OFFSET, error);
        return EXIT_BAD_INPUT;
    }
    auto lines_of = [](uint64_t n) { return WithThousands(n) + (n == 1 ? " line" : " lines"); };
    Note("imported " + lines_of(lines) + " into " + options.catalog +
         (refused ? "; " + lines_of(refused) + " refused" : std::string()));
    // A partial import has been committed by now and still ends with the failing status.
    return refused || unread ? EXIT_BAD_INPUT : EXIT_OK;
}

}  // namespace cli
