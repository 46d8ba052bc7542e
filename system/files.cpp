// The parts of files.h that are the same on every system.
#include "system/files.h"

namespace sys {

bool ReadInput(const std::string& path, PipeRule pipes, uint64_t limit,
               std::vector<uint8_t>* bytes, std::string* error) {
    InputKind kind;
    std::FILE* file = OpenInput(path, pipes, &kind, error);
    if (!file) return false;
    bytes->clear();
    unsigned char buffer[64 * 1024];
    bool ok = true;
    size_t got;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // bytes never grows past limit, so the subtraction cannot wrap, as adding got to the size
        // could. With a limit of 100000, a first read of 65536 leaves 34464 for the rest.
        if (got > limit - bytes->size()) {
            *error = "is larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            bytes->insert(bytes->end(), buffer, buffer + got);
        }
    }
    // fread gives 0 both at the end and on an error. The error text is taken before fclose, which
    // may change errno.
    if (ok && std::ferror(file)) {
        *error = "cannot read: " + LastErrorText();
        ok = false;
    }
    std::fclose(file);
    if (ok && kind == InputKind::NamedPipe && bytes->empty()) {
        *error = "is a pipe nothing was written to (no writer had it open)";
        ok = false;
    }
    return ok;
}

}  // namespace sys
