/*
 * Gathers characters into lines and hands each one that is not blank to the catalogue; a refused
 * line is counted and reported, and reading goes on.
 */
#include "reading/catalog.h"

#include "system/files.h"
#include "system/messages.h"

#include <cstdio>
#include <string>

using namespace sys;

namespace reading {

ImportCounts ImportLines(Catalog* catalog, std::FILE* file, const std::string& name) {
    ImportCounts counts;
    std::string error;
    std::string line;
    uint64_t number = 0;
    // A last line without its newline still enters the body at EOF: "a\nb" gives two lines, "a\n"
    // one.
    for (int c; (c = std::getc(file)) != EOF || !line.empty();) {
        if (c != EOF && c != '\n') {
            line += char(c);
            continue;
        }
        ++number;
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            if (catalog->Add(line, &error)) {
                ++counts.lines;
            } else {
                ++counts.refused;
                ReportError(name + ":" + std::to_string(number), NO_OFFSET, error);
            }
        }
        line.clear();
        if (c == EOF) break;
    }
    // getc returns EOF for an error too; ferror tells the two apart.
    if (std::ferror(file)) {
        ReportError(name, NO_OFFSET, "cannot read: " + LastErrorText());
        counts.read = false;
    }
    return counts;
}

}  // namespace reading
