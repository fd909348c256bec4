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

}  // namespace

int FindAllHandles(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, NothrowArray<CK_OBJECT_HANDLE>& handles,
                   FailedCall& failure) {
    CK_RV rv = module.C_FindObjectsInit(session, nullptr, 0);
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
