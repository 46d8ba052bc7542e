// The reader of a signature's PKCS#7 SignedData and of a Name on arbitrary
// bytes: neither may read outside them, and what they take must fit in
// them: a claimed digest no longer than the input, a subject in valid UTF-8.
#include "reading/der.h"
#include "system/text.h"
#include "fuzz/require.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reading::SignedDataInfo info;
    std::string error;
    if (reading::ReadSignedData(data, size, &info, &error)) {
        Require(info.digest.size() <= size, "a digest larger than its input");
        Require(sys::RepairUtf8(info.subject) == info.subject, "a subject that is no UTF-8");
    } else {
        Require(!error.empty(), "refused without a reason");
    }
    std::string text;
    if (reading::NameText(data, size, &text, &error))
        Require(sys::RepairUtf8(text) == text, "a name that is no UTF-8");
    return 0;
}
