// Archives through libarchive. One archive open is one `archive` reader
// and a head buffer; an archive inside a member reads that member's stream
// through a callback, so a nest of them holds one of each per level and
// never a member's whole bytes, but for the copy of an installer
// candidate, which goes to a temporary file.
#include "reading/archive.h"

#include "system/files.h"
#include "system/writing.h"
#include "system/text.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <locale.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace sys;

namespace reading {
namespace {

std::string Num(uint64_t value) { return WithThousands(value); }

struct Reader {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, Reader>;

// The formats and filters read; none that takes any file (raw, empty,
// mtree), so a file that is no archive is told by the bidding alone.
ArchivePtr NewReader() {
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_compress(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    return ArchivePtr(a);
}

std::string ErrorOf(archive* a) {
    const char* text = archive_error_string(a);
    std::string error = text ? text : "cannot be read";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return error;
}

// Joliet's and ZIP's names are UTF-16 or UTF-8, which the archive library
// converts to the locale's character set: a UTF-8 one for the walk's
// thread, whatever the program's locale, keeps every name.
class Utf8Names {
public:
    Utf8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~Utf8Names() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = locale_t(0);
};

std::string NameOf(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    return name ? name : "";
}

// A name that would lead outside a folder it were unpacked to.
bool UnsafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i)
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0) return true;
            start = i + 1;
        }
    return false;
}

// A Windows executable with a section named .rsrc, as far as the head
// tells: an e_lfanew past it is given the benefit of the doubt.
bool MayBeInstaller(const std::vector<unsigned char>& head) {
    auto u16 = [&](size_t at) { return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return false;
    uint64_t pe = u32(60);
    if (pe + 24 > head.size()) return true;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] || head[pe + 3]) return false;
    uint32_t sections = u16(pe + 6);
    uint64_t table = pe + 24 + u16(pe + 20);
    for (uint32_t i = 0; i < sections; ++i) {
        uint64_t at = table + 40 * uint64_t(i);
        if (at + 8 > head.size()) return true;
        if (std::string(reinterpret_cast<const char*>(&head[at]), 5) == ".rsrc") return true;
    }
    return false;
}

// One member's bytes as they are read, counted against its declared size
// and the limit.
struct MemberData {
    archive* archive_ = nullptr;
    uint64_t limit = 0;
    int64_t declared = -1;             // the header's size, -1 when it gives none
    std::vector<unsigned char> head;   // its first HEAD_SIZE bytes
    size_t head_given = 0;             // of them, handed to a nested reader
    std::vector<unsigned char> block;
    uint64_t read = 0;
    bool ended = false;                // read to its end
    bool over = false;                 // past the limit
    bool longer = false;               // past its declared size: a bomb that lies
    bool failed = false;               // the archive could not give more
    bool fatal = false;                // nor go on to the next member
    std::string error;
    ArchiveVisitor* visitor = nullptr;

    // Up to `size` more bytes into `out`; 0 at the end or on a failure.
    size_t More(unsigned char* out, size_t size) {
        if (ended || failed || over || longer) return 0;
        la_ssize_t got = archive_read_data(archive_, out, size);
        if (got < 0) {
            failed = true;
            fatal = got == ARCHIVE_FATAL;
            error = ErrorOf(archive_);
            return 0;
        }
        if (got == 0) {
            ended = true;
            return 0;
        }
        read += uint64_t(got);
        visitor->Read(uint64_t(got));
        if (read > limit) over = true;
        if (declared >= 0 && read > uint64_t(declared)) longer = true;
        return size_t(got);
    }

    void ReadHead() {
        head.resize(HEAD_SIZE);
        size_t have = 0;
        while (have < head.size()) {
            size_t got = More(&head[have], head.size() - have);
            if (!got) break;
            have += got;
        }
        head.resize(have);
    }
};

// A nested archive's reads: the head first, then the rest of the member.
la_ssize_t ReadNested(archive* nested, void* data, const void** out) {
    MemberData& m = *static_cast<MemberData*>(data);
    if (m.head_given < m.head.size()) {
        *out = &m.head[m.head_given];
        size_t size = m.head.size() - m.head_given;
        m.head_given = m.head.size();
        return la_ssize_t(size);
    }
    if (m.block.empty()) m.block.resize(HEAD_SIZE);
    size_t got = m.More(m.block.data(), m.block.size());
    if (m.failed || m.over || m.longer) {
        archive_set_error(nested, EIO, "%s",
                          m.over     ? "past --max-member-size"
                          : m.longer ? "past its declared size"
                                     : m.error.c_str());
        return -1;
    }
    *out = m.block.data();
    return la_ssize_t(got);
}

class Walker {
public:
    Walker(const ArchiveLimits& limits, ArchiveVisitor* visitor)
        : limits_(limits), visitor_(visitor) {}

    // The archive `a` opened for `chain` at nesting `depth` (1: the outer
    // file), `opened` what the opening returned: NotAnArchive when no
    // format takes it. A compressed stream cut short fails already in
    // the opening, where the formats bid on what it decompresses to.
    ArchiveWalk Enter(archive* a, int opened, Chain& chain, int depth, std::string* kind) {
        if (opened != ARCHIVE_OK) {
            // The library says "no format takes it" with EILSEQ on this system.
            if (archive_errno(a) == EILSEQ) return ArchiveWalk::NotAnArchive;
            visitor_->Problem(chain, ArchiveProblem::Damaged, "damaged archive: " + ErrorOf(a));
            return ArchiveWalk::Walked;
        }
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a, &entry);
        if (r < ARCHIVE_WARN && archive_format(a) == 0) return ArchiveWalk::NotAnArchive;
        const char* name = archive_format_name(a);
        std::string format = name ? name : "archive";
        if (kind) *kind = format;
        if (depth > limits_.depth) {
            visitor_->Problem(chain, ArchiveProblem::TooDeep,
                              "an archive (" + format + ") nested deeper than --depth " +
                                  std::to_string(limits_.depth) + ": not looked into");
            return ArchiveWalk::Walked;
        }
        visitor_->Entered(chain);
        for (;;) {
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) {
                visitor_->Problem(chain, ArchiveProblem::Damaged,
                                  "damaged archive: " + ErrorOf(a) + "; not read further");
                break;
            }
            if (!Member(a, entry, chain, depth)) break;
            r = archive_read_next_header(a, &entry);
        }
        return ArchiveWalk::Walked;
    }

    // The file `fd`, seekable, as the archive at `depth`.
    ArchiveWalk EnterFile(int fd, Chain& chain, int depth, std::string* kind) {
        ArchivePtr a = NewReader();
        if (lseek(fd, 0, SEEK_SET) != 0) return ArchiveWalk::NotAnArchive;
        return Enter(a.get(), archive_read_open_fd(a.get(), fd, HEAD_SIZE), chain, depth, kind);
    }

private:
    // False when the archive cannot go on to its next member.
    bool Member(archive* a, archive_entry* entry, Chain& chain, int depth) {
        if (archive_entry_filetype(entry) != AE_IFREG) return true;
        chain.push_back(NameOf(entry));
        bool go_on = Examine(a, entry, chain, depth);
        chain.pop_back();
        return go_on;
    }

    bool Examine(archive* a, archive_entry* entry, Chain& chain, int depth) {
        const std::string& name = chain.back();
        if (UnsafeName(name))
            visitor_->Problem(chain, ArchiveProblem::UnsafeName,
                              "a member named from the root or with \"..\": the name is only shown");
        if (archive_entry_is_data_encrypted(entry) || archive_entry_is_encrypted(entry)) {
            visitor_->Problem(chain, ArchiveProblem::Encrypted, "an encrypted member: not read");
            return true;
        }
        int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        if (declared > 0 && uint64_t(declared) > limits_.max_member_size) {
            visitor_->Problem(chain, ArchiveProblem::TooLarge, TooLargeText(declared));
            return true;
        }
        MemberData data;
        data.archive_ = a;
        data.limit = limits_.max_member_size;
        data.declared = declared;
        data.visitor = visitor_;
        data.ReadHead();
        if (MayBeInstaller(data.head) && !data.failed && !data.longer) {
            Spool(data, chain);
        } else if (!data.failed && !data.longer &&
                   ArchiveSignature(data.head.data(), data.head.size())) {
            ArchivePtr nested = NewReader();
            std::string kind;
            int opened = archive_read_open(nested.get(), &data, nullptr, ReadNested, nullptr);
            // The member's own failures are told once, as the member's.
            if (opened != ARCHIVE_OK && (data.failed || data.over || data.longer))
                return Finish(data, declared, chain);
            if (Enter(nested.get(), opened, chain, depth + 1, &kind) == ArchiveWalk::NotAnArchive)
                visitor_->Other(chain);
        } else if (!data.failed && !data.longer) {
            visitor_->Other(chain);
        }
        return Finish(data, declared, chain);
    }

    // An installer candidate whole in a temporary file, for the reader.
    void Spool(MemberData& data, Chain& chain) {
        std::string error;
        std::FILE* copy = TemporaryFile(&error);
        if (!copy) {
            visitor_->Problem(chain, ArchiveProblem::Damaged,
                              "cannot make a temporary file to read it into: " + error);
            return;
        }
        bool written = std::fwrite(data.head.data(), 1, data.head.size(), copy) == data.head.size();
        std::vector<unsigned char> block(HEAD_SIZE);
        while (written) {
            size_t got = data.More(block.data(), block.size());
            if (!got) break;
            written = std::fwrite(block.data(), 1, got, copy) == got;
        }
        if (written && !data.failed && !data.over && !data.longer && std::fflush(copy) == 0 &&
            std::fseek(copy, 0, SEEK_SET) == 0) {
            if (!visitor_->Candidate(chain, copy)) visitor_->Other(chain);
        } else if (!written) {
            visitor_->Problem(chain, ArchiveProblem::Damaged,
                              "cannot write the temporary file it is read into: " + LastErrorText());
        }
        std::fclose(copy);
    }

    // The member's failures told; false when the archive cannot go on.
    bool Finish(const MemberData& data, int64_t declared, const Chain& chain) {
        if (data.over) {
            visitor_->Problem(chain, ArchiveProblem::TooLarge,
                              "expands past --max-member-size (" + Num(limits_.max_member_size) +
                                  " bytes): not read further");
            return true;
        }
        if (data.failed) {
            visitor_->Problem(chain, ArchiveProblem::Damaged,
                              "damaged member: " + data.error +
                                  (data.fatal ? "; the archive not read further" : ""));
            return !data.fatal;
        }
        if (data.longer)
            visitor_->Problem(chain, ArchiveProblem::SizeLies,
                              "declares " + Num(uint64_t(declared)) +
                                  " bytes but holds more: not read further");
        else if (data.ended && declared >= 0 && data.read != uint64_t(declared))
            visitor_->Problem(chain, ArchiveProblem::SizeLies,
                              "declares " + Num(uint64_t(declared)) + " bytes but holds " +
                                  Num(data.read));
        return true;
    }

    std::string TooLargeText(int64_t declared) const {
        return "declares " + Num(uint64_t(declared)) + " bytes, more than --max-member-size (" +
               Num(limits_.max_member_size) + " bytes): not read";
    }

    const ArchiveLimits& limits_;
    ArchiveVisitor* visitor_;
};

// Finds the member the shown names lead to and copies it out.
class Finder : public ArchiveVisitor {
public:
    Finder(const Chain& members) : members_(members) {}
    void Entered(const Chain&) override {}
    bool Candidate(const Chain& chain, std::FILE* file) override {
        if (!Matches(chain, true)) return true;
        std::string error;
        found_ = TemporaryFile(&error);
        if (!found_) {
            error_ = "cannot make a temporary file to read it into: " + error;
            return true;
        }
        std::vector<unsigned char> block(HEAD_SIZE);
        for (size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;)
            std::fwrite(block.data(), 1, got, found_);
        if (std::fflush(found_) != 0 || std::fseek(found_, 0, SEEK_SET) != 0) {
            error_ = "cannot write the temporary file it is read into: " + LastErrorText();
            std::fclose(found_);
            found_ = nullptr;
        }
        return true;
    }
    void Other(const Chain& chain) override {
        if (Matches(chain, true)) error_ = "not a Windows executable with resources";
    }
    void Problem(const Chain& chain, ArchiveProblem, const std::string& text) override {
        if (Matches(chain, false) && error_.empty() && !found_) error_ = text;
    }
    void Read(uint64_t) override {}

    std::FILE* found() const { return found_; }
    bool seen() const { return seen_; }
    const std::string& error() const { return error_; }

private:
    // Whether `chain` (the file first) is the member sought, or with
    // `whole` false, one on its way.
    bool Matches(const Chain& chain, bool whole) {
        if (chain.size() - 1 > members_.size() || (whole && chain.size() - 1 != members_.size()))
            return false;
        for (size_t i = 1; i < chain.size(); ++i)
            if (ShownMemberName(chain[i]) != members_[i - 1]) return false;
        if (chain.size() - 1 == members_.size()) seen_ = true;
        return true;
    }

    const Chain& members_;
    std::FILE* found_ = nullptr;
    bool seen_ = false;
    std::string error_;
};

}  // namespace

bool ArchivesReadable() { return true; }

// Whether the file starts with an archive's signature. Every signature
// but ISO 9660's lies in the first bytes: those, then the five of ISO
// 9660 where they lie, not the 32 KiB between them (a scan of many small
// files would spend its time on them). Read through the stream, whose
// buffer the installer reader has mostly filled with them already.
bool Signed(std::FILE* file) {
    constexpr size_t NEAR = 512, ISO_AT = SIGNATURE_SIZE - 5;
    // Between the two reads it holds what an earlier file left there,
    // where no signature lies.
    static thread_local unsigned char head[SIGNATURE_SIZE];
    size_t got = fseeko(file, 0, SEEK_SET) == 0 ? std::fread(head, 1, NEAR, file) : 0;
    if (got == 0) return false;
    if (ArchiveSignature(head, got)) return true;
    return got == NEAR && fseeko(file, off_t(ISO_AT), SEEK_SET) == 0 &&
           std::fread(&head[ISO_AT], 1, 5, file) == 5 && ArchiveSignature(head, sizeof head);
}

ArchiveWalk WalkArchive(std::FILE* file, const Chain& chain, const ArchiveLimits& limits,
                        ArchiveVisitor* visitor, std::string* kind) {
    if (!Signed(file)) return ArchiveWalk::NotAnArchive;
    Utf8Names names;
    Chain at = chain;
    Walker walker(limits, visitor);
    return walker.EnterFile(fileno(file), at, 1, kind);
}

bool ReadArchiveMember(std::FILE* file, const Chain& members, uint64_t max_size, std::FILE** out,
                       std::string* error) {
    if (!Signed(file)) {
        *error = "not an archive that vorelta reads";
        return false;
    }
    Utf8Names names;
    Finder finder(members);
    ArchiveLimits limits;
    limits.depth = int(members.size());
    limits.max_member_size = max_size;
    Chain at = {std::string()};
    Walker walker(limits, &finder);
    std::string kind;
    if (walker.EnterFile(fileno(file), at, 1, &kind) == ArchiveWalk::NotAnArchive) {
        *error = "not an archive that vorelta reads";
        return false;
    }
    if (finder.found()) {
        *out = finder.found();
        return true;
    }
    *error = !finder.error().empty() ? finder.error()
             : finder.seen()         ? "not found in the archive"
                                     : "no member of that name in the archive";
    return false;
}

}  // namespace reading
