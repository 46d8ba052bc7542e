// vorelta pack: a copy of the installer stub cut at its package start, then
// the package: header, entry table, terminator, the entries' data in table
// order, and the integrity record after it. The table is written last, once
// every entry's size is known, into the room left for it; the whole file is
// built under a fresh name beside the output and renamed into place only
// when it is complete.
#include "cli/cli.h"
#include "system/destination.h"
#include "reading/installer_file.h"
#include "reading/integrity.h"
#include "system/files.h"
#include "system/writing.h"
#include "system/threads.h"
#include "authoring/pack.h"
#include "authoring/pack_checks.h"
#include "authoring/resource_writer.h"
#include "system/messages.h"
#include "reading/resources.h"
#include "authoring/sign.h"
#include "authoring/stub_layout.h"
#include "reading/targets.h"
#include "reading/windows_names.h"
#include "package/format.h"
#include "package/locator.h"
#include "package/names.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace cli;

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

using package::ENTRY_SIZE;
using package::HEADER_SIZE;

constexpr uint64_t SIZE_LIMIT = uint64_t(1) << 32;
// The decoder counts its output in a signed 32-bit value.
constexpr uint64_t COMPRESSIBLE_LIMIT = uint64_t(1) << 31;
constexpr uint64_t STUB_SIZE_LIMIT = 64u << 20;
// Far above the 256x256 PNG images icons hold at most.
constexpr uint64_t ICON_SIZE_LIMIT = 16u << 20;
constexpr size_t COPY_BUFFER = 1 << 20;

using Input = PackInput;

bool ToStandardOutput(const Options& options) { return options.output == STANDARD_STREAM; }

// The output as messages name it.
std::string OutputName(const Options& options) {
    return ToStandardOutput(options) ? "standard output" : options.output;
}

std::string ExtensionOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = component.rfind('.');
    return dot == std::string::npos ? std::string() : component.substr(dot);
}

// The author's text in the package's code page: the title and extensions
// are shown and used by the installer byte for byte. Empty when the page
// holds all of it, else the message naming what it cannot hold.
std::string ToPackageText(const Options& options, const std::string& what,
                          const std::string& text, std::string* bytes) {
    std::vector<uint32_t> missing;
    if (Utf8ToPackageText(text, options.code_page, bytes, &missing)) return std::string();
    return CannotHoldText(what, text, missing, InstallPlaceOf(options));
}


// The size of a file input; EXIT_OK or the status once reported. A pipe
// can be read only once: it is read into a spool of its own in `spools`.
int SizeOfFile(Input* input, std::vector<std::shared_ptr<std::FILE>>* spools) {
    InputKind kind;
    std::string error;
    std::FILE* file = OpenInput(input->path, PipeRule::Unnamed, &kind, &error);
    if (!file) return Fail(input->path, error);
    if (kind != InputKind::File) {
        std::FILE* spool = TemporaryFile(&error);
        if (!spool) {
            std::fclose(file);
            return Fail(input->path, "cannot make a temporary file to read it into: " + error);
        }
        spools->emplace_back(spool, std::fclose);
        CopyFault fault = CopyStream(file, spool, &input->size);
        error = LastErrorText();
        std::fclose(file);
        if (fault == CopyFault::Read) return Fail(input->path, "cannot read: " + error);
        if (fault == CopyFault::Write)
            return Fail(input->path, "cannot write the temporary file it is read into: " + error);
        input->spool = spool;
        input->offset = 0;
        return EXIT_OK;
    }
    int64_t size = StreamSize(file);
    std::fclose(file);
    if (size < 0) return Fail(input->path, "cannot read: " + LastErrorText());
    input->size = uint64_t(size);
    return EXIT_OK;
}

// Every input is looked at before anything is written, so a bad one stops
// the pack at once.
int CheckInputs(const Options& options, std::vector<Input>* inputs,
                std::vector<std::shared_ptr<std::FILE>>* spools) {
    uint64_t total = 0;
    for (size_t i = 0; i < inputs->size(); ++i) {
        Input& input = (*inputs)[i];
        if (!input.spool)
            if (int status = SizeOfFile(&input, spools)) return status;
        if (input.size == 0)
            return Fail(input.path, "is empty: the format cannot hold a file of 0 bytes (its "
                                    "record would end the entry table)");
        if (input.size >= SIZE_LIMIT)
            return Fail(input.path, "is 4 GiB or larger: entry sizes are 32-bit");
        total += input.size;
        if (i >= 2) {
            std::string bytes;
            std::string unheld = ToPackageText(options, "its extension", input.extension, &bytes);
            if (!unheld.empty()) return Fail(input.path, unheld, EXIT_USAGE);
            if (bytes.size() > package::EXTENSION_SIZE)
                return Fail(input.path, "its extension \"" + EscapeControls(input.extension) +
                                            "\" is longer than 4 characters with its dot",
                            EXIT_USAGE);
            if (!IsPlainNamePart("FILE" + bytes))
                return Fail(input.path, "its extension \"" + EscapeControls(input.extension) +
                                            "\" is not usable in a Windows file name",
                            EXIT_USAGE);
            input.package_extension = bytes;
        }
    }
    if (total >= SIZE_LIMIT)
        return Fail(OutputName(options), "the inputs add up to " + WithThousands(total) +
                                        " bytes; the installer's total is 32-bit (below 4 GiB)");
    return EXIT_OK;
}

// Checks that `stub` is usable and gives the package start as the
// installer's own locator finds it in the written copy.
int CheckStub(const std::string& name, const std::vector<uint8_t>& stub, uint32_t* start) {
    std::string error;
    if (!CheckStubLayout(stub, start, &error))
        return Fail(name, "not usable as an installer stub: " + error);
    // The layout check reads the resource directory properly; the
    // installer's locator takes shortcuts, and must land on the same byte.
    package::MemoryBytes bytes{stub.data(), stub.size()};
    package::LocatorResult walk = package::LocatePackage(package::MemorySource(&bytes));
    if (walk.step != package::LocatorStep::Found || walk.target != *start)
        return Fail(name, "the installer's locator does not find the package where the resource "
                          "directory puts it");
    return EXIT_OK;
}

// The stub with the author's icon and version details in its resources.
int CustomiseStub(const Options& options, const std::string& name, std::vector<uint8_t>* stub) {
    std::vector<IconImage> images;
    if (!options.icon.empty()) {
        std::vector<uint8_t> file;
        std::string error;
        if (!ReadInput(options.icon, PipeRule::Unnamed, ICON_SIZE_LIMIT, &file, &error))
            return Fail(options.icon, error);
        if (!ParseIconFile(file, &images, &error)) return Fail(options.icon, error);
    }
    std::vector<Resource> resources;
    std::string error;
    if (!ReadResources(*stub, &resources, &error))
        return Fail(name, "its resources cannot be read: " + error);
    if (!images.empty()) ReplaceIcon(&resources, images);
    if (options.version_info.given()) {
        resources.erase(std::remove_if(resources.begin(), resources.end(),
                                       [](const Resource& r) {
                                           return r.type.text.empty() &&
                                                  r.type.id == RESOURCE_VERSION;
                                       }),
                        resources.end());
        Resource version;
        version.type.id = RESOURCE_VERSION;
        version.name.id = VERSION_ID;
        version.language = RESOURCE_LANGUAGE_US;
        version.data = VersionResource(options.version_info, options.title);
        resources.push_back(std::move(version));
    }
    if (!LayOutResources(stub, resources, &error))
        return Fail(name, "its resources cannot be laid out again: " + error);
    Detail("rebuilt the installer stub's resources: " + std::to_string(stub->size()) + " bytes");
    return EXIT_OK;
}

// The stub as given, checked, with the author's resources when there are
// any, and the package start.
int LoadStub(const Options& options, std::vector<uint8_t>* stub, uint32_t* start) {
    std::string name = options.stub_path.empty() ? "embedded installer stub" : options.stub_path;
    if (!options.stub_path.empty()) {
        std::string error;
        if (!ReadInput(options.stub_path, PipeRule::Unnamed, STUB_SIZE_LIMIT, stub, &error))
            return Fail(options.stub_path, error);
    } else if (options.embedded_stub) {
        stub->assign(options.embedded_stub, options.embedded_stub + options.embedded_stub_size);
    } else {
        return Fail(std::string(), "this vorelta was built without an installer stub; give one "
                                   "with --stub VoreltaInst.exe", EXIT_USAGE);
    }
    if (int status = CheckStub(name, *stub, start)) return status;
    if (options.icon.empty() && !options.version_info.given()) return EXIT_OK;
    if (int status = CustomiseStub(options, name, stub)) return status;
    return CheckStub(name + ", its resources rebuilt,", *stub, start);
}

bool WriteAll(std::FILE* file, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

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

bool Compressible(const Options& options, const Input& input) {
    return options.method != Method::Store && input.size < COMPRESSIBLE_LIMIT;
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
Packed PackEntry(const Options& options, const Input& input, Lock& spool_lock, Tally& tally,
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
    bool whole = encoder::Compress(size_t(input.size), read, write, LevelOf(options.method),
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

    EntryQueue(const Options& options, const std::vector<Input>& inputs, unsigned jobs,
               Tally& tally)
        : options_(options), inputs_(inputs), tally_(tally), slots_(4 * size_t(jobs)),
          held_limit_(std::max(HELD_LEAST, HELD_PER_JOB * jobs)) {
        for (const Input& input : inputs) left_ += Compressible(options, input);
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
        if (!Compressible(options_, inputs_[index])) {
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
            if (slots_[i % slots_.size()].taken || !Compressible(options_, input)) continue;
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
        Packed packed = PackEntry(options_, inputs_[index], spool_lock_, tally_,
                                  writer ? nullptr : &done_);
        lock_.Take();
        slot.packed = std::move(packed);
        slot.done = true;
        if (!writer) done_.NotifyAll();
    }

    const Options& options_;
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
unsigned JobCount(const Options& options, const std::vector<Input>& inputs) {
    size_t compressible = 0;
    for (const Input& input : inputs) compressible += Compressible(options, input);
    size_t count = options.jobs ? options.jobs : ProcessorCount();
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

// Copies the stub into the new output up to where the package starts.
int WriteStubCopy(const Options& options, const std::vector<uint8_t>& stub, uint32_t start,
                  std::FILE* out) {
    if (!WriteAll(out, stub.data(), start))
        return Fail(OutputName(options), "cannot write: " + LastErrorText());
    return EXIT_OK;
}

// Writes the entries' data in table order after room for the header and
// table, fills `table` and `crcs` (each entry's stored bytes) and returns
// with `position` at the end of the data.
int WriteEntriesFrom(const Options& options, const std::vector<Input>& inputs, EntryQueue& queue,
                     Tally& tally, std::FILE* out,
                     std::vector<package::PackageEntry>* table, std::vector<uint32_t>* crcs,
                     uint64_t* position) {
    table->assign(inputs.size(), package::PackageEntry{});
    crcs->assign(inputs.size(), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (WorkCancelled()) return Fail(OutputName(options), CANCELLED_TEXT);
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
            return Fail(std::ferror(out) ? OutputName(options) : inputs[i].path, error);
        *position += entry.stored_size;
        tally.Show();
    }
    return EXIT_OK;
}

int WriteEntries(const Options& options, const std::vector<Input>& inputs, std::FILE* out,
                 std::vector<package::PackageEntry>* table, std::vector<uint32_t>* crcs,
                 uint64_t* position) {
    uint64_t input_total = 0;
    for (const Input& input : inputs) input_total += input.size;
    Progress progress("packing", input_total);
    Tally tally(progress);
    // The writer's thread is one of the jobs: it packs the entry it waits
    // for when no other thread has taken it.
    unsigned jobs = JobCount(options, inputs);
    EntryQueue queue(options, inputs, jobs, tally);
    std::function<void()> work = [&queue] { queue.Work(); };
    Threads threads;
    // Threads the system would not start leave their part to the others,
    // and all of it to the writer's thread at worst.
    threads.Start(jobs - 1, &work);
    int status = WriteEntriesFrom(options, inputs, queue, tally, out, table, crcs,
                                  position);
    queue.Stop();
    threads.Join();
    return status;
}

// The integrity record of the package. The entries' data lie one after
// another after the table, so the package's CRC follows from the table's
// and theirs: nothing written is read back.
std::vector<uint8_t> IntegrityRecordFor(const unsigned char* header,
                                        const std::vector<uint8_t>& records,
                                        const std::vector<package::PackageEntry>& table,
                                        const std::vector<uint32_t>& crcs) {
    uint32_t table_crc = Crc32(Crc32(0, header, HEADER_SIZE), records.data(), records.size());
    uint32_t package_crc = table_crc;
    for (size_t i = 0; i < table.size(); ++i)
        package_crc = Crc32Combine(package_crc, crcs[i], table[i].stored_size);
    return IntegrityRecordBytes(table_crc, package_crc, crcs);
}

// The package after the stub copy: room for the header and the table, the
// entries' data, then the header and the table with the sizes now known
// written into that room, and the integrity record at the end. The file is
// complete and flushed on success, and `file_size` says how long it is.
int WritePackage(const Options& options, const std::string& title,
                 const std::vector<Input>& inputs, uint32_t start, std::FILE* out,
                 std::vector<package::PackageEntry>* table, uint64_t* file_size) {
    size_t count = inputs.size();
    uint64_t table_size = HEADER_SIZE + ENTRY_SIZE * (uint64_t(count) + 1);
    std::vector<uint8_t> room(size_t(table_size), 0);
    if (!WriteAll(out, room.data(), room.size()))
        return Fail(OutputName(options), "cannot write: " + LastErrorText());
    *file_size = start + table_size;
    std::vector<uint32_t> crcs;
    if (int status = WriteEntries(options, inputs, out, table, &crcs, file_size)) return status;

    unsigned char header[HEADER_SIZE] = {};
    std::memcpy(header, title.data(), title.size());
    package::PutU16(header + package::TITLE_SIZE, uint16_t(options.first_number));
    std::vector<uint8_t> records(size_t(ENTRY_SIZE) * (count + 1), 0);
    for (size_t i = 0; i < count; ++i) package::EncodeEntry((*table)[i], &records[i * ENTRY_SIZE]);
    std::vector<uint8_t> record = IntegrityRecordFor(header, records, *table, crcs);
    if (!SeekTo(out, start) || !WriteAll(out, header, sizeof header) ||
        !WriteAll(out, records.data(), records.size()) || !SeekTo(out, *file_size) ||
        !WriteAll(out, record.data(), record.size()) || std::fflush(out) != 0 ||
        std::ferror(out))
        return Fail(OutputName(options), "cannot write: " + LastErrorText());
    *file_size += record.size();
    return EXIT_OK;
}

void TellAuthor(const Options& options, const std::vector<Input>& inputs,
                const std::vector<package::PackageEntry>& table, uint64_t file_size) {
    for (size_t i = 0; i < table.size(); ++i)
        Detail("entry " + std::to_string(i) + ": " + EscapeControls(inputs[i].path) + ": " +
               std::to_string(inputs[i].size) + " bytes, " +
               (table[i].unpacked_size ? "compressed to " + std::to_string(table[i].stored_size)
                                       : std::string("stored")));
    Note("wrote " + EscapeControls(OutputName(options)) + ": " + std::to_string(table.size()) +
         (table.size() == 1 ? " entry, " : " entries, ") + WithThousands(file_size) + " bytes" +
         (options.sign_pkcs12.empty() ? std::string()
                                      : ", signed with " + EscapeControls(options.sign_pkcs12)));
    // A stream has no name yet: the one it is saved under gives the names.
    bool named = !ToStandardOutput(options);
    std::string base = InstallerBaseName(options.output);
    std::string saver = named ? EscapeControls(SaverName(base)) : "<BASE>.SCR";
    std::string data = named ? EscapeControls(base) : "<BASE>";
    Note("it installs the screen saver as <Windows>\\" + saver +
         (table.size() > 1 ? " and its data files in <Windows>\\" DATA_DIRECTORY_PATH "\\" + data
                           : std::string()) +
         (named ? "; these names follow the installer's file name"
                : ", BASE being the name the installer is saved under, less its extension"));
    if (named && (base.empty() || !IsSafeNamePart(base)))
        ReportWarning(options.output, NO_OFFSET,
                      "this file name gives the installer an unusual base name \"" +
                          EscapeControls(base) + "\"");
}

// Standard output cannot seek back to the table: the installer is built in
// a temporary file, then copied out whole, so a pack that fails writes
// nothing there.
int CopyToStandardOutput(std::FILE* built) {
    SetBinaryMode(stdout);
    if (!SeekTo(built, 0))
        return Fail("standard output", "cannot read back the installer built: " + LastErrorText());
    uint64_t size = 0;
    CopyFault fault = CopyStream(built, stdout, &size);
    if (fault == CopyFault::Read)
        return Fail("standard output", "cannot read back the installer built: " + LastErrorText());
    if (fault == CopyFault::Write)
        return Fail("standard output", "cannot write: " + LastErrorText());
    return EXIT_OK;
}

// Writes the installer into `out`: built there, or, with --sign, built and
// signed aside and copied in. `file_size` says how long it is.
int BuildOutput(const Options& options, const PackPlan& plan, std::FILE* out,
                std::vector<package::PackageEntry>* table, uint64_t* file_size) {
    auto build = [&](std::FILE* into) {
        int status = WriteStubCopy(options, plan.stub, plan.start, into);
        if (status == EXIT_OK)
            status = WritePackage(options, plan.title, plan.inputs, plan.start, into, table,
                                  file_size);
        return status;
    };
    if (options.sign_pkcs12.empty()) return build(out);
    return WriteSigned(options, plan.signing, build, out, OutputName(options), file_size);
}

// pack -o -: the same installer, by way of a temporary file.
int PackToStandardOutput(const Options& options, const PackPlan& plan) {
    std::string error;
    std::FILE* built = TemporaryFile(&error);
    if (!built)
        return Fail("standard output", "cannot make a temporary file to build the installer in: " +
                                           error);
    std::vector<package::PackageEntry> table;
    uint64_t file_size = 0;
    int status = BuildOutput(options, plan, built, &table, &file_size);
    if (status == EXIT_OK) status = CopyToStandardOutput(built);
    std::fclose(built);
    if (status == EXIT_OK) TellAuthor(options, plan.inputs, table, file_size);
    return status;
}

}  // namespace

CopyFault CopyStream(std::FILE* in, std::FILE* out, uint64_t* size) {
    std::vector<uint8_t> buffer(COPY_BUFFER);
    size_t got;
    *size = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (!WriteAll(out, buffer.data(), got)) return CopyFault::Write;
        *size += got;
    }
    if (std::ferror(in)) return CopyFault::Read;
    if (std::fflush(out) != 0 || std::ferror(out)) return CopyFault::Write;
    return CopyFault::None;
}

int Fail(const std::string& file, const std::string& text, int status) {
    ReportError(file, NO_OFFSET, text);
    return status;
}

bool ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                   std::string* error) {
    if (ReadInput(path, PipeRule::Unnamed, limit, bytes, error)) return true;
    // ReadInput's words follow the path; these follow "cannot read: ".
    for (const char* lead : {"cannot read: ", "cannot open: "})
        if (error->compare(0, std::strlen(lead), lead) == 0) error->erase(0, std::strlen(lead));
    if (error->compare(0, 3, "is ") == 0) *error = "it " + *error;
    return false;
}

std::string TitleProblem(const Options& options, std::string* title) {
    std::string unheld = ToPackageText(options, "the title", options.title, title);
    if (!unheld.empty()) return unheld;
    if (title->size() > package::TITLE_SIZE)
        return "the title is " + std::to_string(title->size()) + " bytes long; it holds at most " +
               std::to_string(package::TITLE_SIZE);
    return std::string();
}

int PackageTitle(const Options& options, std::string* title) {
    std::string problem = TitleProblem(options, title);
    if (!problem.empty()) return Fail(std::string(), problem, EXIT_USAGE);
    return EXIT_OK;
}

int PlanPack(const Options& options, std::vector<PackInput> inputs, PackPlan* plan) {
    if (int status = CheckInputs(options, &inputs, &plan->spools)) return status;
    if (int status = RefuseOutputAmongInputs(options)) return status;
    if (int status = LoadStub(options, &plan->stub, &plan->start)) return status;
    if (int status = ReadSigningFiles(options, &plan->signing)) return status;
    plan->inputs = std::move(inputs);
    return EXIT_OK;
}

int WritePack(const Options& options, const PackPlan& plan) {
    if (ToStandardOutput(options)) return PackToStandardOutput(options, plan);

    // The output replaces what is there, as the help says; the directory it
    // goes in is the user's and is not made.
    std::string directory, name;
    SplitOutputPath(options.output, &directory, &name);
    if (IsDirectory(options.output) || name.empty() || name == "." || name == "..")
        return Fail(options.output, "is a directory");
    Destination destination(directory, false, true);
    Destination::File out;
    WriteFault fault;
    if (!destination.Begin({name}, &out, &fault)) return Fail(fault.path, fault.text);
    std::vector<package::PackageEntry> table;
    uint64_t file_size = 0;
    if (int status = BuildOutput(options, plan, out.stream(), &table, &file_size)) return status;
    if (!out.Finish(&fault)) return Fail(fault.path, fault.text);
    std::vector<std::string> replaced;
    if (destination.Replaced(1, &replaced))
        return Fail(options.output, "was replaced by another program before this run ended");
    TellAuthor(options, plan.inputs, table, file_size);
    return EXIT_OK;
}

int RunPack(const Options& options) {
    std::vector<PackInput> inputs(options.inputs.size());
    InstallPlace place = InstallPlaceOf(options);
    place.entries = uint32_t(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].path = options.inputs[i];
        inputs[i].extension = ExtensionOf(options.inputs[i]);
        // An extension the page cannot hold or too long is refused later;
        // the name is judged first, as make judges it before its pictures.
        std::string bytes;
        if (i >= 2 && !Utf8ToPackageText(inputs[i].extension, options.code_page, &bytes))
            bytes = inputs[i].extension;
        if (i >= 2) NoteNumberedName(uint32_t(i), uint16_t(options.first_number), bytes, &place);
    }
    if (int status = RefuseOutputName(options, place)) return status;
    PackPlan plan;
    if (int status = PackageTitle(options, &plan.title)) return status;
    if (int status = PlanPack(options, std::move(inputs), &plan)) return status;
    WarnAboutPack(options);
    return WritePack(options, plan);
}

}  // namespace authoring
