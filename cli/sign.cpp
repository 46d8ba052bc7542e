/*
 * Signs an installer by running an outside program on files in a scratch directory.
 * CheckSigningFiles probes the key and password files beforehand; WriteSigned then makes the
 * directory, has the caller's function fill the unsigned file, closes it, runs the signer on it by
 * name and copies the result to the output stream. One status passes through these steps, so a
 * failure skips those after it. The directory belongs to a local object of WriteSigned, whose
 * destructor clears it on success and failure alike.
 */
#include "cli/sign.h"

#include "cli/os.h"
#include "cli/pack.h"
#include "cli/report.h"
#include "cli/text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cli {
namespace {

constexpr char UNSIGNED_NAME[] = "unsigned.exe";
constexpr char SIGNED_NAME[] = "signed.exe";
// What of osslsigncode's own messages a failure quotes, at most.
constexpr size_t QUOTED_OUTPUT_LIMIT = 2000;

// The scratch directory and its files, removed however the signing ends.
class Scratch {
public:
    // An empty path, as it is before MakeScratchDirectory fills it, removes nothing. The removal
    // is given the two file names, so a new scratch file needs its name added here.
    ~Scratch() {
        if (!path.empty()) RemoveScratchDirectory(path, {UNSIGNED_NAME, SIGNED_NAME});
    }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

// A file that can be opened for reading; EXIT_OK or the status once reported.
int Readable(const std::string& path) {
    // Tested before the open because on Linux fopen can open a directory for reading and only the
    // reads fail.
    if (IsDirectory(path)) return Fail(path, "is a directory");
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return Fail(path, "cannot open: " + LastErrorText());
    std::fclose(file);
    return EXIT_OK;
}

// The signature's description, which Windows shows as the program's name
// when it asks for elevation. osslsigncode stores it as an ASCII string,
// so a title that is not plain ASCII is left out rather than garbled.
bool PlainAscii(const std::string& text) {
    // The bytes of a non-ASCII UTF-8 character fail this test whether char is signed (they are
    // negative) or unsigned (they are 0x80 or more). An empty title gives false too, which leaves
    // out "-n".
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::vector<std::string> SigningArguments(const Options& options, const std::string& in,
                                          const std::string& out) {
    std::vector<std::string> args = {SIGNING_PROGRAM, "sign", "-pkcs12", options.sign_pkcs12};
    // Only the file's path is passed, so the password does not show among the process's arguments.
    if (!options.password_file.empty()) args.insert(args.end(), {"-readpass", options.password_file});
    if (!options.timestamp_url.empty()) args.insert(args.end(), {"-ts", options.timestamp_url});
    if (PlainAscii(options.title)) args.insert(args.end(), {"-n", options.title});
    args.insert(args.end(), {"-h", "sha256", "-in", in, "-out", out});
    return args;
}

// What the program printed, its lines joined, for a message.
std::string OutputOf(std::FILE* output) {
    std::string text, line;
    // The stream stands wherever the writing left it, so it is rewound first. If that fails the
    // quote is empty and the caller's message simply goes without it.
    if (!SeekTo(output, 0)) return text;
    int c;
    while ((c = std::fgetc(output)) != EOF && text.size() < QUOTED_OUTPUT_LIMIT) {
        if (c != '\n' && c != '\r') {
            line += char(c);
            continue;
        }
        // Both '\r' and '\n' end a line and empty lines are dropped, so "a\r\nFailed\nb\n" becomes
        // "a; b".
        if (!line.empty() && line != "Failed") text += (text.empty() ? "" : "; ") + line;
        line.clear();
    }
    // A last line with no line break after it is still waiting here.
    if (!line.empty() && line != "Failed") text += (text.empty() ? "" : "; ") + line;
    return text;
}

int RunSigner(const Options& options, const Scratch& scratch, const std::string& out_name) {
    std::string error;
    std::FILE* output = TemporaryFile(&error);
    if (!output) return Fail(out_name, "cannot make a temporary file for osslsigncode's messages: " + error);
    bool missing = false;
    int status = RunProgram(
        SigningArguments(options, scratch.File(UNSIGNED_NAME), scratch.File(SIGNED_NAME)), output,
        &missing, &error);
    // Read and closed before the status is looked at, so none of the returns below leaves the
    // temporary file open.
    std::string said = OutputOf(output);
    std::fclose(output);
    if (status < 0 && missing)
        return Fail(out_name, std::string("cannot sign it: ") + SIGNING_PROGRAM +
                                  " is not installed (not found on the PATH); install it "
                                  "(Debian: apt install osslsigncode), or pack without --sign "
                                  "and sign the installer with signtool");
    if (status < 0) return Fail(out_name, std::string("cannot run ") + SIGNING_PROGRAM + ": " + error);
    if (status != 0)
        return Fail(out_name, std::string(SIGNING_PROGRAM) + " could not sign it (exit status " +
                                  std::to_string(status) + ")" +
                                  (said.empty() ? std::string() : ": " + EscapeControls(said)));
    return EXIT_OK;
}

int CopySigned(const std::string& path, std::FILE* out, const std::string& out_name,
               uint64_t* size) {
    std::FILE* in = OpenFile(path, "rb");
    if (!in) return Fail(out_name, std::string(SIGNING_PROGRAM) + " left no signed file: " +
                                       LastErrorText());
    CopyFault fault = CopyStream(in, out, size);
    // Taken before fclose, which may overwrite the system's last error.
    std::string why = LastErrorText();
    std::fclose(in);
    if (fault == CopyFault::Read) return Fail(out_name, "cannot read the signed file back: " + why);
    if (fault == CopyFault::Write) return Fail(out_name, "cannot write: " + why);
    return EXIT_OK;
}

}  // namespace

int CheckSigningFiles(const Options& options) {
    if (options.sign_pkcs12.empty()) return EXIT_OK;
    if (int status = Readable(options.sign_pkcs12)) return status;
    if (!options.password_file.empty())
        if (int status = Readable(options.password_file)) return status;
    return EXIT_OK;
}

int WriteSigned(const Options& options, const std::function<int(std::FILE*)>& build,
                std::FILE* out, const std::string& out_name, uint64_t* signed_size) {
    Scratch scratch;
    std::string error;
    if (!MakeScratchDirectory(&scratch.path, &error))
        return Fail(out_name, "cannot make a directory to sign the installer in: " + error);
    std::FILE* built = OpenFile(scratch.File(UNSIGNED_NAME), "w+b");
    if (!built) return Fail(out_name, "cannot make the file to sign: " + LastErrorText());
    // A failing status from build is passed on with no message added, so build has to report its
    // own failure.
    int status = build(built);
    // Closing flushes the last buffered bytes, which the signer needs as it opens the file by
    // name. A close failure is reported only when build succeeded, so its error is not followed by
    // a second one.
    if (std::fclose(built) != 0 && status == EXIT_OK)
        status = Fail(out_name, "cannot write: " + LastErrorText());
    if (status == EXIT_OK) status = RunSigner(options, scratch, out_name);
    if (status == EXIT_OK) status = CopySigned(scratch.File(SIGNED_NAME), out, out_name, signed_size);
    return status;
}

}  // namespace cli
