/*
 * Brings one entry's bytes out of the installer file into an open stream. WriteEntry sends a
 * compressed entry through Decode and any other through CopyStored, then flushes, and only after
 * that flush does `written` stand. TestEntry takes the same path into the null device. Read and
 * write errors come back in EntryOutput, but a write failure inside the decoder ends the process
 * through a handler that reads two file-level strings, so decodes must not run at the same time.
 */
#include "cli/entry_io.h"

#include "cli/os.h"
#include "decoder/decoder.h"

#include <cstdlib>
#include <vector>

namespace cli {
namespace {

constexpr size_t COPY_BUFFER = 64 * 1024;

// The decoder ends the process on a short write, with status 0 by default:
// the tool must say so and fail instead.
std::string fatal_target;
// Empty means there is nothing to remove.
std::string fatal_cleanup;

void OnDecoderWriteFailure(const char*) {
    if (!fatal_cleanup.empty()) RemoveFile(fatal_cleanup);
    ReportError(fatal_target, NO_OFFSET, "cannot write the decoded data: " + LastErrorText());
    std::exit(1);
}

EntryOutput CopyStored(InputFile& file, const EntryInfo& info, std::FILE* out, Progress* progress) {
    EntryOutput result;
    uint64_t offset = info.entry.offset, left = info.entry.stored_size;
    // Subtracting after the offset test keeps the sum from overflowing. In a file of 1000 bytes,
    // an entry at 900 with 300 stored gets left = 100 and data_complete false, yet still ends as
    // written.
    if (offset >= file.size() || left > file.size() - offset) {
        result.data_complete = false;
        left = offset >= file.size() ? 0 : file.size() - offset;
    }
    // One buffer for the whole run, like the sink: a table may hold a million entries.
    static std::vector<unsigned char> buffer(COPY_BUFFER);
    uint64_t done = 0;
    if (left > 0 && !SeekTo(file.stream(), offset)) {
        result.error = "cannot seek in the installer: " + LastErrorText();
        return result;
    }
    while (left > 0) {
        size_t want = left < buffer.size() ? size_t(left) : buffer.size();
        size_t got = std::fread(buffer.data(), 1, want, file.stream());
        // `left` was already cut to the file's size, so a short read here is a failure and not the
        // end of the file.
        if (got != want) {
            result.error = "cannot read the installer: " + LastErrorText();
            return result;
        }
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            result.error = "cannot write: " + LastErrorText();
            return result;
        }
        left -= got;
        done += got;
        if (progress) progress->Update(done);
    }
    result.written = true;
    return result;
}

EntryOutput Decode(InputFile& file, const EntryInfo& info, std::FILE* out,
                   const std::string& target, const std::string& cleanup_path) {
    EntryOutput result;
    if (!SeekTo(file.stream(), info.entry.offset)) {
        result.error = "cannot seek in the installer: " + LastErrorText();
        return result;
    }
    uint64_t available = file.size() > info.entry.offset ? file.size() - info.entry.offset : 0;
    result.data_complete = info.entry.stored_size <= available;
    // Set before decoding starts, since the handler is not passed the target or the cleanup path.
    fatal_target = target;
    fatal_cleanup = cleanup_path;
    FatalExitHandler previous = SetFatalExitHandler(OnDecoderWriteFailure);
    ReadPtr(nullptr, 0);
    WritePtr(nullptr, 0, 0);
    // An unpacked_size of 2^31 or more turns negative in this cast; CheckNegativeSize marks such
    // entries not_decodable.
    DecodeEntryStream(file.stream(), out, int32_t(info.entry.unpacked_size),
                      info.entry.stored_size);
    SetFatalExitHandler(previous);
    fatal_cleanup.clear();
    result.overrun_bits = DecoderOverrunBits();
    result.written = true;
    return result;
}

}  // namespace

EntryOutput WriteEntry(InputFile& file, const EntryInfo& info, std::FILE* out,
                       const std::string& target, const std::string& cleanup_path,
                       Progress* progress) {
    EntryOutput result = info.compressed() ? Decode(file, info, out, target, cleanup_path)
                                           : CopyStored(file, info, out, progress);
    // Bytes may still sit in the stream's buffer, so a full disk can show up only at this flush.
    if (result.written && (std::fflush(out) != 0 || std::ferror(out))) {
        result.written = false;
        result.error = "cannot write: " + LastErrorText();
    }
    return result;
}

EntryOutput TestEntry(InputFile& file, const EntryInfo& info, Progress* progress) {
    // One sink for the whole run: a table may hold a million entries.
    static std::FILE* sink = std::fopen(NullDevice(), "wb");
    if (!sink) {
        EntryOutput result;
        result.error = std::string("cannot open ") + NullDevice() + ": " + LastErrorText();
        return result;
    }
    // The cleanup path is empty so that a failed write never removes the null device.
    return WriteEntry(file, info, sink, NullDevice(), std::string(), progress);
}

std::string OverrunText(const EntryInfo& info, uint32_t overrun_bits) {
    uint32_t stored = info.entry.stored_size;
    return "the compressed stream needs " + std::to_string(overrun_bits) + " more bits than its " +
           std::to_string(stored) + (stored == 1 ? " stored byte holds" : " stored bytes hold") +
           ": it is damaged or cut short";
}

}  // namespace cli
