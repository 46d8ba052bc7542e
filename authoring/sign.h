// Signing a finished installer with an Authenticode signature, through
// osslsigncode run as a program of its own (no shell; the password only in
// a file it reads). The tool holds no cryptography itself: osslsigncode
// and the OpenSSL under it do the signing, and verify it too.
#pragma once

#include "authoring/request.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace authoring {

// The program run; on Windows osslsigncode.exe, found on the PATH.
constexpr char SIGNING_PROGRAM[] = "osslsigncode";

// The PKCS#12 file and the password, read once before anything is
// written: osslsigncode is given copies of the run's own, so that a pipe
// (--password-file <(...)) or a FIFO with one writer is read once, and
// nothing the user named is opened again.
struct SigningFiles {
    std::vector<uint8_t> pkcs12;
    bool has_password = false; // --password-file given
    std::string password;      // its first line, without the line end
};

// Reads signing.pkcs12 and signing.password_file into `files`, or nothing
// when there is no PKCS#12 file; warns, without a password file, that the
// key is opened without a password. OK, or the status once reported (a
// file that cannot be read, or is no file: a device, a FIFO for the key).
Status ReadSigningFiles(const SigningRequest& signing, SigningFiles* files);

// Has `build` write the unsigned installer into a scratch file, signs it
// with `files` into another and copies the signed file to `out` (left at
// its end, flushed), by request.signing, the signature described by the
// title where it is plain ASCII. With a time-stamping server, osslsigncode
// is ended once request.signing.timestamp_timeout seconds have passed. OK,
// or the status once reported, naming `out_name`; the scratch files are
// gone either way, a signal that ends the run included.
Status WriteSigned(const InstallerRequest& request, const SigningFiles& files,
                   const std::function<Status(std::FILE*)>& build, std::FILE* out,
                   const std::string& out_name, uint64_t* signed_size);

}  // namespace authoring
