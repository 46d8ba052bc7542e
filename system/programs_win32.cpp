// Windows side of programs.h: CreateProcessW, in a job object that ends
// the program with this run.
#include "system/programs.h"
#include "system/interrupts.h"
#include "system/win32.h"
#include "system/wide.h"

#include <windows.h>

#include <io.h>

namespace sys {
namespace {

// The program RunProgram waits for, and the job it runs in (nullptr when
// it could not be put in one), and the scratch directory's files, then
// the directory, for the same handler.
HANDLE running_process = nullptr;
HANDLE running_job = nullptr;
std::wstring scratch_paths[ScratchDirectory::NAMES + 1];
size_t scratch_files = 0;
bool scratch_used = false;

}  // namespace

// The program is ended and waited for first: its files cannot be removed
// while it has them open, and it writes nothing more once they are gone.
void EndProgramAndScratch() {
    if (running_process) {
        if (running_job)
            TerminateJobObject(running_job, 1);
        else
            TerminateProcess(running_process, 1);
        WaitForSingleObject(running_process, 5000);
    }
    if (!scratch_used) return;
    for (size_t i = 0; i < scratch_files; ++i) DeleteFileW(scratch_paths[i].c_str());
    RemoveDirectoryW(scratch_paths[scratch_files].c_str());
}

bool ScratchDirectory::Make(const std::vector<std::string>& names, std::string* error) {
    Remove();
    std::wstring dir;
    if (names.size() > NAMES) {
        *error = "too many scratch files";
        return false;
    }
    if (!TemporaryDirectory(&dir, error)) return false;
    CatchInterrupts();
    InterruptsHeld held;
    // The user's temporary directory is theirs alone, and what is made in
    // it inherits that.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring full = dir + FreshWideName();
        if (CreateDirectoryW(full.c_str(), nullptr)) {
            path_ = Utf8(full.data(), full.size());
            names_ = names;
            for (size_t i = 0; i < names.size(); ++i)
                if (!ToWide(File(names[i]), &scratch_paths[i])) scratch_paths[i].clear();
            scratch_paths[names.size()] = full;
            scratch_files = names.size();
            scratch_used = true;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = Utf8(dir.data(), dir.size()) + ": " + LastSystemErrorText();
    return false;
}

std::string ScratchDirectory::File(const std::string& name) const { return path_ + "\\" + name; }

void ScratchDirectory::Remove() {
    if (path_.empty()) return;
    InterruptsHeld held;
    for (size_t i = 0; i < scratch_files; ++i)
        if (!scratch_paths[i].empty()) DeleteFileW(scratch_paths[i].c_str());
    RemoveDirectoryW(scratch_paths[scratch_files].c_str());
    scratch_used = false;
    path_.clear();
    names_.clear();
}

namespace {

// One argument as the C runtime's parser of a command line takes it back:
// quoted when it holds blanks or quotes, a quote escaped with a backslash,
// and backslashes doubled only where a quote follows them.
std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::FILE* output, ProgramRun* run,
               std::string* error) {
    run->missing = run->timed_out = false;
    std::wstring command;
    for (const std::string& arg : argv) {
        std::wstring wide;
        if (!ToWide(arg, &wide)) {
            *error = LastSystemErrorText();
            return -1;
        }
        command += (command.empty() ? L"" : L" ") + QuotedArgument(wide);
    }
    std::fflush(output);
    HANDLE self = GetCurrentProcess(), out = INVALID_HANDLE_VALUE;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(self, file, self, &out, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        *error = LastSystemErrorText();
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        return -1;
    }
    // A job that ends the program when its last handle closes, which is
    // when this run ends, however it ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits)) {
        CloseHandle(job);
        job = nullptr;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    CatchInterrupts();
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                                  nullptr, nullptr, &startup, &process);
    DWORD why = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    if (!started) {
        if (job) CloseHandle(job);
        run->missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
        SetLastError(why);
        *error = LastSystemErrorText();
        return -1;
    }
    // A run already in a job that takes no other (before Windows 8) ends
    // the program by its handle alone.
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    {
        InterruptsHeld held;
        running_process = process.hProcess;
        running_job = job;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess,
                                       run->time_limit ? run->time_limit * 1000 : INFINITE);
    if (waited == WAIT_TIMEOUT) {
        if (job)
            TerminateJobObject(job, 1);
        else
            TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        run->timed_out = true;
    }
    {
        InterruptsHeld held;
        running_process = nullptr;
        running_job = nullptr;
    }
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (job) CloseHandle(job);
    if (run->timed_out) {
        *error = "it ran past its time limit of " + std::to_string(run->time_limit) +
                 " seconds and was ended";
        return -1;
    }
    return int(status);
}

}  // namespace sys
