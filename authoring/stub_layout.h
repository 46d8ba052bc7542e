// What an installer stub must look like for the package to be found and to
// run on to the end of the file: checked by pack before it writes anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

// Checks that `stub` is a 32-bit PE whose resource section is laid out as
// the installer's locator needs: a 224-byte optional header; a ".rsrc"
// section that is the last one in the file, with nothing after it; in its
// root directory first the string-named type "LASTRES", holding id 1000 in
// language 1033 as the first entries of its levels; and that resource's
// data as the last thing in the section, since the package overwrites
// everything from there on. Returns true with *package_start set to the
// file offset of that data, or false with `error` saying what is wrong.
bool CheckStubLayout(const std::vector<uint8_t>& stub, uint32_t* package_start,
                     std::string* error);

}  // namespace authoring
