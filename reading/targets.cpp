#include "reading/targets.h"

#include "package/names.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace sys;

namespace reading {
namespace {

// Paths longer than the installer's 260-byte buffers are still shown whole.
constexpr size_t NAME_BUFFER = 4096;

std::string WithBackslash(const std::string& dir) {
    std::vector<char> buffer(NAME_BUFFER + dir.size(), 0);
    std::memcpy(buffer.data(), dir.data(), dir.size());
    AppendBackslash(buffer.data(), buffer.size());
    return buffer.data();
}

std::string NumberedName(uint32_t number, const char extension[4]) {
    char name[32];
    NumberedFileName(number, extension, name, sizeof name);
    return name;
}

// The bytes of the character at part[i] that no name may hold: a byte
// Windows forbids, a C0 control or DEL, or a C1 control in UTF-8 (which
// an extension's undefined byte turns into); 0 for any other character.
size_t ForbiddenAt(const std::string& part, size_t i) {
    unsigned char c = part[i];
    if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) return 1;
    if (c == 0xC2 && i + 1 < part.size() && (uint8_t(part[i + 1]) & 0xE0) == 0x80) return 2;
    return 0;
}

}  // namespace

std::string DataName(uint32_t index, const package::PackageEntry& entry, uint16_t first_file_number,
                     const std::string& base) {
    std::vector<char> name(base.size() + 32);
    DataFileName(index, first_file_number, entry.extension, base.c_str(), name.data(), name.size());
    return name.data();
}

std::string InstallerBaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<char> out(component.size() + 1);
    ::InstallerBaseName(component.c_str(), out.data(), out.size());
    return out.data();
}

bool IsDeviceName(const std::string& name) {
    std::string stem = LowerCaseAscii(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul"})
        if (stem == device) return true;
    if (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0) return false;
    std::string digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

namespace {

// The capital of a small letter of the Latin, Greek and Cyrillic alphabets,
// as Windows' file systems fold names; any other character as it is.
uint32_t CapitalOf(uint32_t cp) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) ||
        (cp >= 0x3B1 && cp <= 0x3CB && cp != 0x3C2) || (cp >= 0x430 && cp <= 0x44F))
        return cp - 0x20;
    if (cp == 0xFF) return 0x178;
    if (cp == 0x3C2) return 0x3A3; // final sigma
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    // Latin Extended-A pairs its letters capital first, but for the runs
    // 0x139-0x148 and 0x179-0x17E, and the dotless i, which has none.
    bool odd_small = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (cp >= 0x100 && cp <= 0x17F && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F &&
        (cp % 2 == 0) == odd_small)
        return cp - 1;
    return cp;
}

}  // namespace

std::string FoldedName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        size_t n = Utf8SequenceLength(name, i);
        if (n == 0) {
            out += name[i++];
            continue;
        }
        AppendUtf8(CapitalOf(DecodeUtf8(name, i, n)), &out);
        i += n;
    }
    return out;
}

bool IsPlainNamePart(const std::string& part) {
    if (part.empty() || part == "." || part.find("..") != std::string::npos) return false;
    for (size_t i = 0; i < part.size(); ++i)
        if (ForbiddenAt(part, i)) return false;
    return true;
}

bool IsSafeNamePart(const std::string& part) {
    // Windows drops them, and makes another name than the one asked for.
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) return false;
    return IsPlainNamePart(part) && !IsDeviceName(part);
}

std::string MakeSafeNamePart(const std::string& part) {
    std::string out;
    for (size_t i = 0; i < part.size();) {
        size_t forbidden = ForbiddenAt(part, i);
        out += forbidden ? '_' : part[i];
        i += forbidden ? forbidden : 1;
    }
    if (out.empty()) return "_";
    if (out.find("..") != std::string::npos || out == ".")
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] == '.' && (i > 0 || out.size() == 1)) out[i] = '_';
    for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
        out[i - 1] = '_';
    // "CON_" and "con_.x" are files where "CON" is the console.
    if (IsDeviceName(out)) out.insert(std::min(out.find('.'), out.size()), "_");
    return out;
}

uint64_t NameKey(const std::string& path) {
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (char c : path) {
        h ^= uint8_t((c >= 'a' && c <= 'z') ? c - 32 : c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string SaverName(const std::string& base) {
    std::vector<char> out(base.size() + 8);
    SaverFileName(base.c_str(), out.data(), out.size());
    return out.data();
}

std::vector<std::string> DataDirectories(const std::string& windows_dir, const std::string& base) {
    std::string company = WithBackslash(windows_dir) + DATA_COMPANY_DIRECTORY;
    std::string product = company + "\\" DATA_PRODUCT_DIRECTORY;
    return {company, product, product + "\\" + base};
}

std::string ProfileLongPath(const std::string& windows_dir, const std::string& base) {
    return WithBackslash(windows_dir) + SaverName(base);
}

namespace {

// The extension field's bytes up to its first NUL.
std::string ExtensionField(const package::PackageEntry& entry) {
    size_t length = 0;
    while (length < package::EXTENSION_SIZE && entry.extension[length] != '\0') ++length;
    return std::string(entry.extension, length);
}

}  // namespace

std::string LocalDataName(uint32_t index, const package::PackageEntry& entry,
                          uint16_t first_file_number, const std::string& safe_base, CodePage page,
                          bool* made_safe) {
    *made_safe = false;
    if (index == 1) return DataName(index, entry, first_file_number, safe_base);
    // The name a Windows of the package's code page would show, so that
    // both systems write the same name. The extension ends a longer name,
    // so only what it holds matters.
    std::string extension = PackageTextToUtf8(ExtensionField(entry), page);
    if (!IsSafeNamePart("FILE" + extension)) {
        *made_safe = true;
        extension = MakeSafeNamePart(extension);
    }
    const char none[4] = {0, 0, 0, 0};
    return NumberedName(EntryFileNumber(index, first_file_number), none) + extension;
}

EntryTarget TargetOf(uint32_t index, const package::PackageEntry& entry, uint16_t first_file_number,
                     const std::string& windows_dir, const std::string& base, CodePage page) {
    EntryTarget target;
    std::string safe_base = IsSafeNamePart(base) ? base : MakeSafeNamePart(base);
    if (index == 0) {
        std::string path = ProfileLongPath(windows_dir, base);
        std::vector<char> upper(path.begin(), path.end());
        upper.push_back('\0');
        UpperCaseAscii(upper.data());
        target.windows_path = upper.data();
        target.local_parts = {SaverName(safe_base)};
        return target;
    }
    std::string data_dir = DataDirectories(windows_dir, base).back();
    std::string name = DataName(index, entry, first_file_number, base);
    if (index >= 2) target.extension = ExtensionField(entry);
    std::string local_name =
        LocalDataName(index, entry, first_file_number, safe_base, page, &target.extension_made_safe);
    target.windows_path = data_dir + "\\" + name;
    target.local_parts = {DATA_COMPANY_DIRECTORY, DATA_PRODUCT_DIRECTORY, safe_base, local_name};
    return target;
}

}  // namespace reading
