#include "reading/stub_details.h"

#include "system/text.h"

#include <cstdint>

using namespace sys;

namespace reading {
namespace {

// The stub's part of the installer is at most this long; a package start
// further on is some other program's, whose resources are not shown.
constexpr uint64_t STUB_READ_LIMIT = 64u << 20;

}  // namespace

StubDetails ReadStubDetails(InputFile& file, const InstallerModel& model) {
    StubDetails details;
    if (!model.located) return details;
    std::vector<uint8_t> stub;
    std::vector<Resource> resources;
    if (model.package_start > STUB_READ_LIMIT) {
        details.error = "the package starts beyond " + WithThousands(STUB_READ_LIMIT) + " bytes";
        return details;
    }
    stub.resize(size_t(model.package_start));
    if (!file.ReadAt(0, stub.data(), stub.size())) {
        details.error = "the file ends before the package start";
        return details;
    }
    if (!ReadResources(stub, &resources, &details.error)) return details;
    details.icon = IconOf(resources);
    for (const Resource& r : resources) {
        if (!r.type.text.empty() || r.type.id != RESOURCE_VERSION) continue;
        details.has_version = ParseVersionResource(r.data, &details.version, &details.error);
        break;
    }
    return details;
}

}  // namespace reading
