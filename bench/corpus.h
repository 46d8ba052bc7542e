// The benchmark corpus: real files of the kind screen-saver packages carry,
// fetched by bench/fetch-corpus into build/corpus/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

extern const char* const kCorpusFiles[7];

// The corpus folder: $VORELTA_CORPUS_DIR, else build/corpus below the
// current directory.
std::string CorpusDir();

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

}  // namespace bench
