// authoring/: what makes installers, for the two programs that make them:
// the tool's pack and make commands (cli/) and the maker's window (maker/).
// Each operation takes one request, saying everything it is to do, and
// returns a Status; what goes wrong it reports through system/messages.h,
// where a front with a window hears it, with the progress, and may cancel
// (WorkWatch). Nothing here reads a command line or includes cli/.
#pragma once

#include "authoring/resource_writer.h"
#include "reading/windows_names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

// What an operation ends with, once it has reported any failure. OK is
// false as a condition, each failure true.
enum Status {
    OK = 0,
    BAD_INPUT,   // an input damaged, unreadable or of no use; a file not written;
                 // the run cancelled
    BAD_REQUEST, // the request itself cannot be met: a title or output name
                 // the installer cannot hold, the output one of the inputs
};

enum class Method { Store, Fast, Default, Best };

// Signing the finished installer through osslsigncode (sign.h).
struct SigningRequest {
    std::string pkcs12;             // the PKCS#12 file to sign with; empty: not signed
    std::string password_file;      // its password on the first line; empty: none
    std::string timestamp_url;      // an RFC 3161 time-stamping server; empty: none
    uint32_t timestamp_timeout = 30; // seconds signing may take with it
};

// What every installer is written from, pack's and make's alike.
struct InstallerRequest {
    std::string output;              // sys::STANDARD_STREAM: standard output
    std::string title;               // UTF-8
    uint32_t first_number = 1;       // the number of entry 2's FILEnnnn, 0 to 65535
    Method method = Method::Default;
    std::string stub_path;           // empty: the stub's bytes below
    const uint8_t* stub = nullptr;   // the built-in stub, when the build has one
    size_t stub_size = 0;
    uint32_t jobs = 0;               // entries compressed at a time; 0: one a processor
    SigningRequest signing;
    // The installer's own resources: with either given, the stub's
    // resource section is rebuilt; with neither, the stub is copied as it is.
    std::string icon;                // an .ico file; empty: the stub's icon
    VersionDetails version;          // none given: no VERSIONINFO
    // The target's Windows directory and the package's code page, which
    // the title, the extensions and the installed names are judged by.
    reading::InstallPlace place;
};

// pack: an installer of a screen saver and its files.
struct PackRequest : InstallerRequest {
    std::vector<std::string> inputs;  // SAVER [DATA [FILE...]]
};

}  // namespace authoring
