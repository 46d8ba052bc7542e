// Writes the fuzz targets' seed corpora: make_seeds OUTDIR [FILES_DIR].
// OUTDIR/<target>/ receives small installers, packages and streams made with
// the test PE writer and the encoder; the files of FILES_DIR (the benchmark
// corpus, when fetched) give real content, cut to a few kilobytes so that
// the fuzzers stay fast.
#include "encoder/encoder.h"
#include "package/format.h"
#include "entries.h"
#include "pe_writer.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t REAL_FILE_CUT = 6000;

std::string out_dir;

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
    std::string dir = out_dir + "/" + target;
    mkdir(out_dir.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) {
        std::perror(dir.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

using testpe::Compress;
using testpe::Compressed;
using testpe::Stored;

// The decoder target's input: flags 0 (stored size = stream length), the
// unpacked size in 2 bytes, no adjustment, the stream.
std::string DecoderSeed(const std::string& data, const std::string& stream) {
    std::string s(5, '\0');
    s[1] = char(data.size());
    s[2] = char(data.size() >> 8);
    return s + stream;
}

std::string ReadCut(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        bytes.resize(REAL_FILE_CUT);
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR [FILES_DIR]\n");
        return 2;
    }
    out_dir = argv[1];

    std::vector<std::pair<std::string, std::string>> contents = {
        {"text", "A screen saver draws fish in a tank. Fish swim; the tank bubbles. "
                 "A screen saver draws fish in a tank.\r\n"},
        {"run", std::string(700, 'A')},
        {"spaces", std::string(64, ' ') + "x" + std::string(40, ' ')},
        {"byte", "Q"},
        {"ramp", [] {
             std::string s;
             for (int i = 0; i < 3000; ++i) s += char(i * 7 + (i >> 5));
             return s;
         }()},
    };
    if (argc > 2) {
        if (DIR* d = opendir(argv[2])) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') continue;
                std::string bytes = ReadCut(std::string(argv[2]) + "/" + e->d_name);
                if (!bytes.empty()) contents.push_back({e->d_name, bytes});
            }
            closedir(d);
        }
    }

    for (const auto& [name, data] : contents) {
        Write("decoder_fuzz", name, DecoderSeed(data, Compress(data)));
        Write("decoder_fuzz", name + ".fast", DecoderSeed(data, Compress(data, encoder::Level::Fast)));
    }

    // Packages: the table and install targets take the package alone, laid
    // out for the default test PE; the locator and tool targets take whole
    // installers.
    const testpe::PeImage pe = testpe::BuildPe();
    struct Pack {
        std::string name, title;
        uint16_t first_number;
        std::vector<testpe::Entry> entries;
    };
    std::vector<Pack> packs = {
        {"empty", "Nothing", 0, {}},
        {"saver", "Fish Tank", 1, {Compressed(contents[0].second)}},
        {"stored", "Stored Things  ", 19,
         {Stored("MZ saver"), Stored("data"), Stored("third", ".TMP")}},
        {"mixed", "Mixed 32 characters title here!!", 9998,
         {Compressed(contents[0].second), Stored("settings"), Compressed(contents[1].second, ".BMP"),
          Stored("x", ".W"), Compressed(contents[4].second, ".RAW")}},
    };
    if (contents.size() > 5) {
        Pack real{"real", "Real Files", 1, {}};
        for (size_t i = 5; i < contents.size(); ++i) real.entries.push_back(Compressed(contents[i].second, ".BIN"));
        packs.push_back(real);
    }
    for (const Pack& p : packs) {
        std::string package = testpe::BuildPackage(pe.package_start, p.title, p.first_number, p.entries);
        Write("table_fuzz", p.name, package);
        Write("install_fuzz", p.name, package);
        std::string installer = testpe::BuildInstaller(p.title, p.first_number, p.entries);
        Write("locator_fuzz", p.name, installer);
        Write("tool_fuzz", p.name, installer);
        // As pack writes it now, with the integrity record to verify.
        Write("tool_fuzz", p.name + ".record", testpe::WithIntegrityRecord(installer, pe.package_start));
    }

    // Installers laid out otherwise, for the locator and the tool.
    struct Layout {
        std::string name;
        testpe::PeOptions options;
    };
    std::vector<Layout> layouts(5);
    layouts[0].name = "reloc-after";
    layouts[0].options.sections_after = {".reloc"};
    layouts[1].name = "no-rsrc";
    layouts[1].options.with_rsrc = false;
    layouts[2].name = "no-sections";
    layouts[2].options.number_of_sections = 0;
    layouts[3].name = "numbered-first";
    layouts[3].options.lastres_first = false;
    layouts[4].name = "big-placeholder";
    layouts[4].options.placeholder_size = 600;
    for (const Layout& l : layouts) {
        std::string installer = testpe::BuildInstaller("Layout", 1, {Stored("saver"), Stored("data")}, l.options);
        Write("locator_fuzz", l.name, installer);
        Write("tool_fuzz", l.name, installer);
    }
    return 0;
}
