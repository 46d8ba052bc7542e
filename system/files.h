// Files by UTF-8 names, for every library and program of the tool: the
// user's inputs opened and read without ever waiting on a pipe or a
// device, 64-bit stream positions, paths looked at without following a
// link unless asked, directories listed and made. Files are written
// through writing.h. The build picks files_posix.cpp or files_win32.cpp;
// files.cpp holds what both share.
//
// Every string the tool holds is UTF-8 on every system: the arguments are
// turned into UTF-8 once, at the start (arguments.h), and every path given
// to these functions is UTF-8. On Windows they convert to UTF-16 and call
// the wide functions, so a name is never squeezed through the ANSI code
// page; a path that is not valid UTF-8 names no file there, and the call
// fails saying so. On POSIX systems a path is the bytes the kernel takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// std::fopen by a UTF-8 path: _wfopen on Windows. nullptr with errno set on
// failure, EILSEQ for a path that is not valid UTF-8 on Windows.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Moves a stream to an absolute 64-bit position; false on failure.
bool SeekTo(std::FILE* file, uint64_t offset);
// The stream's size in bytes (its position is left at the end); -1 on failure.
int64_t StreamSize(std::FILE* file);
// When the open file was last written, in whole seconds since 1970 (UTC);
// -1 when it cannot be told.
int64_t ModifiedTime(std::FILE* file);
// The stream's position; -1 on failure.
int64_t StreamPosition(std::FILE* file);

// A stream that passes each write straight on to `target` (which keeps its
// own buffering) and then tells `written` how many bytes went through;
// nullptr where the system has no such streams (Windows) or none could be
// made. A write `target` does not take in full fails on the stream too,
// with errno as `target` left it. fclose ends the stream and leaves
// `target` open; `written` must outlive the stream.
std::FILE* WatchWrites(std::FILE* target, const std::function<void(size_t)>* written);

// Stops the C library from translating line ends on a stream (standard
// output, when it carries an entry's bytes).
void SetBinaryMode(std::FILE* file);

// A path that swallows everything written to it ("/dev/null", "NUL").
const char* NullDevice();

// The path argument that names standard input or output.
constexpr char STANDARD_STREAM[] = "-";

// The user's own paths (inputs, the directory to write in): whether
// anything is there, a link itself counting; whether it is a directory,
// links followed.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// The names in a directory, "." and ".." left out, in the order the
// system gives them; false with `error` set when it cannot be read.
bool ListDirectory(const std::string& path, std::vector<std::string>* names, std::string* error);

// Makes one directory; true when it exists afterwards, else false with
// the error of the call that failed.
bool MakeDirectory(const std::string& path, std::string* error);

// The directory part of a path to be written and its last component:
// "out/A.exe" gives "out" and "A.exe", "A.exe" gives "" (the current
// directory) and "A.exe".
void SplitOutputPath(const std::string& path, std::string* directory, std::string* name);

// The text of the last C library error (errno), in UTF-8.
std::string LastErrorText();

// What a name in a directory is: the name itself, not what a link there
// points to.
enum class NodeKind { Missing, File, Directory, Link, Other };

// Tells two names of one file apart from two files: device and inode, or
// volume serial number and file ID.
struct FileId {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileId& other) const {
        return volume == other.volume && file == other.file;
    }
};

// The file at `path`, links followed; false when it cannot be reached.
bool IdentifyFile(const std::string& path, FileId* id);
// The file an open stream reads or writes.
bool IdentifyStream(std::FILE* stream, FileId* id);

// What scan's walk finds at a path: the name itself, or with `follow` what
// a link there leads to (then never NodeKind::Link). Looking never opens
// anything that could make it wait: a FIFO or a device is only Other.
// False, with `error` set, when it cannot be looked at; `loop` then says
// whether links lead round in a loop.
struct PathLook {
    NodeKind kind = NodeKind::Missing;
    FileId id;
    bool loop = false;
};
bool LookAtPath(const std::string& path, bool follow, PathLook* look, std::string* error);

// Whether the folder `path` is on a file system that shows the kernel's
// state instead of stored files (proc, sysfs, cgroup and the like on
// Linux), which a walk for files passes over; false elsewhere, and when it
// cannot be told.
bool IsKernelFileSystem(const std::string& path);

// Opens a regular file for reading without ever waiting: a FIFO, a device
// or anything else that is no regular file is not read (nullptr, with
// `special` set), and without `follow` neither is a link. nullptr with
// `error` set when it cannot be opened.
std::FILE* OpenRegularFile(const std::string& path, bool follow, bool* special,
                           std::string* error);

// What the file at `path` is when it is no regular file, in OpenInput's
// words for a message after its name: "is a FIFO, not a regular file", "is
// a character device, not a regular file", on Windows "is a named pipe..."
// or "is a device..."; "is not a regular file" where the system does not
// tell. Looks without opening anything that could make it wait.
std::string SpecialFileWords(const std::string& path);

// ----------------------------------------------------------------- inputs
// Every file the tool reads by a name the user gave goes through these:
// nothing the user names can keep a run waiting, and nothing that is no
// file is taken for an empty one.

// The pipes an input may be, besides a regular file.
enum class PipeRule {
    // A pipe with no name in the file system (a shell's <(...), or
    // /dev/stdin on a pipe) is read once, to its end. A named FIFO is
    // refused: nothing says a writer will ever come.
    Unnamed,
    // A named FIFO too (on Windows a named pipe whose server is there):
    // how one writer hands a secret over. One nothing writes to is
    // refused, never waited for.
    Any,
};

// What OpenInput opened: a regular file, or a pipe that is read once
// from where it stands to its end (it cannot seek; its size is unknown).
enum class InputKind { File, Pipe, NamedPipe };

// Opens the input `path` for reading without waiting on it: a regular
// file, or a pipe `pipes` allows; `kind` says which.
// nullptr, with `error` set to the words that follow the path in a
// message, for anything else: "is a directory", "is a FIFO, not a regular
// file", "is a character device, not a regular file" (a block device, a
// socket, a named pipe or a device on Windows likewise), or "cannot open: "
// and the system's error.
std::FILE* OpenInput(const std::string& path, PipeRule pipes, InputKind* kind,
                      std::string* error);

// The whole input `path`, read to its end through OpenInput: a regular
// file's claimed size is not trusted (the files of /proc say 0). False,
// with `error` set as OpenInput sets it or to "is larger than N bytes",
// "cannot read: " and the system's error, or, for a named pipe that gave
// nothing, "is a pipe nothing was written to" (no writer had it open).
bool ReadInput(const std::string& path, PipeRule pipes, uint64_t limit,
               std::vector<uint8_t>* bytes, std::string* error);

// Empty when standard input can be read to its end as an input: a regular
// file, a pipe or a socket. Else the words that follow its name: "is a
// character device, not a regular file or a pipe" (a terminal, /dev/null,
// /dev/zero; on Windows a console or NUL).
std::string StandardInputProblem();

}  // namespace sys
