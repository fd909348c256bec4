#include "cli/report/JsonReport.h"

#include "cli/report/BackupJson.h"
#include "cli/report/Keywords.h"
#include "cli/report/PlanGroups.h"
#include "cli/report/PlanWords.h"
#include "cli/uri/ListedTokenUri.h"
#include "cli/uri/TokenUri.h"
#include "token/CkrNames.h"

namespace {

using nlohmann::json;

const char* Decision(bool destroy) { return destroy ? "destroy" : "keep"; }

const char* OutcomeKeyword(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::kNone:
        return "failed";
    case RunOutcome::kTokensListed:
        return "tokens-listed";
    case RunOutcome::kDryRun:
        return "dry-run";
    case RunOutcome::kNothingToDestroy:
        return "nothing-to-destroy";
    case RunOutcome::kDeclined:
        return "declined";
    case RunOutcome::kDestroyed:
        return "destroyed";
    case RunOutcome::kDestroyFailed:
        return "destroy-failed";
    case RunOutcome::kInterrupted:
        return "interrupted";
    case RunOutcome::kRestored:
        return "restored";
    case RunOutcome::kRestoreFailed:
        return "restore-failed";
    case RunOutcome::kNothingToRestore:
        return "nothing-to-restore";
    case RunOutcome::kPlanChanged:
        return "plan-changed";
    }
    return "failed";
}

const char* AfterKeyword(AfterCheck after) {
    switch (after) {
    case AfterCheck::kGone:
        return "gone";
    case AfterCheck::kStillThere:
        return "still-on-token";
    case AfterCheck::kVanished:
        return "vanished";
    case AfterCheck::kNotChecked:
    case AfterCheck::kPresent:
        break;
    }
    return "present";
}

const char* ChangeKeyword(ChangeKind kind) {
    return kind == ChangeKind::kAdded ? "added" : kind == ChangeKind::kRemoved ? "removed" : "rewritten";
}

// --apply's plan, and what differs from it on the token.
void AddAppliedPlan(const RunRecord& record, json& document) {
    if (record.planFile.empty()) return;
    document["applied_plan"] = {{"file", record.planFile},
                                {"fingerprint", record.planFingerprint.empty() ? json() : json(record.planFingerprint)},
                                {"applied", record.applied}};
    if (record.changes.empty()) return;
    json changes = json::array();
    for (const PlanChange& change : record.changes) {
        changes.push_back({{"change", ChangeKeyword(change.kind)},
                           {"class", ClassKeyword(change.objectClass)},
                           {"id", HexBytes(change.id)},
                           {"label", change.label}});
    }
    document["plan_changes"] = changes;
}

// Whether the certificate a reason names is the object's successor, or the one it goes with.
bool NamesSuccessor(PlanReason reason) {
    return reason == PlanReason::kSupersededBy || reason == PlanReason::kSharesKey ||
           reason == PlanReason::kCanDecrypt || reason == PlanReason::kSuccessorNotInForce ||
           reason == PlanReason::kSuccessorKeyMissing || reason == PlanReason::kRenewedSameKey;
}

json CertificateJson(const CertificateRecord& facts) {
    json usages = nullptr;
    if (facts.hasKeyUsage) usages = KeyUsageNames(facts.keyUsage);
    json extended = nullptr;
    if (facts.hasExtendedKeyUsage) extended = facts.extendedKeyUsage;
    return {
        {"subject", facts.subject},
        {"issuer", facts.issuer},
        {"serial", facts.serial},
        {"sha256", facts.sha256},
        {"public_key_sha256", facts.publicKeySha256},
        {"key_usage", usages},
        {"extended_key_usage", extended},
        {"ca", facts.authority},
    };
}

json ObjectJson(const RunRecord& record, std::size_t index, const std::vector<std::size_t>& rowOf) {
    const ObjectRecord& object = record.objects[index];
    const bool names = object.named < record.objects.size();
    json related = json::object();
    if (names) related[NamesSuccessor(object.reason) ? "successor" : "certificate"] = record.objects[object.named].ref;
    if (object.idNames < record.objects.size()) related["id_names"] = record.objects[object.idNames].ref;
    json entry = {
        {"row", rowOf[index] + 1},
        {"ref", object.ref},
        {"uri", object.uri},
        {"handle", object.handle},
        {"class", ClassKeyword(object.objectClass)},
        {"id", HexBytes(object.id)},
        {"label", object.label},
        {"key_type", object.hasKeyType ? json(KeyTypeKeyword(object.keyType)) : json()},
        {"common_name", object.certificate ? json(object.facts.commonName) : json()},
        {"not_before", object.certificate ? json(Rfc3339(object.facts.notBefore)) : json()},
        {"not_after", object.certificate ? json(Rfc3339(object.facts.notAfter)) : json()},
        {"decision", Decision(object.destroy)},
        {"reason", ReasonKeyword(object.reason)},
        {"reason_text", ReasonWords(record, index).English()},
        {"certificate", names ? json(rowOf[object.named] + 1) : json()},
        {"related", related},
        {"dialog_decision", Decision(object.dialogDestroy)},
        {"safe_decision", Decision(object.safeDestroy)},
    };
    if (const char* pairing = PairingKeyword(object.pairing)) entry["pairing"] = pairing;
    if (object.certificate) entry.update(CertificateJson(object.facts));
    if (!object.fingerprint.empty()) entry["fingerprint"] = object.fingerprint;
    if (object.after != AfterCheck::kNotChecked) entry["after"] = AfterKeyword(object.after);
    if (object.result != DestroyResult::kNotTried) {
        entry["result"] = object.result == DestroyResult::kDestroyed  ? "destroyed"
                          : object.result == DestroyResult::kHeldBack ? "not-tried"
                                                                      : DescribeRv(object.rv);
    }
    if (object.storeSearched) {
        json copies = json::array();
        for (const StoreCopyRecord& stored : object.storeCopies) {
            json copy = {{"sha1", stored.copy.sha1}, {"provider", stored.copy.provider},
                         {"container", stored.copy.container}};
            if (stored.tried) copy["result"] = stored.removed ? "removed" : stored.error;
            copies.push_back(copy);
        }
        entry["store_copies"] = copies;
    }
    return entry;
}

void AddPlan(const RunRecord& record, json& document) {
    const std::vector<PlanSection> sections = GroupPlan(record.objects);
    const std::vector<std::size_t> order = ShownOrder(sections);
    std::vector<std::size_t> rowOf(record.objects.size(), 0);
    for (std::size_t row = 0; row < order.size(); ++row) rowOf[order[row]] = row;
    json objects = json::array();
    for (std::size_t index : order) objects.push_back(ObjectJson(record, index, rowOf));
    const std::size_t count = record.ToDestroy();
    document["time"] = Rfc3339(record.time);
    if (record.hiddenObjects > 0) {
        document["hidden_from_search"] = {{"class", ClassKeyword(record.hiddenClass)},
                                          {"objects", record.hiddenObjects}};
    }
    document["objects"] = objects;
    if (!record.fingerprint.empty()) {
        document["fingerprint"] = {{"sha256", record.fingerprint}, {"objects", record.objects.size()}};
    }
    if (record.checked) {
        document["checked_after"] = {{"still_on_token", record.CountAfter(AfterCheck::kStillThere)},
                                     {"vanished", record.CountAfter(AfterCheck::kVanished)}};
    }
    document["to_destroy"] = count;
    document["to_keep"] = record.objects.size() - count;
    document["summary"] = {
        {"objects", record.objects.size()}, {"to_destroy", count},
        {"to_keep", record.objects.size() - count}, {"destroyed", record.Destroyed()},
        {"failed", record.Failed()},         {"remaining", record.Remaining()},
    };
    if (record.outcome == RunOutcome::kDestroyed || record.outcome == RunOutcome::kDestroyFailed ||
        record.outcome == RunOutcome::kInterrupted) {
        document["destroyed"] = record.Destroyed();
        document["destroy_failed"] = record.Failed();
    }
    if (record.storeCleared) {
        std::size_t removed = 0, failed = 0;
        for (const ObjectRecord& object : record.objects) {
            for (const StoreCopyRecord& copy : object.storeCopies) {
                removed += copy.tried && copy.removed ? 1 : 0;
                failed += copy.tried && !copy.removed ? 1 : 0;
            }
        }
        document["store_copies_removed"] = removed;
        document["store_copies_failed"] = failed;
    }
}

}  // namespace

json TokenJson(const TokenSummary& token) {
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

json TokenListJson(const std::vector<TokenSummary>& tokens) {
    json list = json::array();
    for (const TokenSummary& token : tokens) list.push_back(TokenJson(token));
    return list;
}

json RecordJson(const RunRecord& record, const std::string& version) {
    json document = {
        {"format_version", kRecordFormatVersion},
        {"tool", {{"name", "velkor-clean"}, {"version", version}}},
        {"rule", record.rule == PlanRule::kCautious ? "safe" : "dialog"},
        {"dry_run", record.dryRun},
    };
    if (record.tokenChosen) document["token"] = TokenJson(record.token);
    if (!record.tokens.empty() || record.outcome == RunOutcome::kTokensListed) {
        document["tokens"] = TokenListJson(record.tokens);
    }
    if (record.planned) AddPlan(record, document);
    if (record.backup.wanted) document["backup"] = BackupJson(record);
    if (record.restore.asked) document["restore"] = RestoreJson(record.restore);
    AddAppliedPlan(record, document);
    document["outcome"] = OutcomeKeyword(record.outcome);
    if (!record.interrupt.empty()) document["signal"] = record.interrupt;
    if (!record.error.empty()) document["error"] = record.error;
    document["exit_status"] = record.exitStatus;
    return document;
}

std::string JsonText(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool StringMember(const json& object, const char* key, std::string& value) {
    if (!object.is_object()) return false;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    value = found->get<std::string>();
    return true;
}
