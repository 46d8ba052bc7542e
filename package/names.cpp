/*
 * Builds file names in buffers the caller supplies, without allocating. Base names and numbered
 * names pass through one bounded copy, and suffixes are then appended in place. A base name taken
 * from the module path feeds both the saver's name and the data file's, while later entries get
 * names made from their number alone.
 */
#include "package/names.h"

#include <cstring>

namespace {

// Copies `length` bytes of `text` and a terminator, or leaves "" when they
// do not fit. A zero-sized `out` is never touched.
int CopyBounded(const char* text, size_t length, char* out, size_t size) {
    if (size == 0) return -1;
    // Equality fails too, since the terminator needs a byte: 8 characters need a size of 9.
    if (length >= size) {
        out[0] = '\0';
        return -1;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
    return int(length);
}

}  // namespace

void UpperCaseAscii(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
    }
}

int InstallerBaseName(const char* module_path, char* out, size_t size) {
    const char* component = std::strrchr(module_path, '\\');
    component = component != nullptr ? component + 1 : module_path;
    // Searched from the component on, so a dot in a directory name cannot cut it: "C:\A.B\Fish"
    // gives "Fish".
    const char* dot = std::strrchr(component, '.');
    size_t length = dot != nullptr ? size_t(dot - component) : std::strlen(component);
    return CopyBounded(component, length, out, size);
}

int SaverFileName(const char* base_name, char* out, size_t size) {
    int length = CopyBounded(base_name, std::strlen(base_name), out, size);
    if (length < 0) return -1;
    UpperCaseAscii(out);
    if (!AppendText(out, size, ".SCR")) {
        // The base name alone fitted and is still in `out`, so a failure must clear it.
        out[0] = '\0';
        return -1;
    }
    return length + 4;
}

int NumberedFileName(uint32_t number, const char extension[4], char* out, size_t size) {
    // "FILE", up to ten digits, four extension bytes: 18 characters at most.
    char name[20] = "FILE";
    char digits[10];
    int count = 0;
    // Digits come out lowest first and are copied back reversed; 7 with ".TMP" gives
    // "FILE0007.TMP". Testing after the division gives 0 its one digit.
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    size_t length = 4;
    for (int pad = count; pad < 4; ++pad) name[length++] = '0';
    while (count > 0) name[length++] = digits[--count];
    for (int i = 0; i < 4 && extension[i] != '\0'; ++i) name[length++] = extension[i];
    return CopyBounded(name, length, out, size);
}

uint32_t EntryFileNumber(uint32_t index, uint16_t first_file_number) {
    return uint32_t(first_file_number) + index - 2;
}

int DataFileName(uint32_t index, uint16_t first_file_number, const char extension[4],
                 const char* base_name, char* out, size_t size) {
    if (index >= 2)
        return NumberedFileName(EntryFileNumber(index, first_file_number), extension, out, size);
    int length = CopyBounded(base_name, std::strlen(base_name), out, size);
    if (length < 0 || !AppendText(out, size, ".DAT")) {
        // With size 0 there is no byte to clear.
        if (size != 0) out[0] = '\0';
        return -1;
    }
    return length + 4;
}

int AppendText(char* out, size_t size, const char* text) {
    size_t used = std::strlen(out);
    size_t added = std::strlen(text);
    if (used + added >= size) return 0;
    std::memcpy(out + used, text, added + 1);
    return 1;
}

int AppendBackslash(char* out, size_t size) {
    size_t used = std::strlen(out);
    // The test for an empty string comes first, as it has no last character to read.
    if (used != 0 && out[used - 1] == '\\') return 1;
    return AppendText(out, size, "\\");
}
