// What pack makes sure of before it writes: that the output is none of its
// inputs and a name the target Windows can make the installed names of,
// and what it warns the author of: a screen saver Windows cannot run, an
// output name the installed names would not follow as meant.
#pragma once

#include "cli/cli.h"
#include "reading/windows_names.h"

#include <string>

namespace authoring {

// EXIT_OK, or EXIT_USAGE with the message given when the output is one of
// the inputs or the stub (one file under another name or through a link
// too): the pack would replace it with the installer.
int RefuseOutputAmongInputs(const cli::Options& options);

// EXIT_OK, or EXIT_USAGE with the message given when the target Windows
// cannot make the names an installer saved as options.output installs in
// `place` (windows_names.h). Standard output has no name yet: EXIT_OK.
int RefuseOutputName(const cli::Options& options, const reading::InstallPlace& place);

// Why the file is not a 32-bit Windows GUI program, as a screen saver must
// be; empty when it is one or cannot be read (the pack reports that).
std::string NotAGuiProgram(const std::string& path);

// Warnings on the screen saver and the output's name.
void WarnAboutPack(const cli::Options& options);

}  // namespace authoring
