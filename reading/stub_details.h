// What the installer's own resources say about it, for list: the icon
// Explorer shows and the version details, read from the file up to its
// package start. Nothing is reported or printed: the caller says why they
// could not be read.
#pragma once

#include "reading/installer_file.h"
#include "reading/resources.h"

#include <string>
#include <vector>

namespace reading {

struct StubDetails {
    std::vector<IconImage> icon;
    bool has_version = false;
    VersionInfo version;
    std::string error;          // why the resources could not be read; empty when they were
};

// The details of the installer `model` describes, read from `file`; none
// when the model has no package start. The stub's part is at most 64 MiB:
// a package start further on is some other program's, whose resources
// are not read (an error).
StubDetails ReadStubDetails(InputFile& file, const InstallerModel& model);

}  // namespace reading
