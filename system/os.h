// The few operating-system services the tool needs beyond standard C++:
// the command line and text for people in UTF-8, files opened by UTF-8
// names, 64-bit file positions, terminals, binary standard output, and
// writing files that nothing planted in the destination can redirect. The
// build picks os_posix.cpp or os_win32.cpp.
//
// Every string the tool holds is UTF-8 on every system: the arguments are
// turned into UTF-8 once, at the start, and every path given to these
// functions is UTF-8. On Windows they convert to UTF-16 and call the wide
// functions, so a name is never squeezed through the ANSI code page; a
// path that is not valid UTF-8 names no file there, and the call fails
// saying so. On POSIX systems a path is the bytes the kernel takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// The command line's arguments in UTF-8, the program first, as `main` got
// them: on POSIX systems argv as it stands (taken for UTF-8; a name that
// is not stays its bytes); on Windows the wide command line the system
// keeps, split by the system's rules, each argument converted (an unpaired
// surrogate, which no UTF-8 can hold, becomes U+FFFD).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// std::fopen by a UTF-8 path: _wfopen on Windows. nullptr with errno set on
// failure, EILSEQ for a path that is not valid UTF-8 on Windows.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Writes UTF-8 text for people to a stream (standard output or standard
// error). On a Windows console it goes in UTF-16 through WriteConsoleW, so
// every character shows whatever the console's code page; to a pipe, a
// file or a POSIX terminal the UTF-8 bytes go out as they are, so both
// builds print the same bytes (Windows's text mode writing CRLF for LF).
// The stream is flushed first, so the order of what was written through it
// stays. False when the text could not be written. Entry bytes
// (extract --stdout) never go through here.
bool PutText(std::FILE* stream, const std::string& utf8);

// Moves a stream to an absolute 64-bit position; false on failure.
bool SeekTo(std::FILE* file, uint64_t offset);
// The stream's size in bytes (its position is left at the end); -1 on failure.
int64_t StreamSize(std::FILE* file);
// When the open file was last written, in whole seconds since 1970 (UTC);
// -1 when it cannot be told.
int64_t ModifiedTime(std::FILE* file);
// The stream's position; -1 on failure.
int64_t StreamPosition(std::FILE* file);

// True when the stream is a terminal, so text meant for people gets its
// control bytes escaped and progress lines may be drawn.
bool IsTerminal(std::FILE* file);

// For a line redrawn in place on the terminal `file` is on (the progress
// line): true when the terminal takes "\033[K", erase to the end of the
// line, which on a Windows console means turning on its escape sequences
// (Windows 10 on); false where they cannot be turned on, or where TERM is
// "dumb" or unset on POSIX systems, and the line is cleared with spaces
// instead.
bool EnableLineEscapes(std::FILE* file);
// The width in columns of the terminal `file` is on; 0 when unknown.
int TerminalColumns(std::FILE* file);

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

// `size` bytes no one can guess, from the system's random source; false
// when there is none.
bool RandomBytes(unsigned char* out, size_t size);

// The name a file is written under before it is renamed into place:
// ".vorelta" and six random letters or digits. Its 14 bytes are within the
// limit of every file system that takes more than 8.3 names (System V's
// was 14), so it fits wherever the target's name does.
constexpr char FRESH_NAME_PREFIX[] = ".vorelta";
constexpr size_t FRESH_NAME_RANDOM = 6;
constexpr size_t FRESH_NAME_SIZE = sizeof FRESH_NAME_PREFIX - 1 + FRESH_NAME_RANDOM;
std::string FreshName();

// A file of the run's own, read and written from the start, in the
// system's directory for temporary files, that no one else can open and
// that is gone once it is closed or the run ends, however it ends (a
// signal too); nullptr, with `error` set, when none can be made.
std::FILE* TemporaryFile(std::string* error);

// --------------------------------------------------------------- programs

// A directory of the run's own, for files another program reads and writes
// by name: made fresh in the system's directory for temporary files, open
// to this user alone. It goes, with the files named when it was made,
// when the object goes, and when a signal ends the run (the signals
// NewFile's list lists) however far the run has got. One at a time.
class ScratchDirectory {
public:
    // At most this many names, each a short plain file name.
    static constexpr size_t NAMES = 4;

    ScratchDirectory() = default;
    ~ScratchDirectory() { Remove(); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Makes it, for the files `names`; false, with `error` set, when it
    // cannot be made.
    bool Make(const std::vector<std::string>& names, std::string* error);
    // The path of `name` in it.
    std::string File(const std::string& name) const;
    // Removes the files and the directory; the object is then empty.
    void Remove();

private:
    std::string path_;
    std::vector<std::string> names_;
};

// How RunProgram runs a program, and how it ended.
struct ProgramRun {
    unsigned time_limit = 0; // seconds it may run; 0: no limit
    bool missing = false;    // set: it is nowhere to be found
    bool timed_out = false;  // set: ended when the time limit passed
};

// Runs the program argv[0], found as the system finds a command (the PATH;
// on Windows also with ".exe" added), with argv[1...] as its arguments as
// they stand: no shell sees them. Its standard input is empty; its
// standard output and error go to `output`. It runs in a process group of
// its own (on Windows also in a job object), so a terminal's Ctrl-C
// reaches this run alone, and it is killed when a signal ends this run
// (NewFile's list) and when run->time_limit passes. Waits for it and
// returns its exit status (128+N when signal N ended it); -1, with `error`
// set and run->missing or run->timed_out telling why, when it cannot be
// started or was killed at the time limit.
int RunProgram(const std::vector<std::string>& argv, std::FILE* output, ProgramRun* run,
               std::string* error);

// ---------------------------------------------------------------- writing
// Every file the tool writes goes through these. A directory is held open
// and what lies below it is reached one name at a time from that handle,
// never through a link, so nothing swapped in after a check can redirect a
// write; each file is created exclusively under a fresh name of its own
// and renamed into place whole.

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

class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The user's own directory: a link there is followed, it is theirs.
    bool Open(const std::string& path, std::string* error);
    // The directory `name` (one component) in this one, made when `make`
    // and missing. Anything else there, a link above all, is not opened:
    // false with `found` saying what it is (Missing when not made), and
    // `error` set when a call failed.
    bool OpenChild(const std::string& name, bool make, Directory* child, NodeKind* found,
                   std::string* error) const;
    // `error`, when given, says why when the name cannot be looked at (a
    // name too long, no right to look): Other is then no answer.
    NodeKind KindOf(const std::string& name, std::string* error = nullptr) const;
    // The file `name` here is (a link itself, not what it points to).
    bool IdOf(const std::string& name, FileId* id) const;

private:
    friend class NewFile;
    friend class ReplaceLock;
    void Close();
    intptr_t handle_ = -1;
    std::string path_; // what the handle was opened as, for systems that need names
};

// A file being written in a directory, created exclusively under a fresh
// name nobody could have put there first and never through a link. Until
// it is committed a signal that ends the run (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE; Ctrl-C, Ctrl-Break and closing the console on Windows) removes
// it and ends the run as that signal does (a shell shows 128+N); the
// destructor removes it too.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // `dir` must outlive the file.
    bool Create(const Directory& dir, std::string* error);
    std::FILE* stream() const { return stream_; }
    // Flushes and closes the stream; the file keeps its fresh name.
    bool Close(std::string* error);
    // Closes and renames the file to `name` in its directory. With
    // `replace` whatever is there goes (a link itself, never what it points
    // to); without, the name must be free, else false with `taken` set.
    bool Commit(const std::string& name, bool replace, bool* taken, std::string* error);
    // Valid after Commit: the file now at `name`.
    const FileId& id() const { return id_; }

    // The places of the list a signal removes files from (the tool writes
    // one file at a time), and which are in use; the system's side keeps
    // what each names.
    static constexpr int SLOTS = 8;
    static bool slot_used[SLOTS];

private:
    // The system's part of Create: `name` made exclusively in `dir`, never
    // through a link, and listed for removal on a signal; `taken` when
    // something was there already.
    bool CreateAs(const Directory& dir, const std::string& name, bool* taken, std::string* error);
    // A free place in that list, or -1 with `error` set.
    static int FreeSlot(std::string* error);
    void Adopt(const Directory& dir, std::FILE* stream, const std::string& name, int slot);
    // The system's parts of Commit and of Discard, once the stream is
    // closed; each ends with Forget when the fresh name is gone.
    bool MoveInto(const std::string& name, bool replace, bool* taken, std::string* error);
    void Remove();
    void Forget();
    void Discard();

    const Directory* dir_ = nullptr;
    std::FILE* stream_ = nullptr;
    std::string name_; // the fresh name; empty once committed or removed
    int slot_ = -1;    // in the list of files a signal removes
    FileId id_;
};

// Keeps other runs of the tool from replacing a file while this one
// writes its replacement: an advisory lock on POSIX systems, which only
// vorelta takes; on Windows a handle that lets nobody else read the file.
class ReplaceLock {
public:
    ReplaceLock() = default;
    ~ReplaceLock() { Release(); }
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

    // False when another run holds `name` in `dir`. True, without a lock,
    // for what cannot be locked: a missing name, a link, a device.
    bool Take(const Directory& dir, const std::string& name);
    // Windows cannot rename over a file that is open: the lock goes first.
    void ReleaseBeforeReplacing();
    void Release();

private:
    intptr_t handle_ = -1;
};

// ---------------------------------------------------------------- threads

// pack compresses entries on threads of its own. The Windows build's
// compiler (mingw-w64 of the win32 thread model) has neither std::thread
// nor std::mutex, so there these are the system's own: threads, critical
// sections and condition variables, the last taken from kernel32 when the
// run starts, so that the tool still runs on systems before Vista, where
// a short sleep stands in for a signal and pack takes one thread unless
// told.

// The processors the run may use, at least 1; 1 where threads cannot wait
// for each other.
unsigned ProcessorCount();

// A lock, and signals a thread waits on holding it: one that waits for a
// change holds the lock, looks, and waits; one that changes something does
// it holding the lock and tells the others.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Take();
    void Release();

private:
    friend class Signal;
    struct State;
    State* state_;
};

class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // With `lock` held: gives it up until told or for at most `ms`
    // milliseconds, and takes it again. It may return sooner: the caller
    // looks again.
    void Wait(Lock& lock, int ms);
    // Wakes one of the threads waiting, or all.
    void NotifyOne();
    void NotifyAll();

private:
    struct State;
    State* state_;
};

// Threads that each run the same function, all waited for when the object
// goes.
class Threads {
public:
    Threads() = default;
    ~Threads() { Join(); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    // Starts `count` threads running `work`, which must outlive them. False
    // when the system would start no more: those started run on.
    bool Start(unsigned count, const std::function<void()>* work);
    // Waits for every thread started to end.
    void Join();

private:
    std::vector<void*> threads_;
};

}  // namespace sys
