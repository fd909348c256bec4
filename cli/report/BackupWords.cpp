/*
 * Words what a backup can hold before the destroys, and a restore before and after it runs.
 * SaveableWords sorts the objects that go into three counts and gives a line for each that is not
 * 0; RestorePlanWords lists a backup's objects, and RestoredSummary totals their results. Values
 * are passed apart from the sentence, so they must match its %s marks in number and order.
 */
#include "cli/report/BackupWords.h"

#include <string>

#include "cli/report/PlanWords.h"
#include "cli/report/TextTable.h"

std::vector<Words> SaveableWords(const RunRecord& record, bool noBackup) {
    std::size_t saveable = 0, privateKeys = 0, others = 0;
    for (const ObjectRecord& object : record.objects) {
        if (!object.destroy) continue;
        // Tested before the class, so each object that goes falls in one count: two saveable
        // certificates, a private key and a data object that cannot be saved give 2, 1 and 1, and
        // so three lines.
        if (object.saveable) {
            ++saveable;
        } else if (object.objectClass == CKO_PRIVATE_KEY) {
            ++privateKeys;
        } else {
            ++others;
        }
    }
    std::vector<Words> lines;
    // `noBackup` changes this line alone; what cannot be saved is told either way.
    if (saveable > 0) {
        lines.push_back(noBackup ? TrPlural("--no-backup: the %s certificate or public key that goes is not saved first.",
                                            "--no-backup: the %s certificates and public keys that go are not saved first.",
                                            saveable, {std::to_string(saveable)})
                                 : TrPlural("%s certificate or public key that goes is saved first; --restore puts it back.",
                                            "%s certificates and public keys that go are saved first; --restore puts them back.",
                                            saveable, {std::to_string(saveable)}));
    }
    if (privateKeys > 0) lines.push_back(Tr("Private keys cannot be saved: a destroyed key is gone for good."));
    if (others > 0) {
        lines.push_back(TrPlural("%s other object that goes cannot be saved.",
                                 "%s other objects that go cannot be saved.", others, {std::to_string(others)}));
    }
    return lines;
}

// Fills only the class, ID and label of a blank ObjectRecord, so that ObjectWords can name a
// backup's object like one of the plan's.
Words RestoredObjectWords(const RestoredObject& object) {
    ObjectRecord shown;
    shown.objectClass = object.objectClass;
    shown.id = object.id;
    shown.label = object.label;
    return ObjectWords(shown);
}

std::vector<Words> RestorePlanWords(const RestoreRecord& restore) {
    std::vector<Words> lines;
    lines.push_back(Tr("Backup %s, made %s of token '%s' (serial %s):",
                       {Printable(restore.folder), restore.time, Printable(restore.label), Printable(restore.serial)}));
    // Whatever is not kOnTheToken reads as "to put back", kCreated and kFailed included, so these
    // words fit only before the restore acts.
    for (const RestoredObject& object : restore.objects) {
        lines.push_back(object.result == RestoreResult::kOnTheToken
                            ? Tr("  %s: on the token already", {RestoredObjectWords(object)})
                            : Tr("  %s: to put back", {RestoredObjectWords(object)}));
    }
    return lines;
}

Words RestoredSummary(const RestoreRecord& restore) {
    // The plural form follows this number, not the created ones. Objects still kNotTried are in
    // none of the three counts.
    const std::size_t there = restore.Count(RestoreResult::kOnTheToken);
    return TrPlural("%s put back, %s failed; %s was on the token already.",
                    "%s put back, %s failed; %s were on the token already.", there,
                    {std::to_string(restore.Count(RestoreResult::kCreated)), std::to_string(restore.Count(RestoreResult::kFailed)),
                     std::to_string(there)});
}
