/*
 * Signs an installer by handing it to osslsigncode through files in a scratch directory.
 * ReadSigningFiles comes first and takes the key and password into memory; WriteSigned later
 * writes them out as scratch copies, has the caller's `build` write the unsigned installer beside
 * them, runs the program and copies its result to the output. Each stage starts only when the one
 * before returned OK. A stage that fails reports through Fail where it happens, so the functions
 * above it just pass the status on.
 */
#include "authoring/sign.h"

#include "system/files.h"
#include "system/writing.h"
#include "system/programs.h"
#include "authoring/pack.h"
#include "system/messages.h"
#include "system/text.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

// WriteSigned lists these four names to scratch.Make before it uses one of them. The same
// constants give the paths in SigningArguments, so the program and this code agree on where each
// file lies.
constexpr char UNSIGNED_NAME[] = "unsigned.exe";
constexpr char SIGNED_NAME[] = "signed.exe";
constexpr char KEY_NAME[] = "key.p12";
constexpr char PASSWORD_NAME[] = "password";
// What of osslsigncode's own messages a failure quotes, at most.
constexpr size_t QUOTED_OUTPUT_LIMIT = 2000;
// Far above any key and chain of certificates, and any password.
constexpr uint64_t PKCS12_SIZE_LIMIT = 16u << 20;
// 65536 bytes for the whole file, although only its first line becomes the password.
constexpr uint64_t PASSWORD_FILE_LIMIT = 64u << 10;

// The signature's description, which Windows shows as the program's name
// when it asks for elevation. osslsigncode stores it as an ASCII string,
// so a title that is not plain ASCII is left out rather than garbled.
bool PlainAscii(const std::string& text) {
    // An empty title fails too, so that no "-n" goes out with an empty value. UTF-8 bytes from
    // 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above 0x7E).
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::vector<std::string> SigningArguments(const InstallerRequest& request, const SigningFiles& files,
                                          const ScratchDirectory& scratch) {
    // Each option and each value is an element of its own and gets no quotes here: the title "My
    // Show" is one argument after "-n".
    std::vector<std::string> args = {SIGNING_PROGRAM, "sign", "-pkcs12", scratch.File(KEY_NAME)};
    // Hands over the path of the scratch copy, so the password itself does not appear among the
    // arguments.
    if (files.has_password) args.insert(args.end(), {"-readpass", scratch.File(PASSWORD_NAME)});
    if (!request.signing.timestamp_url.empty()) args.insert(args.end(), {"-ts", request.signing.timestamp_url});
    if (PlainAscii(request.title)) args.insert(args.end(), {"-n", request.title});
    args.insert(args.end(), {"-h", "sha256", "-in", scratch.File(UNSIGNED_NAME), "-out",
                             scratch.File(SIGNED_NAME)});
    return args;
}

// What the program printed, its lines joined, for a message.
std::string OutputOf(std::FILE* output) {
    std::string text, line;
    // The program has just written to this file, so reading has to start again from offset 0. If
    // seeking fails, the quote is empty and RunSigner's message goes out without it.
    if (!SeekTo(output, 0)) return text;
    int c;
    while ((c = std::fgetc(output)) != EOF && text.size() < QUOTED_OUTPUT_LIMIT) {
        if (c != '\n' && c != '\r') {
            line += char(c);
            continue;
        }
        // "Failed\r\nbad key\nno file" gives "bad key; no file": the empty line between CR and LF
        // is dropped, and so is a bare "Failed", which adds nothing to the exit status.
        if (!line.empty() && line != "Failed") text += (text.empty() ? "" : "; ") + line;
        line.clear();
    }
    // A last line without a line end is still in `line` when the loop stops.
    if (!line.empty() && line != "Failed") text += (text.empty() ? "" : "; ") + line;
    return text;
}

// Writes `size` bytes as the scratch file `name`, the copy of `what`;
// OK or the status once reported.
Status WriteScratchFile(const ScratchDirectory& scratch, const char* name, const char* what,
                     const void* data, size_t size, const std::string& out_name) {
    std::FILE* file = OpenFile(scratch.File(name), "wb");
    // An empty password makes a valid file of no bytes, so a size of 0 counts as written without
    // calling fwrite.
    bool ok = file && (size == 0 || std::fwrite(data, 1, size, file) == size);
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok)
        return Fail(out_name, std::string("cannot write the copy of the ") + what +
                                  " to sign with: " + LastErrorText());
    return OK;
}

Status RunSigner(const InstallerRequest& request, const SigningFiles& files, const ScratchDirectory& scratch,
              const std::string& out_name) {
    std::string error;
    std::FILE* output = TemporaryFile(&error);
    if (!output) return Fail(out_name, "cannot make a temporary file for osslsigncode's messages: " + error);
    ProgramRun run;
    // The limit is set only with a time-stamp server, which is why the timed_out message below can
    // name that server as the cause.
    if (!request.signing.timestamp_url.empty()) run.time_limit = request.signing.timestamp_timeout;
    int exit_status = RunProgram(SigningArguments(request, files, scratch), output, &run, &error);
    // Read and closed before the status is looked at, so that none of the returns below has to
    // close the file.
    std::string said = OutputOf(output);
    std::fclose(output);
    // A negative status means the program did not run to its end, a positive one that it ran and
    // refused. `missing` and `timed_out` are tested first because they have advice of their own;
    // the general message takes what remains.
    if (exit_status < 0 && run.missing)
        return Fail(out_name, std::string("cannot sign it: ") + SIGNING_PROGRAM +
                                  " is not installed (not found on the PATH); install it "
                                  "(Debian: apt install osslsigncode), or pack without --sign "
                                  "and sign the installer with signtool");
    if (exit_status < 0 && run.timed_out)
        return Fail(out_name, std::string(SIGNING_PROGRAM) + " did not finish within " +
                                  std::to_string(request.signing.timestamp_timeout) +
                                  (request.signing.timestamp_timeout == 1 ? " second" : " seconds") +
                                  ": the time-stamp server " +
                                  EscapeControls(request.signing.timestamp_url) +
                                  " did not answer in time (--timestamp-timeout gives it longer)");
    if (exit_status < 0) return Fail(out_name, std::string("cannot run ") + SIGNING_PROGRAM + ": " + error);
    if (exit_status != 0)
        return Fail(out_name, std::string(SIGNING_PROGRAM) + " could not sign it (exit status " +
                                  std::to_string(exit_status) + ")" +
                                  (said.empty() ? std::string() : ": " + EscapeControls(said)) +
                                  (files.has_password ? std::string()
                                                      : " (no --password-file was given)"));
    return OK;
}

Status CopySigned(const std::string& path, std::FILE* out, const std::string& out_name,
               uint64_t* size) {
    std::FILE* in = OpenFile(path, "rb");
    if (!in) return Fail(out_name, std::string(SIGNING_PROGRAM) + " left no signed file: " +
                                       LastErrorText());
    CopyFault fault = CopyStream(in, out, size);
    // Taken before fclose, which may change the last error.
    std::string why = LastErrorText();
    std::fclose(in);
    if (fault == CopyFault::Read) return Fail(out_name, "cannot read the signed file back: " + why);
    if (fault == CopyFault::Write) return Fail(out_name, "cannot write: " + why);
    return OK;
}

}  // namespace

Status ReadSigningFiles(const SigningRequest& signing, SigningFiles* files) {
    if (signing.pkcs12.empty()) return OK;
    std::string error;
    if (!ReadInput(signing.pkcs12, PipeRule::Any, PKCS12_SIZE_LIMIT, &files->pkcs12, &error))
        return Fail(signing.pkcs12, error);
    if (signing.password_file.empty()) {
        ReportWarning(signing.pkcs12, NO_OFFSET,
                      "--sign without --password-file: the key is opened with no password; if "
                      "it has one, give it in a file with --password-file");
        return OK;
    }
    std::vector<uint8_t> bytes;
    if (!ReadInput(signing.password_file, PipeRule::Any, PASSWORD_FILE_LIMIT, &bytes, &error))
        return Fail(signing.password_file, error);
    std::string text(bytes.begin(), bytes.end());
    // Without a '\n', find returns npos and substr takes the whole text. "secret\r\nnote" ends up
    // as "secret": the line below removes one CR, and spaces are kept.
    files->password = text.substr(0, text.find('\n'));
    if (!files->password.empty() && files->password.back() == '\r') files->password.pop_back();
    // Set even when the first line is empty, so that an empty password is still passed with
    // "-readpass".
    files->has_password = true;
    return OK;
}

Status WriteSigned(const InstallerRequest& request, const SigningFiles& files,
                const std::function<Status(std::FILE*)>& build, std::FILE* out,
                const std::string& out_name, uint64_t* signed_size) {
    ScratchDirectory scratch;
    std::string error;
    if (!scratch.Make({UNSIGNED_NAME, SIGNED_NAME, KEY_NAME, PASSWORD_NAME}, &error))
        return Fail(out_name, "cannot make a directory to sign the installer in: " + error);
    if (Status status = WriteScratchFile(scratch, KEY_NAME, "key", files.pkcs12.data(),
                                      files.pkcs12.size(), out_name))
        return status;
    if (files.has_password)
        if (Status status = WriteScratchFile(scratch, PASSWORD_NAME, "password",
                                          files.password.data(), files.password.size(), out_name))
            return status;
    std::FILE* built = OpenFile(scratch.File(UNSIGNED_NAME), "w+b");
    if (!built) return Fail(out_name, "cannot make the file to sign: " + LastErrorText());
    Status status = build(built);
    // fclose stands first in the condition so that the file is closed even when `build` failed. It
    // must be closed before RunSigner, because the program opens it by name and needs the buffered
    // bytes on disk. A failed close is reported only if `build` succeeded, which keeps it to one
    // report.
    if (std::fclose(built) != 0 && status == OK)
        status = Fail(out_name, "cannot write: " + LastErrorText());
    if (status == OK) status = RunSigner(request, files, scratch, out_name);
    if (status == OK) status = CopySigned(scratch.File(SIGNED_NAME), out, out_name, signed_size);
    return status;
}

}  // namespace authoring
