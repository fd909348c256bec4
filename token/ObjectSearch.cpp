#include "token/ObjectSearch.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr CK_ULONG kSearchBatch = 50;
// Far above any real token: a search that passes it does not end.
constexpr std::size_t kMaxTokenObjects = 10000;

int FailedCallResult(FailedCall& failure, const char* function, CK_RV rv) {
    failure.function = function;
    failure.rv = rv;
    return ResultOfFailedCall(rv);
}

// Every handle that one search gives, over as many calls as it takes, in the module's order.
int FindHandles(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, const CK_ATTRIBUTE* search, CK_ULONG count,
                NothrowArray<CK_OBJECT_HANDLE>& handles, FailedCall& failure) {
    // Modules take the template through a non-const pointer but do not write to it.
    CK_RV rv = module.C_FindObjectsInit(session, const_cast<CK_ATTRIBUTE*>(search), count);
    if (rv != CKR_OK) return FailedCallResult(failure, "C_FindObjectsInit", rv);

    NothrowArray<CK_OBJECT_HANDLE> seen;  // sorted
    for (;;) {
        CK_OBJECT_HANDLE batch[kSearchBatch];
        CK_ULONG found = 0;
        rv = module.C_FindObjects(session, batch, kSearchBatch, &found);
        if (rv != CKR_OK) return FailedCallResult(failure, "C_FindObjects", rv);
        if (found == 0) break;
        if (found > kSearchBatch) return kClearUnexplainedFailure;
        for (CK_ULONG i = 0; i < found; ++i) {
            // A handle seen before, or more objects than any token holds: the search does not end.
            const CK_OBJECT_HANDLE* place = std::lower_bound(seen.begin(), seen.end(), batch[i]);
            if ((place != seen.end() && *place == batch[i]) || handles.Size() == kMaxTokenObjects) {
                return kClearUnexplainedFailure;
            }
            if (!seen.Insert(place - seen.begin(), batch[i]) || !handles.Append(batch[i])) return kClearOutOfMemory;
        }
    }
    rv = module.C_FindObjectsFinal(session);
    return rv == CKR_OK ? kClearSuccess : FailedCallResult(failure, "C_FindObjectsFinal", rv);
}

// Appends what only a search for one class gives, after the objects already `found`.
int FindHiddenObjects(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, NothrowArray<FoundObject>& found,
                      FailedCall& failure) {
    NothrowArray<CK_OBJECT_HANDLE> known;  // sorted
    for (const FoundObject& object : found) {
        const CK_OBJECT_HANDLE* place = std::lower_bound(known.begin(), known.end(), object.handle);
        if (!known.Insert(place - known.begin(), object.handle)) return kClearOutOfMemory;
    }
    static const CK_OBJECT_CLASS kClasses[] = {CKO_CERTIFICATE, CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_SECRET_KEY,
                                               CKO_DATA};
    for (const CK_OBJECT_CLASS& objectClass : kClasses) {
        const CK_ATTRIBUTE search = {CKA_CLASS, const_cast<CK_OBJECT_CLASS*>(&objectClass), sizeof objectClass};
        NothrowArray<CK_OBJECT_HANDLE> handles;
        const int result = FindHandles(module, session, &search, 1, handles, failure);
        if (result != kClearSuccess) return result;
        for (CK_OBJECT_HANDLE handle : handles) {
            const CK_OBJECT_HANDLE* place = std::lower_bound(known.begin(), known.end(), handle);
            if (place != known.end() && *place == handle) continue;
            if (found.Size() == kMaxTokenObjects) return kClearUnexplainedFailure;
            if (!known.Insert(place - known.begin(), handle) || !found.Append(FoundObject{handle, objectClass})) {
                return kClearOutOfMemory;
            }
        }
    }
    return kClearSuccess;
}

}  // namespace

int FindEveryObject(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, bool eachClass,
                    NothrowArray<FoundObject>& found, FailedCall& failure) {
    NothrowArray<CK_OBJECT_HANDLE> handles;
    const int result = FindHandles(module, session, nullptr, 0, handles, failure);
    if (result != kClearSuccess) return result;
    for (CK_OBJECT_HANDLE handle : handles) {
        if (!found.Append(FoundObject{handle, kClassUnreadable})) return kClearOutOfMemory;
    }
    return eachClass ? FindHiddenObjects(module, session, found, failure) : kClearSuccess;
}
