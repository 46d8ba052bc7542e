#include "reading/entry_io.h"

#include "system/files.h"
#include "system/messages.h"
#include "decoder/decoder.h"
#include "package/format.h"

#include <functional>
#include <vector>

using namespace sys;

namespace reading {
namespace {

constexpr size_t COPY_BUFFER = 64 * 1024;

// One sink for the whole run: a table may hold a million entries.
std::FILE* NullSink(std::string* error) {
    static std::FILE* sink = OpenFile(NullDevice(), "wb");
    if (!sink) *error = std::string("cannot open ") + NullDevice() + ": " + LastErrorText();
    return sink;
}

EntryOutput CopyStored(InputFile& file, const EntryInfo& info, std::FILE* out, Progress* progress) {
    EntryOutput result;
    uint64_t offset = info.entry.offset, left = info.entry.stored_size;
    if (offset >= file.size() || left > file.size() - offset) {
        result.data_complete = false;
        left = offset >= file.size() ? 0 : file.size() - offset;
    }
    // One buffer for the whole run, like the sink.
    static std::vector<unsigned char> buffer(COPY_BUFFER);
    uint64_t done = 0;
    if (left > 0 && !file.Seek(offset)) {
        result.error = "cannot seek in the installer: " + LastErrorText();
        return result;
    }
    while (left > 0) {
        size_t want = left < buffer.size() ? size_t(left) : buffer.size();
        size_t got = std::fread(buffer.data(), 1, want, file.stream());
        if (got != want) {
            // errno says nothing of a file that ends early: it was cut since it was opened.
            result.error = std::ferror(file.stream())
                               ? "cannot read the installer: " + LastErrorText()
                               : std::string("cannot read the installer: it ends early (changed "
                                             "while being read)");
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

// With a progress line, each chunk the decoder writes moves it on; where
// the system cannot watch the decoder's writes it moves when the entry is
// done.
EntryOutput Decode(InputFile& file, const EntryInfo& info, std::FILE* out, Progress* progress) {
    EntryOutput result;
    if (!file.Seek(info.entry.offset)) {
        result.error = "cannot seek in the installer: " + LastErrorText();
        return result;
    }
    uint64_t available = file.size() > info.entry.offset ? file.size() - info.entry.offset : 0;
    result.data_complete = info.entry.stored_size <= available;
    uint64_t decoded = 0;
    std::function<void(size_t)> count = [&](size_t n) { progress->Update(decoded += n); };
    std::FILE* watched = progress && progress->active() ? WatchWrites(out, &count) : nullptr;
    ResetEntryStreams();
    DecodeResult outcome = DecodeEntryStream(file.stream(), watched ? watched : out,
                                             int32_t(info.entry.unpacked_size),
                                             info.entry.stored_size);
    if (outcome.status == DecodeStatus::WriteFailed)
        result.error = "cannot write the decoded data: " + LastErrorText();
    if (watched) std::fclose(watched);
    if (!result.error.empty()) return result;
    if (progress) progress->Update(info.entry.unpacked_size);
    result.overrun_bits = outcome.overrun_bits;
    result.unread_bytes = StoredBytesUnread();
    result.written = true;
    return result;
}

// The installer runs the decoder over every compressed entry but one it
// cannot seek to; one of 2^31 bytes or more it starts but leaves the window
// as it was.
bool InstallerDecodes(const EntryInfo& info) {
    return info.compressed() && info.entry.offset < package::OFFSET_LIMIT &&
           info.entry.unpacked_size < 0x80000000u;
}

}  // namespace

EntryPass::EntryPass(InputFile& file, const InstallerModel& model, bool force)
    : file_(file), model_(model), force_(force) {
    ResetDecoderWindow();
}

EntryOutput EntryPass::CatchUp(uint32_t index) {
    if (index < next_) {
        ResetDecoderWindow();
        next_ = 0;
    }
    EntryOutput result;
    for (; next_ < index; ++next_) {
        const EntryInfo& before = model_.entries[next_];
        if (!InstallerDecodes(before) || (before.not_decodable && !force_)) continue;
        std::FILE* sink = NullSink(&result.error);
        if (!sink) return result;
        EntryOutput skipped = Decode(file_, before, sink, nullptr);
        if (!skipped.written) {
            result.error = "entry " + std::to_string(before.index) + ", decoded first: " +
                           skipped.error;
            return result;
        }
    }
    ++next_;
    result.written = true;
    return result;
}

EntryOutput EntryPass::Put(const EntryInfo& info, std::FILE* out, Progress* progress) {
    EntryOutput result = CatchUp(info.index);
    if (!result.written) return result;
    return info.compressed() ? Decode(file_, info, out, progress)
                             : CopyStored(file_, info, out, progress);
}

EntryOutput EntryPass::Write(const EntryInfo& info, std::FILE* out, Progress* progress) {
    EntryOutput result = Put(info, out, progress);
    if (result.written && (std::fflush(out) != 0 || std::ferror(out))) {
        result.written = false;
        result.error = "cannot write: " + LastErrorText();
    }
    return result;
}

// The sink is not flushed: it takes everything, and a flush an entry is a
// system call an entry.
EntryOutput EntryPass::Test(const EntryInfo& info, Progress* progress) {
    EntryOutput result;
    std::FILE* sink = NullSink(&result.error);
    return sink ? Put(info, sink, progress) : result;
}

bool StreamFits(const EntryInfo& info, const EntryOutput& result, Problem* problem,
                std::string* text) {
    uint32_t stored = info.entry.stored_size;
    if (result.overrun_bits) {
        *problem = Problem::StreamOverrun;
        *text = "the compressed stream needs " + std::to_string(result.overrun_bits) +
                " more bits than its " + std::to_string(stored) +
                (stored == 1 ? " stored byte holds" : " stored bytes hold") +
                ": it is damaged or cut short";
        return false;
    }
    // A writer pads the last byte; a byte more may be an encoder's flush.
    if (info.compressed() && result.unread_bytes > 1) {
        *problem = Problem::StoredBytesUnread;
        *text = "the compressed stream is complete with " + std::to_string(result.unread_bytes) +
                " of its " + std::to_string(stored) +
                " stored bytes unread: it is damaged, or carries bytes the installer never uses";
        return false;
    }
    return true;
}

}  // namespace reading
