/*
 * Turns the run's plan into the record's list of objects, in plan order, so that an index means
 * the same object in both. RecordPlan joins the decisions in each plan entry with the details from
 * the plan's own read, has RecordCertificate add the facts of a decoded certificate, and builds
 * the ref and the URI last, from the fields filled by then. record.token must be filled
 * beforehand, because the URI is built from it. The first failure ends the walk, leaving only the
 * objects before it in the record.
 */
#include "cli/run/PlanRecord.h"

#include "cli/report/Keywords.h"
#include "cli/uri/ListedTokenUri.h"
#include "cli/uri/TokenUri.h"
#include "cli/uri/TokenUriSyntax.h"
#include "token/CertificateFacts.h"
#include "token/ClearResult.h"
#include "token/ObjectDetails.h"
#include "token/SavedObject.h"

namespace {

// Joins two sources: what the plan already decoded (entry.reading) and what ReadCertificateFacts
// gets from the certificate context. The second can fail, so it runs first, and a failure leaves
// `record` untouched.
int RecordCertificate(TokenPlatform& platform, const TokenObjectEntry& entry, CertificateRecord& record) {
    const CertificateReading& reading = entry.reading;
    CertificateFacts facts;
    const int result = ReadCertificateFacts(platform, entry.pCertContext.get(), facts);
    if (result != kClearSuccess) return result;
    record.hasCommonName = reading.hasCommonName;
    record.commonName = RecordBytes(reading.commonName);
    record.subject = RecordBytes(facts.subject);
    record.issuer = RecordBytes(facts.issuer);
    record.issuerCommonName = RecordBytes(facts.issuerCommonName);
    record.subjectDer = RecordBytes(reading.subject);
    record.issuerDer = RecordBytes(reading.issuer);
    record.serial = RecordBytes(facts.serial);
    record.sha256 = RecordBytes(facts.sha256);
    record.publicKeySha256 = RecordBytes(facts.publicKeySha256);
    record.notBefore = reading.notBefore;
    record.notAfter = reading.notAfter;
    record.extensionsReadable = reading.extensionsReadable;
    record.hasKeyUsage = reading.hasKeyUsage;
    record.keyUsage = reading.keyUsage;
    record.hasExtendedKeyUsage = reading.hasExtendedKeyUsage;
    // Appends, so the record must come in fresh; RecordPlan passes the facts of a new ObjectRecord
    // each time.
    for (const ByteString& usage : reading.extendedKeyUsage) record.extendedKeyUsage.push_back(RecordBytes(usage));
    record.authority = reading.isAuthority;
    return kClearSuccess;
}

}  // namespace

// Not necessarily unique: two objects other than certificates with the same class, ID and label
// get the same ref.
std::string ObjectRef(const ObjectRecord& object) {
    if (object.certificate) return "sha256:" + object.facts.sha256;
    return ClassKeyword(object.objectClass) + "/" + HexBytes(object.id) + "/" + PercentEncoded(object.label);
}

int RecordPlan(CleanUpRun& run, TokenPlatform& platform, RunRecord& record, std::size_t& failed) {
    record.objects.clear();
    record.time = run.PlanTime();
    record.hiddenClass = run.HiddenClass();
    record.hiddenObjects = run.HiddenObjects();
    const CleanUpPlan& plan = run.Plan();
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        const TokenObjectEntry& entry = plan[k];
        ObjectRecord object;
        object.handle = entry.hObject;
        // An object without an ID keeps an empty one. The length is given because an ID is binary
        // and may contain zero bytes.
        if (entry.pId) object.id.assign(reinterpret_cast<const char*>(entry.pId.get()), entry.ulIdLen);
        ObjectDetails details;
        details.objectClass = entry.ulClass;
        // The plan read each object in one call, which holds its details too.
        const ObjectAttributes* read = run.ObjectRead(k);
        if (read == nullptr) return kClearUnexplainedFailure;
        if (!DetailsFromRead(*read, details)) return kClearOutOfMemory;
        object.objectClass = details.objectClass;
        object.label = RecordBytes(details.label);
        object.hasKeyType = details.hasKeyType;
        object.keyType = details.keyType;
        object.saveable = !AttributesToSave(object.objectClass, object.hasKeyType, object.keyType).empty();
        if (IsDecodedCertificate(entry)) {
            object.certificate = true;
            const int result = RecordCertificate(platform, entry, object.facts);
            if (result != kClearSuccess) {
                // This object is not stored yet, so the size equals its plan index: with two
                // objects recorded, the failing one is index 2.
                failed = record.objects.size();
                return result;
            }
        }
        object.destroy = entry.bDestroy;
        object.dialogDestroy = entry.bDialogDestroy;
        object.safeDestroy = entry.bCautiousDestroy;
        object.reason = entry.eReason;
        // Data objects need no ID, and many have none: the class read here says why they stay.
        if (object.reason == PlanReason::kUnreadable && object.objectClass == CKO_DATA) {
            object.reason = PlanReason::kDataObject;
        }
        // An index outside the plan means no certificate: in a plan of 5, index 4 is kept and 5
        // becomes kNoCertificate. The pairing below is dropped along with it, so the record never
        // holds a pairing without a named certificate.
        object.named = entry.nCertificate < plan.Size() ? entry.nCertificate : kNoCertificate;
        object.pairing = object.named != kNoCertificate ? entry.ePairing : KeyPairing::kNone;
        object.idNames = entry.nIdNames < plan.Size() ? entry.nIdNames : kNoCertificate;
        // Must follow the certificate facts, class, ID and label, which ObjectRef reads from the
        // object.
        object.ref = ObjectRef(object);
        object.uri = FormatObjectUri(UriFieldsOf(record.token),
                                     {object.id, object.label, object.objectClass});
        record.objects.push_back(std::move(object));
    }
    return kClearSuccess;
}
