// What the Windows sources of system/ share; nothing else includes it.
#pragma once

#include "system/files.h"

#include <windows.h>

#include <string>

namespace sys {

// The last error of a path that is not valid UTF-8 (or holds a NUL): no
// name on Windows is spelled by it. SystemErrorText says so in its words.
constexpr DWORD NOT_UTF8 = ERROR_NO_UNICODE_TRANSLATION;

// A path as the wide functions take it. One that is too long for the
// plain form (CreateDirectoryW's limit, MAX_PATH less room for an 8.3
// name, is the lowest) is made absolute and given the \\?\ prefix, which
// lifts the limit to 32767 characters; shorter ones are left to the
// system's own resolution. False, the last error NOT_UTF8, for a path that
// is not valid UTF-8.
bool SystemPath(const std::string& path, std::wstring* out);

// The system's words for an error, or for the last one, in UTF-8.
std::string SystemErrorText(DWORD code);
std::string LastSystemErrorText();

bool IdOfHandle(HANDLE handle, FileId* id);

// Opens what is at `path` for its attributes only, the link itself when
// `link_itself`, sharing what `share` says.
HANDLE OpenForAttributes(const std::string& path, bool link_itself, DWORD share);

// The attributes of what is at `path`, INVALID_FILE_ATTRIBUTES with the
// last error set when there is nothing or it cannot be reached.
DWORD AttributesOf(const std::string& path);

// Sharing that lets others read and write, but not rename or remove what
// is open; and sharing all three.
constexpr DWORD PINNED = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD SHARED = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

NodeKind KindOfAttributes(DWORD attributes);

// The system's directory for temporary files, with its closing backslash;
// false with `error` set when there is none.
bool TemporaryDirectory(std::wstring* dir, std::string* error);

// FreshName in UTF-16.
std::wstring FreshWideName();

}  // namespace sys
