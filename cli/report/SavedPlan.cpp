/*
 * Turns the text of a saved plan into a SavedPlan, or into one message that says why it can't be
 * used. The checks run from the outside in: JSON at all, the format version, the shape of a dry
 * run with its token, the rule, then each object. The first check that fails sets the message and
 * ends the reading. Keywords are matched by running the functions that produce them, so no second
 * table of spellings is kept here. Links between objects are settled last, once their number is
 * known.
 */
#include "cli/report/SavedPlan.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "cli/report/JsonReport.h"
#include "cli/report/Keywords.h"

namespace {

using nlohmann::json;

// The decoded bytes are thrown away; only the verdict of ParseHex counts.
bool IsHex(const std::string& text) {
    std::string bytes;
    return ParseHex(text, bytes);
}

// The class a keyword of ClassKeyword names; false for none.
bool ClassOfKeyword(const std::string& keyword, CK_OBJECT_CLASS& objectClass) {
    const CK_OBJECT_CLASS known[] = {CKO_CERTIFICATE, CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_SECRET_KEY, CKO_DATA,
                                     kClassUnreadable};
    for (CK_OBJECT_CLASS candidate : known) {
        if (ClassKeyword(candidate) != keyword) continue;
        objectClass = candidate;
        return true;
    }
    // A vendor's class, in decimal; read back, it must give the same keyword.
    if (keyword.empty() || keyword.size() > 10 || keyword.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // Ten digits at most fit an unsigned long long, so strtoull can't overflow here.
    const unsigned long long number = std::strtoull(keyword.c_str(), nullptr, 10);
    objectClass = static_cast<CK_OBJECT_CLASS>(number);
    // Where CK_OBJECT_CLASS has 32 bits, 4294967297 would be cut to 1; comparing with the uncut
    // number refuses it. "1" is refused too: it gets here only because CKO_CERTIFICATE has another
    // keyword.
    return number == objectClass && ClassKeyword(objectClass) == keyword;
}

// The reason of a keyword of ReasonKeyword; kUndecided for none.
PlanReason ReasonOfKeyword(const std::string& keyword) {
    // kNamedByUser is the last reason.
    for (int value = 0; value <= static_cast<int>(PlanReason::kNamedByUser); ++value) {
        // The walk relies on the reasons being numbered without a gap from 0; one added after
        // kNamedByUser would be read as undecided.
        const auto reason = static_cast<PlanReason>(value);
        if (keyword == ReasonKeyword(reason)) return reason;
    }
    return PlanReason::kUndecided;
}

// Reason and certificate may be missing or unknown without harm to the entry; the other members
// are required. On false, `saved` may be half filled, and the caller drops it.
bool ReadObject(const json& entry, SavedObject& saved) {
    std::string decision, objectClass, id;
    if (!StringMember(entry, "fingerprint", saved.seen.fingerprint) || !StringMember(entry, "decision", decision) ||
        !StringMember(entry, "class", objectClass) || !StringMember(entry, "id", id) ||
        !StringMember(entry, "label", saved.seen.label)) {
        return false;
    }
    if (decision != "destroy" && decision != "keep") return false;
    // The ID is kept as bytes, the fingerprint as its 64 hex digits, which stand for 32 bytes.
    if (!ParseHex(id, saved.seen.id) || !IsHex(saved.seen.fingerprint) || saved.seen.fingerprint.size() != 64) {
        return false;
    }
    if (!ClassOfKeyword(objectClass, saved.seen.objectClass)) return false;
    saved.destroy = decision == "destroy";
    std::string reason;
    if (StringMember(entry, "reason", reason)) saved.reason = ReasonOfKeyword(reason);
    // The row of the certificate the reason names; rows are the document's order, from 1.
    const auto row = entry.find("certificate");
    // Row 3 becomes index 2. Row 0 is left out because the subtraction would wrap round. The upper
    // bound has to wait, since a row may name an object further down.
    if (row != entry.end() && row->is_number_unsigned() && *row >= 1) saved.named = row->get<std::size_t>() - 1;
    return true;
}

// The slot is optional, and without it token.slot keeps its value; the four strings are what a
// plan must have.
bool ReadToken(const json& document, TokenSummary& token) {
    const auto found = document.find("token");
    if (found == document.end() || !found->is_object()) return false;
    const auto slot = found->find("slot");
    if (slot != found->end() && slot->is_number_unsigned()) token.slot = slot->get<CK_SLOT_ID>();
    return StringMember(*found, "label", token.label) && StringMember(*found, "manufacturer", token.manufacturer) &&
           StringMember(*found, "model", token.model) && StringMember(*found, "serial", token.serial);
}

}  // namespace

// On false, `plan` may already hold the new token and fingerprint, so a caller must not use it
// then.
bool ReadSavedPlan(const std::string& text, SavedPlan& plan, Words& why) {
    // With false as its third argument the parser throws nothing and returns a discarded value for
    // malformed text.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        why = Tr("it is no JSON document");
        return false;
    }
    const auto version = document.find("format_version");
    if (version == document.end() || !version->is_number_integer() || *version != kRecordFormatVersion) {
        // dump() gives the value as JSON, so a version written as a string is shown with its
        // quotes.
        const std::string given = version == document.end() ? std::string("none") : version->dump();
        why = Tr("its format_version is %s, and this velkor-clean reads %s",
                 {given, std::to_string(kRecordFormatVersion)});
        return false;
    }
    std::string outcome, rule;
    const auto dryRun = document.find("dry_run");
    const auto objects = document.find("objects");
    const auto fingerprint = document.find("fingerprint");
    // The order matters: each iterator is compared with end() before it is read, and the
    // fingerprint is known to be an object before its member is looked up. The record of a run
    // that was not dry fails here.
    const bool isPlan = StringMember(document, "outcome", outcome) && outcome == "dry-run" &&
                        dryRun != document.end() && *dryRun == true && objects != document.end() &&
                        objects->is_array() && fingerprint != document.end() && fingerprint->is_object() &&
                        StringMember(*fingerprint, "sha256", plan.fingerprint) && IsHex(plan.fingerprint) &&
                        ReadToken(document, plan.token);
    if (!isPlan) {
        why = Tr("it is no plan: a plan is what velkor-clean --dry-run --json writes");
        return false;
    }
    // The result needs no check: a rule left empty is neither of the two names and is refused
    // below.
    StringMember(document, "rule", rule);
    if (rule != "safe" && rule != "dialog") {
        why = Tr("its rule '%s' is none that this velkor-clean knows", {rule});
        return false;
    }
    plan.rule = rule == "safe" ? PlanRule::kCautious : PlanRule::kDialog;
    plan.objects.clear();
    for (const json& entry : *objects) {
        SavedObject saved;
        if (!ReadObject(entry, saved)) {
            why = Tr("it is no plan: an object lacks its fingerprint, class, ID, label or decision");
            return false;
        }
        plan.objects.push_back(std::move(saved));
    }
    // With 5 objects the last index is 4, so a reason that names row 6 (index 5) loses its link,
    // while the object and its decision stay.
    for (SavedObject& saved : plan.objects) {
        if (saved.named >= plan.objects.size()) saved.named = kNoCertificate;
    }
    return true;
}
