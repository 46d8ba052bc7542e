// The chains' text form, the same in every build: what splits it and how a
// member's name is shown in it.
#include "cli/archive.h"

#include "cli/os.h"
#include "cli/text.h"

namespace cli {

std::string ShownMemberName(const std::string& name) {
    std::string shown = EscapeForLine(name);
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        bool alone = shown[i] != '/' ||
                     (i > 0 && i + 1 < shown.size() && shown[i - 1] != '/' && shown[i + 1] != '/');
        out += alone ? std::string(1, shown[i]) : std::string("\\x2f");
    }
    return out;
}

bool OpenChainMember(const std::string& text, uint64_t max_size, std::FILE** out,
                     std::string* error) {
    error->clear();
    const std::string separator = CHAIN_SEPARATOR;
    // A path that is a regular file has no longer path below it, so at most
    // one place to split at names one.
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, at + 1)) {
        std::string path = text.substr(0, at);
        PathLook look;
        std::string why;
        if (path.empty() || !LookAtPath(path, true, &look, &why) || look.kind != NodeKind::File)
            continue;
        Chain members;
        for (size_t from = at + separator.size();;) {
            size_t next = text.find(separator, from);
            members.push_back(text.substr(from, next == std::string::npos ? next : next - from));
            if (next == std::string::npos) break;
            from = next + separator.size();
        }
        bool special = false;
        std::FILE* file = OpenRegularFile(path, true, &special, &why);
        if (!file) {
            *error = "cannot open " + path + ": " + why;
            return false;
        }
        bool read = ReadArchiveMember(file, members, max_size, out, error);
        std::fclose(file);
        return read;
    }
    return false;
}

}  // namespace cli
