// The entries of a package compressed side by side and written in table
// order: threads compress them, each entry's stream kept in memory or
// spilled to a temporary file, and the writer takes them back one by one,
// so the package is the same whatever the threads.
#include "authoring/pack_entries.h"

#include "system/files.h"
#include "system/threads.h"
#include "system/writing.h"
#include "system/messages.h"
#include "reading/integrity.h"
#include "encoder/encoder.h"
#include "package/format.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

// The decoder counts its output in a signed 32-bit value.
constexpr uint64_t COMPRESSIBLE_LIMIT = uint64_t(1) << 31;
constexpr size_t COPY_BUFFER = 1 << 20;

using Input = PackInput;


// What the progress line counts: the input bytes compressed or copied,
// added up from every thread. Only the writer's thread draws the line.
class Tally {
public:
    explicit Tally(Progress& progress) : progress_(progress) {}
    bool active() const { return progress_.active(); }
    void Add(uint64_t bytes) { done_ += bytes; }
    // The writer's: the entry it now waits for, and the line.
    void Begin(uint32_t entry, const std::string& name) {
        base_ = done_.load();
        progress_.Begin(entry, name, base_);
    }
    void Show() { progress_.Update(done_.load() - base_); }

private:
    Progress& progress_;
    std::atomic<uint64_t> done_{0};
    uint64_t base_ = 0;
};

// Copies the input and gives the CRC-32 of what it copied; `count`: its
// bytes move the progress line, unless the encoder counted them already.
bool CopyInto(std::FILE* out, const Input& input, uint32_t* crc, std::string* error,
              Tally& tally, bool count) {
    InputKind kind;
    std::FILE* in = input.spool ? input.spool
                                : OpenInput(input.path, PipeRule::Unnamed, &kind, error);
    if (!in) return false;
    if (input.spool && !SeekTo(in, input.offset)) {
        *error = "cannot read: " + LastErrorText();
        return false;
    }
    std::vector<uint8_t> buffer(COPY_BUFFER);
    uint64_t left = input.size;
    bool ok = true;
    while (ok && left > 0) {
        size_t want = left < buffer.size() ? size_t(left) : buffer.size();
        if (std::fread(buffer.data(), 1, want, in) != want)
            *error = std::ferror(in) ? "cannot read: " + LastErrorText()
                                     : std::string("changed while being packed");
        else if (!WriteAll(out, buffer.data(), want))
            *error = "cannot write: " + LastErrorText();
        else if (WorkCancelled())
            *error = CANCELLED_TEXT;
        else
            *crc = Crc32(*crc, buffer.data(), want);
        ok = error->empty();
        left -= want;
        if (count) tally.Add(want);
        tally.Show();
    }
    if (!input.spool) std::fclose(in);
    return ok;
}

encoder::Level LevelOf(Method method) {
    switch (method) {
    case Method::Fast: return encoder::Level::Fast;
    case Method::Best: return encoder::Level::Best;
    default: return encoder::Level::Default;
    }
}

bool Compressible(const InstallerRequest& request, const Input& input) {
    return request.method != Method::Store && input.size < COMPRESSIBLE_LIMIT;
}

// An entry's stream as the encoder makes it: in memory up to MEMORY_LIMIT
// bytes, past that in a temporary file, so that an entry of any size takes
// the same memory.
class Spill {
public:
    static constexpr size_t MEMORY_LIMIT = 4u << 20;

    // False, with `error` set, when the bytes cannot be kept.
    bool Write(const uint8_t* bytes, size_t size, std::string* error) {
        size_ += size;
        if (!file_ && memory_.size() + size <= MEMORY_LIMIT) {
            memory_.insert(memory_.end(), bytes, bytes + size);
            return true;
        }
        if (!file_) {
            file_.reset(TemporaryFile(error));
            if (!file_ || !WriteAll(file_.get(), memory_.data(), memory_.size())) {
                *error = "cannot keep its compressed bytes in a temporary file: " +
                         (file_ ? LastErrorText() : *error);
                return false;
            }
            std::vector<uint8_t>().swap(memory_);
        }
        if (WriteAll(file_.get(), bytes, size)) return true;
        *error = "cannot keep its compressed bytes in a temporary file: " + LastErrorText();
        return false;
    }
    uint64_t size() const { return size_; }
    // False, with `error` set, when they cannot be read back or written.
    bool CopyTo(std::FILE* out, std::string* error) {
        if (!file_) {
            if (WriteAll(out, memory_.data(), memory_.size())) return true;
            *error = "cannot write: " + LastErrorText();
            return false;
        }
        uint64_t copied = 0;
        CopyFault fault = SeekTo(file_.get(), 0) ? CopyStream(file_.get(), out, &copied)
                                                 : CopyFault::Read;
        if (fault == CopyFault::None && copied == size_) return true;
        *error = (fault == CopyFault::Write ? "cannot write: "
                                            : "cannot read back its compressed bytes: ") +
                 LastErrorText();
        return false;
    }

private:
    std::vector<uint8_t> memory_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    uint64_t size_ = 0;
};

// An entry as it goes into the package: compressed, with the CRC-32 of its
// stored bytes, or copied as it is written, when it is not to be
// compressed or that would not make it smaller. `error` says why the entry
// cannot be packed.
struct Packed {
    bool copy = false;
    bool counted = false;  // a copy whose bytes the encoder has counted already
    Spill stream;
    uint32_t crc = 0;
    std::string error;
};

// Reads an entry's input as the encoder asks for it: from its file, or
// from its part of a spool, which is one stream for all its entries, so
// that `spool_lock` keeps each seek and read together.
class EntryReader {
public:
    EntryReader(const Input& input, Lock& spool_lock) : input_(input), spool_lock_(spool_lock) {}
    ~EntryReader() {
        if (file_) std::fclose(file_);
    }

    bool Open(std::string* error) {
        if (input_.spool) return true;
        InputKind kind;
        file_ = OpenInput(input_.path, PipeRule::Unnamed, &kind, error);
        return file_ != nullptr;
    }
    // Fewer than `size` bytes, with error() set, when the input fails, is
    // cut short or the run is cancelled.
    size_t Read(uint8_t* buffer, size_t size) {
        if (WorkCancelled()) {
            error_ = CANCELLED_TEXT;
            return 0;
        }
        size_t got = 0;
        std::FILE* from = file_;
        if (input_.spool) {
            spool_lock_.Take();
            from = SeekTo(input_.spool, input_.offset + done_) ? input_.spool : nullptr;
        }
        if (from) got = std::fread(buffer, 1, size, from);
        if (got < size)
            error_ = !from || std::ferror(from) ? "cannot read: " + LastErrorText()
                                                : std::string("changed while being packed");
        if (input_.spool) spool_lock_.Release();
        done_ += got;
        return got;
    }
    // Whether a file read to its size ends there: one that grew has changed.
    bool EndsHere() {
        if (input_.spool || std::fgetc(file_) == EOF) return true;
        error_ = "changed while being packed";
        return false;
    }
    const std::string& error() const { return error_; }

private:
    const Input& input_;
    Lock& spool_lock_;
    std::FILE* file_ = nullptr;
    uint64_t done_ = 0;
    std::string error_;
};

// Compresses an entry as it is read, on any thread. On the writer's thread
// (`writer` nullptr) each step of the encoder draws the line; on another
// it wakes the writer, who draws it.
Packed PackEntry(const InstallerRequest& request, const Input& input, Lock& spool_lock, Tally& tally,
                 Signal* writer) {
    Packed packed;
    EntryReader reader(input, spool_lock);
    if (!reader.Open(&packed.error)) return packed;
    size_t counted = 0;
    std::function<void(size_t)> encoded;
    if (tally.active())
        encoded = [&](size_t done) {
            tally.Add(done - counted);
            counted = done;
            if (writer)
                writer->NotifyOne();
            else
                tally.Show();
        };
    std::string kept_error;
    encoder::InputReader read = [&](uint8_t* buffer, size_t size) {
        return reader.Read(buffer, size);
    };
    encoder::OutputWriter write = [&](const uint8_t* bytes, size_t size) {
        packed.crc = Crc32(packed.crc, bytes, size);
        return packed.stream.Write(bytes, size, &kept_error);
    };
    bool whole = encoder::Compress(size_t(input.size), read, write, LevelOf(request.method),
                                   encoded) &&
                 reader.EndsHere();
    tally.Add(input.size - counted);
    if (!whole) {
        packed.error = !reader.error().empty() ? reader.error() : kept_error;
        return packed;
    }
    // Not smaller: stored, copied from the input as it is written.
    if (packed.stream.size() == 0 || packed.stream.size() >= input.size) {
        packed.copy = true;
        packed.counted = true;
    }
    return packed;
}

// The entries packed side by side: threads compress them, one each at a
// time, and the writer takes them back in table order, so the package is
// the same whatever the threads. The threads work within a window of
// `slots` entries from the one the writer waits for, the largest first, so
// that no large entry is left to the end while the others wait; besides
// the writer's entry, those taken and not yet written hold at most
// held_limit_ bytes of stream in memory, each at most its input's size and
// Spill::MEMORY_LIMIT. The writer packs its
// entry itself when no thread has taken it, which with no threads is
// every entry. An entry not to be compressed is the writer's to copy.
class EntryQueue {
public:
    // The bytes that entries taken ahead of the writer may hold: 4 MiB a
    // job, and 32 MiB at least. The largest entries go first, so less would
    // leave threads waiting for the writer.
    static constexpr uint64_t HELD_PER_JOB = 4u << 20;
    static constexpr uint64_t HELD_LEAST = 32u << 20;

    EntryQueue(const InstallerRequest& request, const std::vector<Input>& inputs, unsigned jobs,
               Tally& tally)
        : request_(request), inputs_(inputs), tally_(tally), slots_(4 * size_t(jobs)),
          held_limit_(std::max(HELD_LEAST, HELD_PER_JOB * jobs)) {
        for (const Input& input : inputs) left_ += Compressible(request, input);
    }

    // A thread's work: entries until there are none or Stop.
    void Work() {
        lock_.Take();
        while (!stop_ && left_ > 0) {
            size_t index = Choose();
            if (index == NONE) {
                work_.Wait(lock_, WAIT_MS);
                continue;
            }
            Pack(index, false);
            // One thread is woken as the window moves: it wakes the next
            // while there is more to take.
            if (Choose() != NONE) work_.NotifyOne();
        }
        lock_.Release();
    }

    // The writer's: entry `index`, the one after the last taken back.
    Packed Take(size_t index) {
        Packed packed;
        if (!Compressible(request_, inputs_[index])) {
            packed.copy = true;
            Advance(index);
            return packed;
        }
        lock_.Take();
        Slot& slot = slots_[index % slots_.size()];
        while (!slot.done) {
            if (!slot.taken) {
                Pack(index, true);
                continue;
            }
            done_.Wait(lock_, WAIT_MS);
            lock_.Release();
            tally_.Show();
            lock_.Take();
        }
        packed = std::move(slot.packed);
        slot = Slot();
        held_ -= Holds(inputs_[index]);
        lock_.Release();
        Advance(index);
        return packed;
    }

    // What keeps a spool's seek and read together, for the writer too.
    Lock& spool_lock() { return spool_lock_; }

    // The threads end once the entry each has in hand is packed.
    void Stop() {
        lock_.Take();
        stop_ = true;
        work_.NotifyAll();
        lock_.Release();
    }

private:
    // Long enough not to spin, short enough to redraw the line as the
    // threads go when a signal is missed.
    static constexpr int WAIT_MS = 100;
    static constexpr size_t NONE = size_t(-1);

    struct Slot {
        bool taken = false;
        bool done = false;
        Packed packed;
    };

    // What an entry's stream may keep in memory while it waits for the writer.
    static uint64_t Holds(const Input& input) {
        return std::min<uint64_t>(input.size, Spill::MEMORY_LIMIT);
    }

    void Advance(size_t index) {
        lock_.Take();
        next_written_ = index + 1;
        work_.NotifyOne();
        lock_.Release();
    }

    // Called locked: the largest entry of the window a thread may take
    // now, or NONE.
    size_t Choose() const {
        size_t best = NONE;
        size_t end = std::min(inputs_.size(), next_written_ + slots_.size());
        for (size_t i = next_written_; i < end; ++i) {
            const Input& input = inputs_[i];
            if (slots_[i % slots_.size()].taken || !Compressible(request_, input)) continue;
            if (i != next_written_ && held_ + Holds(input) > held_limit_) continue;
            if (best == NONE || input.size > inputs_[best].size) best = i;
        }
        return best;
    }

    // Called locked; packs entry `index` unlocked and files it. `writer`:
    // on the writer's thread.
    void Pack(size_t index, bool writer) {
        Slot& slot = slots_[index % slots_.size()];
        slot.taken = true;
        held_ += Holds(inputs_[index]);
        --left_;
        lock_.Release();
        Packed packed = PackEntry(request_, inputs_[index], spool_lock_, tally_,
                                  writer ? nullptr : &done_);
        lock_.Take();
        slot.packed = std::move(packed);
        slot.done = true;
        if (!writer) done_.NotifyAll();
    }

    const InstallerRequest& request_;
    const std::vector<Input>& inputs_;
    Tally& tally_;
    Lock lock_;
    Signal work_;  // the threads wait on it for the window to move
    Signal done_;  // the writer waits on it for its entry, and redraws
    Lock spool_lock_;
    // Four entries a job: the largest go first over enough of the table
    // to matter. Entry i is in slot i % slots_.size().
    std::vector<Slot> slots_;
    uint64_t held_limit_;
    size_t next_written_ = 0;
    size_t left_ = 0;          // entries to compress no thread has taken
    uint64_t held_ = 0;
    bool stop_ = false;
};

// The entries compressed at a time: -j, or one a processor, but never
// more than the entries to compress, and at least 1.
unsigned JobCount(const InstallerRequest& request, const std::vector<Input>& inputs) {
    size_t compressible = 0;
    for (const Input& input : inputs) compressible += Compressible(request, input);
    size_t count = request.jobs ? request.jobs : ProcessorCount();
    if (count > compressible) count = compressible;
    return count > 1 ? unsigned(count) : 1;
}

// Writes one entry at the stream's position, fills its record and gives
// the CRC-32 of its stored bytes. A spooled entry copied as it is takes
// the spool's lock: the threads read their entries from it too.
bool WriteEntryData(const Input& input, Packed& packed, Lock& spool_lock, std::FILE* out,
                    package::PackageEntry* entry, uint32_t* crc, std::string* error,
                    Tally& tally) {
    *crc = 0;
    if (!packed.error.empty()) {
        *error = packed.error;
        return false;
    }
    if (packed.copy) {
        entry->stored_size = uint32_t(input.size);
        entry->unpacked_size = 0;
        if (input.spool) spool_lock.Take();
        bool copied = CopyInto(out, input, crc, error, tally, !packed.counted);
        if (input.spool) spool_lock.Release();
        return copied;
    }
    entry->stored_size = uint32_t(packed.stream.size());
    entry->unpacked_size = uint32_t(input.size);
    *crc = packed.crc;
    return packed.stream.CopyTo(out, error);
}


// Writes the entries' data in table order after room for the header and
// table, fills `table` and `crcs` (each entry's stored bytes) and returns
// with `position` at the end of the data.
Status WriteEntriesFrom(const InstallerRequest& request, const std::vector<Input>& inputs, EntryQueue& queue,
                     Tally& tally, std::FILE* out,
                     std::vector<package::PackageEntry>* table, std::vector<uint32_t>* crcs,
                     uint64_t* position) {
    table->assign(inputs.size(), package::PackageEntry{});
    crcs->assign(inputs.size(), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (WorkCancelled()) return Fail(OutputName(request), CANCELLED_TEXT);
        if (*position >= package::OFFSET_LIMIT)
            return Fail(inputs[i].path, "would start at offset " + WithThousands(*position) +
                                            ", beyond the 2 GiB the installer can seek to");
        package::PackageEntry& entry = (*table)[i];
        entry.offset = uint32_t(*position);
        std::memcpy(entry.extension, inputs[i].package_extension.data(),
                    inputs[i].package_extension.size());
        std::string error;
        tally.Begin(uint32_t(i), inputs[i].path);
        Packed packed = queue.Take(i);
        if (!WriteEntryData(inputs[i], packed, queue.spool_lock(), out, &entry, &(*crcs)[i],
                            &error, tally))
            return Fail(std::ferror(out) ? OutputName(request) : inputs[i].path, error);
        *position += entry.stored_size;
        tally.Show();
    }
    return OK;
}

}  // namespace

Status WriteEntries(const InstallerRequest& request, const std::vector<Input>& inputs, std::FILE* out,
                 std::vector<package::PackageEntry>* table, std::vector<uint32_t>* crcs,
                 uint64_t* position) {
    uint64_t input_total = 0;
    for (const Input& input : inputs) input_total += input.size;
    Progress progress("packing", input_total);
    Tally tally(progress);
    // The writer's thread is one of the jobs: it packs the entry it waits
    // for when no other thread has taken it.
    unsigned jobs = JobCount(request, inputs);
    EntryQueue queue(request, inputs, jobs, tally);
    std::function<void()> work = [&queue] { queue.Work(); };
    Threads threads;
    // Threads the system would not start leave their part to the others,
    // and all of it to the writer's thread at worst.
    threads.Start(jobs - 1, &work);
    Status status = WriteEntriesFrom(request, inputs, queue, tally, out, table, crcs,
                                  position);
    queue.Stop();
    threads.Join();
    return status;
}

}  // namespace authoring
