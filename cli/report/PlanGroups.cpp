#include "cli/report/PlanGroups.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "cli/report/Keywords.h"

namespace {

using Objects = std::vector<ObjectRecord>;

bool IsKeyLike(const ObjectRecord& object) {
    return !object.certificate && object.objectClass != CKO_CERTIFICATE && object.objectClass != CKO_DATA &&
           object.objectClass != kClassUnreadable;
}

bool IsHoldersCertificate(const ObjectRecord& object) { return object.certificate && !object.facts.authority; }

// The certificate a key is shown under: the one its reason names.
std::size_t CertificateOf(const Objects& objects, const ObjectRecord& object) {
    const bool names = object.reason == PlanReason::kWithCertificate ||
                       object.reason == PlanReason::kClaimedByCertificate || object.reason == PlanReason::kNotKeyPair;
    if (!names || !IsKeyLike(object) || object.named >= objects.size()) return kNoCertificate;
    return objects[object.named].certificate ? object.named : kNoCertificate;
}

int ClassRank(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
    case CKO_CERTIFICATE:
        return 0;
    case CKO_PRIVATE_KEY:
        return 1;
    case CKO_PUBLIC_KEY:
        return 2;
    case CKO_SECRET_KEY:
        return 3;
    case CKO_DATA:
        return 5;
    default:
        return 4;
    }
}

// What an object is, for objects that no date or name orders.
auto ObjectKey(const ObjectRecord& object) {
    return std::make_tuple(ClassRank(object.objectClass), object.id, object.label, object.ref, object.handle);
}

auto CertificateKey(const ObjectRecord& object) {
    const CertificateRecord& facts = object.facts;
    return std::make_tuple(facts.notBefore, facts.notAfter, object.ref, object.handle);
}

auto HolderKey(const ObjectRecord& certificate) {
    return std::make_tuple(certificate.facts.subjectDer, certificate.facts.issuerDer);
}

auto JobKey(const ObjectRecord& certificate) {
    const CertificateRecord& facts = certificate.facts;
    return std::make_tuple(!facts.extensionsReadable, facts.hasKeyUsage, facts.keyUsage, facts.hasExtendedKeyUsage,
                           facts.extendedKeyUsage);
}

// The loose objects' order: certification authorities, keys, data, the rest.
int LooseRank(const ObjectRecord& object) {
    if (object.certificate) return 0;
    if (IsKeyLike(object)) return 1;
    if (object.objectClass == CKO_DATA) return 2;
    return 3;
}

// The job as a person reads it, which orders the jobs: its usages' names.
std::string JobName(const ObjectRecord& certificate) {
    const CertificateRecord& facts = certificate.facts;
    std::string name = facts.extensionsReadable ? "" : "?";
    for (const std::string& usage : KeyUsageNames(facts.keyUsage)) name += usage + ",";
    name += ";";
    for (const std::string& usage : facts.extendedKeyUsage) name += ExtendedKeyUsageName(usage) + ",";
    return name;
}

bool EntriesLose(const Objects& objects, const std::vector<PlanEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const PlanEntry& entry) { return objects[entry.object].destroy; });
}

// The certificate `index`, then its keys in their order.
void AppendWithKeys(std::size_t index, const std::vector<std::vector<std::size_t>>& keys,
                    std::vector<PlanEntry>& entries) {
    entries.push_back({index, false});
    for (std::size_t key : keys[index]) entries.push_back({key, true});
}

}  // namespace

std::vector<PlanSection> GroupPlan(const Objects& objects) {
    // Each certificate's keys, in their order.
    std::vector<std::vector<std::size_t>> keys(objects.size());
    std::vector<bool> placed(objects.size(), false);
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const std::size_t certificate = CertificateOf(objects, objects[k]);
        if (certificate == kNoCertificate) continue;
        keys[certificate].push_back(k);
        placed[k] = true;
    }
    for (std::vector<std::size_t>& list : keys) {
        std::sort(list.begin(), list.end(),
                  [&](std::size_t a, std::size_t b) { return ObjectKey(objects[a]) < ObjectKey(objects[b]); });
    }

    // Holders, and within each its jobs: the certificates by date.
    using Job = decltype(JobKey(objects[0]));
    using Holder = decltype(HolderKey(objects[0]));
    std::map<Holder, std::map<Job, std::vector<std::size_t>>> holders;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (!IsHoldersCertificate(objects[k])) continue;
        holders[HolderKey(objects[k])][JobKey(objects[k])].push_back(k);
    }
    std::vector<PlanSection> sections;
    for (auto& holder : holders) {
        PlanSection section;
        for (auto& job : holder.second) {
            std::vector<std::size_t>& certificates = job.second;
            std::sort(certificates.begin(), certificates.end(), [&](std::size_t a, std::size_t b) {
                return CertificateKey(objects[a]) < CertificateKey(objects[b]);
            });
            JobGroup group;
            group.sample = certificates.front();
            for (std::size_t certificate : certificates) AppendWithKeys(certificate, keys, group.entries);
            section.jobs.push_back(std::move(group));
        }
        // The jobs that lose something first, each part by the names of their usages.
        std::stable_sort(section.jobs.begin(), section.jobs.end(), [&](const JobGroup& a, const JobGroup& b) {
            return std::make_tuple(!EntriesLose(objects, a.entries), JobName(objects[a.sample])) <
                   std::make_tuple(!EntriesLose(objects, b.entries), JobName(objects[b.sample]));
        });
        section.sample = section.jobs.front().sample;
        for (const JobGroup& job : section.jobs) section.losesSomething |= EntriesLose(objects, job.entries);
        sections.push_back(std::move(section));
    }
    std::stable_sort(sections.begin(), sections.end(), [&](const PlanSection& a, const PlanSection& b) {
        const ObjectRecord& first = objects[a.sample];
        const ObjectRecord& second = objects[b.sample];
        return std::make_tuple(!a.losesSomething, first.facts.commonName, first.facts.subject, first.facts.issuer) <
               std::make_tuple(!b.losesSomething, second.facts.commonName, second.facts.subject, second.facts.issuer);
    });

    // What no holder's certificate takes: authorities' certificates with their keys, keys, data, the rest.
    std::vector<std::size_t> loose;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (!IsHoldersCertificate(objects[k]) && !placed[k]) loose.push_back(k);
    }
    std::sort(loose.begin(), loose.end(), [&](std::size_t a, std::size_t b) {
        const ObjectRecord& first = objects[a];
        const ObjectRecord& second = objects[b];
        if (LooseRank(first) != LooseRank(second)) return LooseRank(first) < LooseRank(second);
        if (first.destroy != second.destroy) return first.destroy;
        if (first.certificate) {
            return std::make_tuple(first.facts.commonName, first.facts.subject, CertificateKey(first)) <
                   std::make_tuple(second.facts.commonName, second.facts.subject, CertificateKey(second));
        }
        return ObjectKey(first) < ObjectKey(second);
    });
    if (!loose.empty()) {
        PlanSection section;
        section.holder = false;
        JobGroup group;
        for (std::size_t k : loose) AppendWithKeys(k, keys, group.entries);
        section.losesSomething = EntriesLose(objects, group.entries);
        section.jobs.push_back(std::move(group));
        // After the holders that lose something, and before those that lose nothing, when it does.
        const auto place = std::find_if(sections.begin(), sections.end(),
                                        [&](const PlanSection& holder) { return !holder.losesSomething; });
        sections.insert(section.losesSomething ? place : sections.end(), std::move(section));
    }
    return sections;
}

std::vector<std::size_t> ShownOrder(const std::vector<PlanSection>& sections) {
    std::vector<std::size_t> order;
    for (const PlanSection& section : sections) {
        for (const JobGroup& job : section.jobs) {
            for (const PlanEntry& entry : job.entries) order.push_back(entry.object);
        }
    }
    return order;
}
