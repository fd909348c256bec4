// --also-destroy: objects that the plan keeps and that the user names, by the ref or the URI
// that the record gives, to be destroyed as well. Checked on the record alone, before the
// plan is shown: a name that cannot be carried out safely is refused, and nothing goes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"

enum class AlsoDestroyRefusal {
    kNone,
    kNoMatch,              // no object has this ref or URI
    kSeveralMatch,         // more than one has it
    kDataObject,           // data objects always stay
    kKeyOfKeptCertificate, // a key of `certificate`, which stays
    kKeysMayDecrypt,       // a certificate whose keys may decrypt, named without them (`key`)
};

struct AlsoDestroyChoice {
    std::vector<std::size_t> objects;  // record indexes, each once, of what the plan keeps
    AlsoDestroyRefusal refusal = AlsoDestroyRefusal::kNone;
    std::string name;                  // the refused one
    std::size_t object = kNoCertificate;       // the object it names, where it names one
    std::size_t certificate = kNoCertificate;  // kKeyOfKeptCertificate: the certificate that stays
    std::size_t key = kNoCertificate;          // kKeysMayDecrypt: a key that was not named
};

// Marks a named object to be destroyed, with the reason `named`, for no certificate's sake.
void MarkNamedByUser(ObjectRecord& object);

AlsoDestroyChoice ChooseAlsoDestroyed(const RunRecord& record, const std::vector<std::string>& names);

// "--also-destroy 'X': a key of sign-2028, which stays; nothing was changed".
Words AlsoDestroyRefusalWords(const RunRecord& record, const AlsoDestroyChoice& choice);
