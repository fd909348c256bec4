#include "cli/Catalogue.h"

// Until the exe carries the catalogue's string tables, every text stays English.
void OpenCatalogue() {}

const char* Translate(const char* english) { return english; }

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
    return count == 1 ? singular : plural;
}
