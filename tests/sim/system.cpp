// Memory, process end, the recorded settings and launches, and wsprintfA of
// the simulated Windows.
#include "tests/sim/state.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

using sim::detail::state;

HLOCAL LocalAlloc(UINT, size_t bytes) {
    sim::detail::State& s = state();
    if (s.config.local_alloc_fails) return nullptr;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) s.local_blocks.insert(p);
    return p;
}

HLOCAL LocalFree(HLOCAL memory) {
    if (!memory) return nullptr;
    // A block this machine did not hand out is refused, as Windows returns
    // the handle when it cannot free it.
    if (!state().local_blocks.erase(memory)) return memory;
    std::free(memory);
    return nullptr;
}

void ExitProcess(UINT status) { throw sim::ProcessExit{status}; }

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    auto text = [](LPCSTR t) { return t ? std::string(t) : std::string(); };
    state().profile_writes.push_back(
        sim::ProfileWrite{text(section), text(key), text(value), text(file)});
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT uparam, LPVOID pvparam, UINT flags) {
    state().system_parameters.push_back(
        sim::SystemParameterCall{action, uparam, pvparam == nullptr, flags});
    return TRUE;
}

UINT WinExec(LPCSTR command, UINT show) {
    state().launches.push_back(sim::Launch{command ? command : "", show});
    return 33; // above 31: started
}

// USER32's wsprintfA writes at most 1024 characters with the terminator.
// Its "l" prefix means 32 bits, which on this host is int, so each
// conversion is handed to vsnprintf with that prefix dropped and the
// argument taken at its Windows size.
int wsprintfA(LPSTR out, LPCSTR format, ...) {
    constexpr size_t LIMIT = 1024;
    va_list args;
    va_start(args, format);
    size_t length = 0;
    auto put = [&](const char* text, size_t n) {
        for (size_t i = 0; i < n && length + 1 < LIMIT; ++i) out[length++] = text[i];
    };
    for (const char* p = format; *p;) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        const char* start = p++;
        char piece_format[32];
        size_t k = 0;
        piece_format[k++] = '%';
        while (*p && std::strchr("-#0 +", *p) && k < 8) piece_format[k++] = *p++;
        while (*p >= '0' && *p <= '9' && k < 16) piece_format[k++] = *p++;
        if (*p == '.') {
            piece_format[k++] = *p++;
            while (*p >= '0' && *p <= '9' && k < 24) piece_format[k++] = *p++;
        }
        if (*p == 'l' || *p == 'h') ++p;
        char conversion = *p;
        if (!conversion) break;
        ++p;
        piece_format[k++] = conversion;
        piece_format[k] = 0;
        char piece[LIMIT];
        int n;
        switch (conversion) {
        case 's': {
            const char* s = va_arg(args, const char*);
            n = std::snprintf(piece, sizeof piece, piece_format, s ? s : "(null)");
            break;
        }
        case 'c':
            n = std::snprintf(piece, sizeof piece, piece_format, va_arg(args, int));
            break;
        case 'd':
        case 'i':
            n = std::snprintf(piece, sizeof piece, piece_format, va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
            n = std::snprintf(piece, sizeof piece, piece_format, va_arg(args, unsigned int));
            break;
        case '%':
            n = 1;
            piece[0] = '%';
            break;
        default: // unknown: shown as it stands
            n = int(p - start);
            std::memcpy(piece, start, size_t(n));
            break;
        }
        if (n > 0) put(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
    }
    va_end(args);
    out[length] = 0;
    return int(length);
}
