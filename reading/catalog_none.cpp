// The build without SQLite (the Win32 tool) keeps no catalogue.
#include "reading/catalog.h"

namespace reading {

// The unique_ptr to Database can only be destroyed where that type is complete, so this empty
// definition must precede the destructor below.
struct Catalog::Database {};

bool CatalogsKept() { return false; }

Catalog::Catalog() = default;
Catalog::~Catalog() = default;

bool Catalog::Open(const std::string&, std::string* error) {
    *error = "this build of vorelta keeps no catalogue";
    return false;
}
// No file is ever held as unchanged, since db_ stays null and nothing is stored.
bool Catalog::Unchanged(const std::string&, uint64_t, int64_t) { return false; }
bool Catalog::Add(const std::string&, std::string* error) {
    *error = "this build of vorelta keeps no catalogue";
    return false;
}
void Catalog::Root(const std::string&) {}
uint64_t Catalog::MarkGone() { return 0; }
bool Catalog::Commit(std::string*) { return false; }

}  // namespace reading
