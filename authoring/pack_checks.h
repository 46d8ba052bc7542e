// What pack makes sure of before it writes: that the output is none of its
// inputs and a name the target Windows can make the installed names of,
// and what it warns the author of: a screen saver Windows cannot run, an
// output name the installed names would not follow as meant.
#pragma once

#include "authoring/request.h"
#include "reading/windows_names.h"

#include <string>
#include <vector>

namespace authoring {

// OK, or BAD_REQUEST with the message given when the output is one of
// `sources` or the stub (one file under another name or through a link
// too): the pack would replace it with the installer.
Status RefuseOutputAmongInputs(const InstallerRequest& request,
                               const std::vector<std::string>& sources);

// OK, or BAD_REQUEST with the message given when the target Windows
// cannot make the names an installer saved as request.output installs in
// `place` (windows_names.h). Standard output has no name yet: OK.
Status RefuseOutputName(const InstallerRequest& request, const reading::InstallPlace& place);

// Why the file is not a 32-bit Windows GUI program, as a screen saver must
// be; empty when it is one or cannot be read (the pack reports that).
std::string NotAGuiProgram(const std::string& path);

// Warnings on the screen saver and the output's name.
void WarnAboutPack(const PackRequest& request);

}  // namespace authoring
