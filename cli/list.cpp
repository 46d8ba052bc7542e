// vorelta list: what running the installer would do to a system, as text
// for people or as one JSON document for programs. Either is printed while
// the table is walked, each entry's row as the walk reaches it, so a table
// of a million records takes the memory of a table of two.
#include "cli/check.h"
#include "cli/cli.h"
#include "reading/installer_file.h"
#include "cli/json.h"
#include "system/files.h"
#include "system/terminal.h"
#include "system/messages.h"
#include "cli/console.h"
#include "reading/resources.h"
#include "reading/stub_details.h"
#include "reading/targets.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace sys;
using namespace reading;

namespace cli {
namespace {

// The share of the installed size the entry takes in the file.
double Ratio(const EntryInfo& info) {
    uint64_t size = info.installed_size();
    return size ? double(info.entry.stored_size) / double(size) : 1.0;
}

// A target path shows host text (Windows directory, base name) as it
// stands, for PrintLine or JsonString to escape, and the extension,
// package text, through the code page.
std::string PathText(const EntryTarget& target, const InstallerOptions& options, bool json) {
    std::string prefix = target.windows_path.substr(
        0, target.windows_path.size() - target.extension.size());
    if (json)
        return JsonHostText(prefix) + PackageTextToUtf8(target.extension, options.place.page);
    return prefix + PackageTextForTerminal(target.extension, options.place.page);
}

// A listing in the order it is printed: the head once the table's end is
// known, a row for each entry as the walk reaches it, the rest once every
// entry has been examined and the anomalies are known. Rows are printed,
// never kept.
class Listing {
public:
    Listing(const InstallerOptions& options, const InstallerModel& model, const StubDetails& details)
        : options_(options), model_(model), details_(details), base_(InstallerBaseName(options)) {}
    virtual ~Listing() = default;
    virtual void Head() = 0;
    void Add(const EntryInfo& info) {
        Row(info, TargetOf(info.index, info.entry, model_.first_file_number,
                           options_.place.windows_dir, base_, options_.place.page));
        ++rows_;
    }
    virtual void Tail() = 0;

protected:
    virtual void Row(const EntryInfo& info, const EntryTarget& target) = 0;
    // The directories are made only for a second entry.
    std::vector<std::string> Directories() const {
        return rows_ > 1 ? DataDirectories(options_.place.windows_dir, base_) : std::vector<std::string>();
    }

    const InstallerOptions& options_;
    const InstallerModel& model_;
    const StubDetails& details_;
    const std::string base_;
    uint64_t rows_ = 0;
};

class JsonListing : public Listing {
public:
    using Listing::Listing;

    void Head() override {
        const InstallerOptions& o = options_;
        std::string out = JsonDocumentStart();
        out += "  " + JsonKey("file") + JsonString(JsonHostText(model_.path)) + ",\n";
        out += "  " + JsonKey("file_size") + JsonNumber(model_.file_size) + ",\n";
        out += "  " + JsonKey("code_page") + JsonString(CodePageName(o.place.page)) + ",\n";
        out += "  " + JsonKey("package_start") +
               (model_.located ? JsonNumber(model_.package_start) : std::string("null")) + ",\n";
        if (model_.header_read) {
            out += "  " + JsonKey("title") +
                   JsonString(PackageTextToUtf8(model_.title, o.place.page)) + ",\n";
            out += "  " + JsonKey("shown_title") +
                   JsonString(PackageTextToUtf8(TrimmedTitle(model_.title), o.place.page)) + ",\n";
            out += "  " + JsonKey("first_file_number") + JsonNumber(model_.first_file_number) +
                   ",\n";
        }
        out += "  " + JsonKey("icon") + "[";
        for (size_t i = 0; i < details_.icon.size(); ++i) {
            const IconImage& image = details_.icon[i];
            out += std::string(i ? ", " : "") + "{" + JsonKey("width") + JsonNumber(image.width) +
                   ", " + JsonKey("height") + JsonNumber(image.height) + ", " +
                   JsonKey("bit_count") + JsonNumber(image.bit_count) + ", " + JsonKey("png") +
                   (image.png ? "true" : "false") + "}";
        }
        out += "],\n  " + JsonKey("version_info");
        if (details_.has_version) {
            const VersionInfo& v = details_.version;
            out += "{" + JsonKey("file_version") +
                   (v.fixed ? JsonString(VersionText(v.file_version)) : std::string("null")) +
                   ", " + JsonKey("product_version") +
                   (v.fixed ? JsonString(VersionText(v.product_version)) : std::string("null")) +
                   ", " + JsonKey("strings") + "{";
            for (size_t i = 0; i < v.strings.size(); ++i)
                out += std::string(i ? ", " : "") + JsonString(v.strings[i].first) + ": " +
                       JsonString(v.strings[i].second);
            out += "}},\n";
        } else {
            out += "null,\n";
        }
        out += "  " + JsonKey("windows_directory") + JsonString(JsonHostText(o.place.windows_dir)) + ",\n";
        out += "  " + JsonKey("base_name") + JsonString(JsonHostText(base_)) + ",\n";
        out += "  " + JsonKey("table_terminated") + JsonBool(model_.terminated) + ",\n";
        out += "  " + JsonKey("entries") + "[";
        PutText(stdout, out);
    }

    void Row(const EntryInfo& info, const EntryTarget& target) override {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.4f", Ratio(info));
        std::string out = rows_ ? ",\n    {" : "\n    {";
        out += JsonKey("index") + JsonNumber(info.index) + ", ";
        out += JsonKey("path") + JsonString(PathText(target, options_, true)) + ", ";
        out += JsonKey("offset") + JsonNumber(info.entry.offset) + ", ";
        out += JsonKey("stored_size") + JsonNumber(info.entry.stored_size) + ", ";
        out += JsonKey("unpacked_size") + JsonNumber(info.entry.unpacked_size) + ", ";
        out += JsonKey("installed_size") + JsonNumber(info.installed_size()) + ", ";
        out += JsonKey("method") + JsonString(info.compressed() ? "compressed" : "stored") + ", ";
        out += JsonKey("ratio") + ratio + "}";
        PutText(stdout, out);
    }

    void Tail() override {
        const InstallerOptions& o = options_;
        std::string out = rows_ ? "\n  ],\n" : "],\n";
        out += "  " + JsonKey("directories") + "[";
        std::vector<std::string> dirs = Directories();
        for (size_t i = 0; i < dirs.size(); ++i)
            out += (i ? ", " : "") + JsonString(JsonHostText(dirs[i]));
        out += "],\n";
        std::string long_path = JsonHostText(ProfileLongPath(o.place.windows_dir, base_));
        out += "  " + JsonKey("system_ini") + "{" + JsonKey("file") + JsonString("system.ini") +
               ", " + JsonKey("section") + JsonString("boot") + ", " + JsonKey("key") +
               JsonString("SCRNSAVE.EXE") + ", " + JsonKey("value_short_form_of") +
               JsonString(long_path) + "},\n";
        out += "  " + JsonKey("install_size_total") + JsonNumber(model_.shown_total()) + ",\n";
        out += "  " + JsonKey("install_size_total_text") +
               JsonString(WithThousands(model_.shown_total())) + ",\n";
        out += JsonSignature(model_);
        out += JsonAnomalies(model_) + "\n}\n";
        PutText(stdout, out);
    }
};

// Host text goes to PrintLine as it stands, which escapes it; package text
// is escaped before, where its code page is known.
class TextListing : public Listing {
public:
    using Listing::Listing;

    void Head() override {
        PrintLine("installer: " + model_.path + " (package at offset " +
                  JsonNumber(model_.package_start) + ")");
        PrintLine("title: \"" + PackageTextForTerminal(model_.title, options_.place.page) + "\"");
        PrintLine("first file number: " + JsonNumber(model_.first_file_number));
        std::string icon;
        for (const IconImage& image : details_.icon)
            icon += (icon.empty() ? "" : ", ") + IconImageText(image);
        PrintLine("icon: " + (icon.empty() ? std::string("none") : icon));
        if (!details_.has_version) {
            PrintLine("version details: none");
        } else {
            const VersionInfo& v = details_.version;
            PrintLine("version details:" +
                      (v.fixed ? " file " + VersionText(v.file_version) + ", product " +
                                     VersionText(v.product_version)
                               : std::string()));
            for (const auto& pair : v.strings) PrintLine("  " + pair.first + ": " + pair.second);
        }
        char heading[128];
        std::snprintf(heading, sizeof heading, "%5s %10s %10s %10s %-10s %6s  %s", "index",
                      "offset", "stored", "unpacked", "method", "ratio", "installed as");
        PrintLine(heading);
    }

    // A stored entry's record says 0 unpacked: what it installs is its
    // stored bytes, shown as the unpacked size, the method saying "stored".
    void Row(const EntryInfo& info, const EntryTarget& target) override {
        char numbers[128];
        std::snprintf(numbers, sizeof numbers,
                      "%5u %10" PRIu32 " %10" PRIu32 " %10" PRIu64 " %-10s %5.1f%%  ",
                      unsigned(info.index), info.entry.offset, info.entry.stored_size,
                      info.installed_size(), info.compressed() ? "compressed" : "stored",
                      Ratio(info) * 100.0);
        PrintLine(numbers + PathText(target, options_, false));
    }

    void Tail() override {
        std::vector<std::string> dirs = Directories();
        if (!dirs.empty()) PrintLine("directories made:");
        for (const std::string& dir : dirs) PrintLine("  " + dir);
        PrintLine("system.ini: [boot] SCRNSAVE.EXE = the short form of " +
                  ProfileLongPath(options_.place.windows_dir, base_));
        PrintLine("install total: " + WithThousands(model_.shown_total()) + " bytes");
        if (model_.signature.state == SignatureState::Present)
            PrintLine(SignatureLine(model_.signature));
    }
};

}  // namespace

std::string InstallerBaseName(const InstallerOptions& options) {
    if (!options.name.empty()) return options.name;
    return options.installer == STANDARD_STREAM ? STANDARD_INPUT_BASE
                                                : reading::InstallerBaseName(options.installer);
}

namespace {

int ListInstaller(const InstallerOptions& options) {
    InputFile file;
    InstallerModel model;
    // A file with no listing gets check's verdict document, so that each
    // file named gives one.
    if (!LoadInstallerHead(file, options.installer, &model, /*report_kind=*/!options.json)) {
        if (options.json)
            PrintVerdictJson(options, model, RefusedFileVerdict(model),
                             std::vector<EntryFindings>());
        return EXIT_BAD_INPUT;
    }
    bool readable = model.located && model.header_read;
    StubDetails details = ReadStubDetails(file, model);
    if (!details.error.empty())
        ReportWarning(model.path, NO_OFFSET,
                      "the installer's own resources cannot be read: " + details.error);
    std::unique_ptr<Listing> listing;
    if (options.json)
        listing.reset(new JsonListing(options, model, details));
    else if (readable)
        listing.reset(new TextListing(options, model, details));
    if (listing) listing->Head();
    InstallPlace place = options.place;
    VisitEntries(file, &model, [&](const EntryInfo& info) {
        NoteEntry(info, model.first_file_number, &place);
        if (listing) listing->Add(info);
    });
    if (listing) listing->Tail();
    if (readable) WarnAboutInstalledNames(options, model.path, place);
    ReportAnomalies(model);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportError(std::string(), NO_OFFSET, "cannot write the listing: " + LastErrorText());
        return EXIT_BAD_INPUT;
    }
    // What the listing met is what check would report too: the same status.
    bool anomalous = !model.anomalies.empty() || model.anomalies_not_kept != 0;
    return readable && model.terminated && !anomalous ? EXIT_OK : EXIT_BAD_INPUT;
}

}  // namespace

int RunList(const InstallerOptions& options) { return RunEachInstaller(options, ListInstaller); }

}  // namespace cli
