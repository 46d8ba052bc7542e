// Finding the package inside an installer file: a walk over the PE headers
// and the resource directory, the same for the installer and the tool. The
// walk takes the first entry at each of the directory's three levels and
// checks no type, id or language: the build puts the package's resource
// first at each level. A directory laid out otherwise gives a start on
// other data, which is what the installer would read.
#pragma once

#include "package/source.h"

#include <cstdint>

namespace package {

// The walk's steps, in order. A failed walk names the step that could not
// be done; what `record` and `target` then hold is given per step.
enum class LocatorStep : uint8_t {
    Lfanew,          // e_lfanew at offset 60 cannot be read: record 60
    PeHeaders,       // signature, file and optional header at target (e_lfanew)
    SectionHeader,   // section header `section_index` at target cannot be read
    NoResourceSection, // none of the `sections` headers from target is ".rsrc"
    ResourceRoot,    // the root directory at target (PointerToRawData of the
                     // .rsrc header at record) or its first entry
    NameEntry,       // the entry at record points to a name entry at target
    LanguageEntry,   // the name entry at record points to a language entry at target
    DataEntry,       // the language entry at record points to a data entry at target
    PackageStart,    // the data entry at record puts the package at target,
                     // at or beyond 2 GiB
    Found,           // target: the package start
};

struct LocatorResult {
    LocatorStep step;
    uint64_t record;        // the record whose field led to target
    uint64_t target;        // where the step read, or the package start
    uint16_t sections;      // NumberOfSections, once read
    uint16_t section_index; // for SectionHeader
    // The first fields of the entries the walk took, for a reader that asks
    // what it walked through; each is set once its step has read it.
    uint32_t root;          // PointerToRawData of .rsrc (from ResourceRoot on)
    uint32_t type_name;     // the root's first entry: type id or name offset
    uint32_t resource_name; // the type's first entry: resource id or name offset
};

// Walks the headers through `source`. Every position the walk seeks to
// must lie below 2 GiB, since the installer's seeks take a signed 32-bit
// offset; reads that follow on from a seek are not held to that. The
// package start is the data entry's address less the section's virtual
// address plus its raw data pointer, modulo 2^32.
LocatorResult LocatePackage(const ByteSource& source);

}  // namespace package
