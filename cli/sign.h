// Signing a finished installer with an Authenticode signature, through
// osslsigncode run as a program of its own (no shell; the password only in
// a file it reads). The tool holds no cryptography itself: osslsigncode
// and the OpenSSL under it do the signing, and verify it too.
#pragma once

#include "cli/cli.h"

#include <cstdio>
#include <functional>

namespace cli {

// The program run; on Windows osslsigncode.exe, found on the PATH.
constexpr char SIGNING_PROGRAM[] = "osslsigncode";

// Before anything is written: the PKCS#12 file and the password file can
// be read. EXIT_OK, or the status once reported.
int CheckSigningFiles(const Options& options);

// Has `build` write the unsigned installer into a scratch file, signs it
// with options.sign_pkcs12 into another and copies the signed file to
// `out` (left at its end, flushed). EXIT_OK, or the status once reported,
// naming `out_name`; the scratch files are gone either way.
int WriteSigned(const Options& options, const std::function<int(std::FILE*)>& build,
                std::FILE* out, const std::string& out_name, uint64_t* signed_size);

}  // namespace cli
