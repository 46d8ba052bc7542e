// The tool's commands: main.cpp parses the command line into Options and
// calls one of these. Each returns the exit status: 0 success, 1 bad input
// or a failure, 2 a usage error.
#pragma once

#include "cli/text.h"
#include "encoder/encoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_USAGE = 2;

enum class Method { Store, Fast, Default, Best };

struct Options {
    std::string program = "vorelta";

    // pack
    std::string output;
    std::string title;
    bool title_given = false;
    uint32_t first_number = 1;
    Method method = Method::Default;
    std::string stub_path;          // --stub; empty: the embedded stub
    const uint8_t* embedded_stub = nullptr;
    size_t embedded_stub_size = 0;
    std::vector<std::string> inputs; // SAVER [DATA [FILE...]]

    // list, extract, check
    std::string installer;
    bool json = false;
    std::string windows_dir = "C:\\WINDOWS";
    CodePage code_page = CodePage::Windows1252;
    std::string name;                // --name: the base name instead of the file's
    std::string directory = ".";
    std::vector<uint32_t> entries;   // --entry; empty: all
    bool to_stdout = false;
    bool force = false;
    bool test = false;
};

int RunPack(const Options& options);
int RunList(const Options& options);
int RunExtract(const Options& options);
int RunCheck(const Options& options);

// The installer base name the commands use: --name, else the one the
// installer's file name gives.
std::string InstallerBaseName(const Options& options);

}  // namespace cli
