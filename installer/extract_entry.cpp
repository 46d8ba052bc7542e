// One compressed entry of the running installer into a file of its own, and
// the end of the process when that file cannot be written.
#include "installer/installer.h"

#include "decoder/decoder.h"

#include <cstdlib>

int ExtractEntry(HINSTANCE instance, int32_t offset, uint32_t unpacked_size, uint32_t stored_size,
                 const char* target) {
    ResetEntryStreams();

    // A name that fills the buffer was cut short and may lack its end.
    char installer_path[MAX_PATH];
    DWORD length = GetModuleFileNameA(instance, installer_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;

    std::FILE* in = OpenFileStream(installer_path, "rb");
    if (in == nullptr)
        return 0;
    if (std::fseek(in, offset, SEEK_SET) != 0) {
        std::fclose(in);
        return 0;
    }
    std::FILE* out = OpenFileStream(target, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return 0;
    }
    // Output that cannot be written ends the installation on the spot, with
    // status 0 and nothing shown like every other path; the target keeps
    // what reached it, and the streams go with the process.
    DecodeResult result =
        DecodeEntryStream(in, out, static_cast<int32_t>(unpacked_size), stored_size);
    if (result.status == DecodeStatus::WriteFailed)
        FatalExit("Write error in function WritePtr()");
    std::fclose(out);
    std::fclose(in);
    return 1;
}

void FatalExit(const char*) {
    ExitProcess(0);
    // ExitProcess does not return; this keeps the promise if it ever did.
    std::abort();
}
