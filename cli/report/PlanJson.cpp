/*
 * Builds JSON values from token summaries and plan rows; only JsonText turns a document into text.
 * PlanObjectsJson takes each reason twice, as the keyword from ReasonKeyword and as the English
 * text of ReasonText, so that scripts read the same words whatever the user's language is.
 */
#include "cli/report/PlanJson.h"

#include "cli/uri/ListedTokenUri.h"

namespace {

// RFC 3339 in UTC, as scripts parse it.
std::string Rfc3339(std::uint64_t ticks) {
    std::string text = DateOf(ticks, true);
    // DateOf gives "2027-01-02 18:55:59"; index 10 is the space between date and time after a
    // four-digit year, where RFC 3339 has its 'T'.
    text[10] = 'T';
    return text + "Z";
}

const char* Decision(bool destroy) { return destroy ? "destroy" : "keep"; }

}  // namespace

nlohmann::json TokenJson(const TokenSummary& token) {
    return {
        {"slot", token.slot},
        {"uri", FormatTokenUri(UriFieldsOf(token))},
        {"label", token.label},
        {"manufacturer", token.manufacturer},
        {"model", token.model},
        {"serial", token.serial},
        {"initialized", (token.flags & CKF_TOKEN_INITIALIZED) != 0},
        {"login_required", (token.flags & CKF_LOGIN_REQUIRED) != 0},
        {"write_protected", (token.flags & CKF_WRITE_PROTECTED) != 0},
        {"pin_pad", (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0},
        {"pin_locked", (token.flags & CKF_USER_PIN_LOCKED) != 0},
    };
}

nlohmann::json TokenListJson(const std::vector<TokenSummary>& tokens) {
    // Made an array at once, so that no tokens give [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const TokenSummary& token : tokens) list.push_back(TokenJson(token));
    return list;
}

nlohmann::json PlanObjectsJson(const std::vector<PlanRow>& rows) {
    nlohmann::json objects = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlanRow& row = rows[i];
        const bool namesCertificate = row.certificateIndex < rows.size();
        // The reason in English, as programs read it, without its "keep: " or "destroy: ",
        // which "decision" says.
        std::string reasonText = ReasonText(rows, i).English();
        // "keep: can decrypt" has its colon at 4, so 6 characters go and "can decrypt" stays; a
        // bare "keep" has none and stays whole.
        const std::size_t colon = reasonText.find(": ");
        if (colon != std::string::npos) reasonText.erase(0, colon + 2);
        objects.push_back({
            {"row", i + 1},
            {"class", ClassName(row.objectClass)},
            {"id", HexBytes(row.id)},
            {"label", row.label},
            {"common_name", row.certificate ? nlohmann::json(row.commonName) : nlohmann::json()},
            {"not_before", row.certificate ? nlohmann::json(Rfc3339(row.notBefore)) : nlohmann::json()},
            {"not_after", row.certificate ? nlohmann::json(Rfc3339(row.notAfter)) : nlohmann::json()},
            {"decision", Decision(row.destroy)},
            {"reason", ReasonKeyword(ShownReason(row))},
            {"reason_text", reasonText},
            {"certificate", namesCertificate ? nlohmann::json(row.certificateIndex + 1) : nlohmann::json()},
            {"dialog_decision", Decision(row.dialogDestroy)},
        });
        // A row that was not looked for in the store has no store_copies at all; an empty array
        // says that the search found nothing.
        if (row.storeSearched) {
            nlohmann::json copies = nlohmann::json::array();
            for (const StoreCopy& copy : row.storeCopies) {
                copies.push_back({{"sha1", copy.sha1}, {"provider", copy.provider}, {"container", copy.container}});
            }
            objects.back()["store_copies"] = copies;
        }
    }
    return objects;
}

std::string JsonText(const nlohmann::json& document) {
    // The replace handler is needed because dump throws by default on invalid UTF-8; the false
    // leaves non-ASCII text unescaped.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
