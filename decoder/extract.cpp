// One compressed entry of the running installer into a file of its own.
#include "decoder/decoder.h"

#include "platform/platform.h"

int ExtractEntry(HINSTANCE__* instance, int32_t offset, uint32_t unpacked_size,
                 uint32_t stored_size, const char* target) {
    ReadPtr(nullptr, 0);
    WritePtr(nullptr, 0, 0);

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
    DecodeEntryStream(in, out, static_cast<int32_t>(unpacked_size), stored_size);
    std::fclose(out);
    std::fclose(in);
    return 1;
}
