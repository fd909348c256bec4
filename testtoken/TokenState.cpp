/*
 * Answers the Cryptoki calls for slots, sessions, login, search and objects from a TokenFile held
 * in memory. Sessions, running searches and logins live only here, the login being kept per slot
 * and shared by its sessions; PIN counts and objects belong to the file and are saved when they
 * change. Most calls first look up their slot or session, then check arguments and rights, and
 * only then act. A search is a sequence: FindObjectsInit collects the handles, FindObjects hands
 * them out in batches, FindObjectsFinal ends it.
 */
#include "TokenState.h"

#include <algorithm>
#include <cstring>

#include "Attributes.h"

namespace testtoken {
namespace {

const char kManufacturer[] = "Velkor";

// Cryptoki's text fields are blank padded and not terminated.
template <size_t N>
void Pad(CK_UTF8CHAR (&field)[N], const std::string& text) {
    // Fills the field with blanks, then writes over the front: "ab" in a field of 4 becomes "ab"
    // and two blanks. Longer text is cut at N.
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// An "unrecognized" token counts as present: the slot reports it, but GetTokenInfo and OpenSession
// refuse it.
bool TokenPresent(const Slot& slot) { return slot.token != "absent"; }

// A locked PIN returns early, without the low-count flags. Otherwise they add up: with 1 of 3
// tries left, both COUNT_LOW and FINAL_TRY are set.
CK_FLAGS PinFlags(const Slot& slot) {
    CK_FLAGS flags = 0;
    if (!slot.pin.empty()) flags |= CKF_USER_PIN_INITIALIZED;
    if (slot.pinState == "locked") return flags | CKF_USER_PIN_LOCKED;
    if (slot.pinState == "expired") flags |= CKF_USER_PIN_TO_BE_CHANGED;
    if (slot.triesLeft < slot.maxTries) flags |= CKF_USER_PIN_COUNT_LOW;
    if (slot.triesLeft == 1) flags |= CKF_USER_PIN_FINAL_TRY;
    return flags;
}

}  // namespace

TokenState::TokenState(TokenFile file, std::string path) : file_(std::move(file)), path_(std::move(path)) {
    // Starts from the highest handle in the file, so that CreateObject's next one cannot meet an
    // existing object. Reads file_, since the parameter has been moved from.
    for (const Object& object : file_.objects) lastHandle_ = std::max(lastHandle_, object.handle);
}

CK_RV TokenState::GetInfo(CK_INFO* info) const {
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    *info = CK_INFO{};
    info->cryptokiVersion = {2, 20};
    Pad(info->manufacturerID, kManufacturer);
    Pad(info->libraryDescription, "Velkor software token");
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

CK_RV TokenState::GetSlotList(bool tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) const {
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    std::vector<CK_SLOT_ID> ids;
    for (const Slot& slot : file_.slots) {
        if (!tokenPresent || TokenPresent(slot)) ids.push_back(slot.id);
    }
    // count carries the list's room in and the number of slots out, so the room must be read
    // before it is overwritten. A caller can ask with a null list first; a list that is too small
    // also learns the size it needs.
    CK_ULONG room = *count;
    *count = ids.size();
    if (list == nullptr) return CKR_OK;
    if (room < ids.size()) return CKR_BUFFER_TOO_SMALL;
    std::copy(ids.begin(), ids.end(), list);
    return CKR_OK;
}

CK_RV TokenState::GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info) const {
    const Slot* slot = FindSlot(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    *info = CK_SLOT_INFO{};
    Pad(info->slotDescription, "Velkor software slot " + std::to_string(id));
    Pad(info->manufacturerID, kManufacturer);
    // The token flag follows the slot's state, so a slot with an absent token still answers here.
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (TokenPresent(*slot) ? CKF_TOKEN_PRESENT : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    return CKR_OK;
}

CK_RV TokenState::GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info) const {
    const Slot* slot = FindSlot(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (slot->token == "absent") return CKR_TOKEN_NOT_PRESENT;
    if (slot->token == "unrecognized") return CKR_TOKEN_NOT_RECOGNIZED;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    *info = CK_TOKEN_INFO{};
    Pad(info->label, slot->label);
    Pad(info->manufacturerID, kManufacturer);
    Pad(info->model, "Software token");
    Pad(info->serialNumber, "VLK" + std::to_string(id));
    info->flags = CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED | PinFlags(*slot) |
                  (slot->pinPad ? CKF_PROTECTED_AUTHENTICATION_PATH : 0);
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    // Counted afresh from the open sessions at each call, so there is no counter to keep in step
    // when sessions open or close.
    for (const auto& [handle, session] : sessions_) {
        if (session.slot != id) continue;
        ++info->ulSessionCount;
        if (session.readWrite) ++info->ulRwSessionCount;
    }
    info->ulMaxPinLen = slot->maxPin;
    info->ulMinPinLen = slot->minPin;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    // Leaves the time blank; the flags above claim no clock on the token.
    Pad(info->utcTime, "");
    return CKR_OK;
}

CK_RV TokenState::OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_SESSION_HANDLE* handle) {
    const Slot* slot = FindSlot(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (slot->token == "absent") return CKR_TOKEN_NOT_PRESENT;
    if (slot->token == "unrecognized") return CKR_TOKEN_NOT_RECOGNIZED;
    // Cryptoki requires this flag on each open, a leftover of parallel sessions, which are not
    // supported.
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (handle == nullptr) return CKR_ARGUMENTS_BAD;
    Session session;
    session.slot = id;
    session.readWrite = (flags & CKF_RW_SESSION) != 0;
    *handle = nextSession_++;
    sessions_[*handle] = session;
    // Logs in the slot and not just this session, so sessions already open on it become logged in
    // as well.
    if (file_.userLoggedIn) loggedIn_.insert(id);
    return CKR_OK;
}

CK_RV TokenState::CloseSession(CK_SESSION_HANDLE handle) {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    // Copied before the erase, after which session points to nothing valid.
    CK_SLOT_ID slot = session->slot;
    sessions_.erase(handle);
    // The login belongs to the application's sessions: it ends with the last of them.
    bool lastOfSlot = std::none_of(sessions_.begin(), sessions_.end(),
                                   [slot](const auto& entry) { return entry.second.slot == slot; });
    if (lastOfSlot) loggedIn_.erase(slot);
    return CKR_OK;
}

CK_RV TokenState::CloseAllSessions(CK_SLOT_ID id) {
    const Slot* slot = FindSlot(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (!TokenPresent(*slot)) return CKR_TOKEN_NOT_PRESENT;
    for (auto entry = sessions_.begin(); entry != sessions_.end();) {
        // The loop has no step of its own: erase returns the following entry, and std::next moves
        // on when the session is kept.
        entry = entry->second.slot == id ? sessions_.erase(entry) : std::next(entry);
    }
    loggedIn_.erase(id);
    return CKR_OK;
}

CK_RV TokenState::GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info) const {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    *info = CK_SESSION_INFO{};
    info->slotID = session->slot;
    // The state is worked out from the slot's login at each call, so one Login or Logout changes
    // what all sessions of that slot report.
    if (LoggedIn(session->slot)) {
        info->state = session->readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    } else {
        info->state = session->readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    }
    info->flags = CKF_SERIAL_SESSION | (session->readWrite ? CKF_RW_SESSION : 0);
    return CKR_OK;
}

CK_RV TokenState::Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, const CK_UTF8CHAR* pin, CK_ULONG length) {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
    // Not null: OpenSession accepts only a known slot, and no method here removes one.
    Slot& slot = *FindSlot(session->slot);
    // Without a PIN pad, a login needs a PIN; with one, the user types it there, and right.
    if (pin == nullptr && !slot.pinPad) return CKR_ARGUMENTS_BAD;
    // Comes before CheckPin, so a second login neither uses up a try nor restores the count.
    if (LoggedIn(session->slot)) return CKR_USER_ALREADY_LOGGED_IN;
    const bool onThePad = pin == nullptr;
    // For a PIN typed on the pad, the slot's own PIN is passed in. It thus meets the same checks
    // as any other: a locked, expired or unset PIN still fails.
    CK_RV rv = onThePad ? CheckPin(slot, reinterpret_cast<const CK_UTF8CHAR*>(slot.pin.data()), slot.pin.size())
                        : CheckPin(slot, pin, length);
    if (rv == CKR_OK) loggedIn_.insert(slot.id);
    return rv;
}

// An expired PIN is right but only good for changing it, which this token cannot do:
// the user stays logged out.
CK_RV TokenState::CheckPin(Slot& slot, const CK_UTF8CHAR* pin, CK_ULONG length) {
    if (slot.pin.empty()) return CKR_USER_PIN_NOT_INITIALIZED;
    if (slot.pinState == "locked") return CKR_PIN_LOCKED;
    // A length out of range returns before the tries are touched: with limits of 4 and 8, "123"
    // costs no try.
    if (length < slot.minPin || length > slot.maxPin) return CKR_PIN_LEN_RANGE;
    // The lengths are compared first, so memcmp does not read past the end of the stored PIN.
    bool right = length == slot.pin.size() && std::memcmp(pin, slot.pin.data(), length) == 0;
    unsigned long triesBefore = slot.triesLeft;
    if (right) {
        slot.triesLeft = slot.maxTries;
    } else {
        // With 3 tries left, wrong PINs take the count to 2, 1 and 0. The third one locks the PIN
        // but still returns CKR_PIN_INCORRECT; the next login gets CKR_PIN_LOCKED.
        if (slot.triesLeft > 0) --slot.triesLeft;
        if (slot.triesLeft == 0) slot.pinState = "locked";
    }
    // Saves only when the count moved, so a right PIN at the full count does not write the file.
    // The save comes before the answer, so the new count lasts beyond this process.
    if (slot.triesLeft != triesBefore && !Save()) return CKR_DEVICE_ERROR;
    if (!right) return CKR_PIN_INCORRECT;
    return slot.pinState == "expired" ? CKR_PIN_EXPIRED : CKR_OK;
}

CK_RV TokenState::Logout(CK_SESSION_HANDLE handle) {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (!LoggedIn(session->slot)) return CKR_USER_NOT_LOGGED_IN;
    // Ends the login for the whole slot. The sessions stay open, but private objects are no longer
    // visible to them.
    loggedIn_.erase(session->slot);
    return CKR_OK;
}

CK_RV TokenState::FindObjectsInit(CK_SESSION_HANDLE handle, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (attributes == nullptr && count > 0) return CKR_ARGUMENTS_BAD;
    for (CK_ULONG i = 0; i < count; ++i) {
        // A null value is accepted only with length 0, an attribute to match as empty.
        if (attributes[i].pValue == nullptr && attributes[i].ulValueLen > 0) return CKR_ARGUMENTS_BAD;
    }
    if (session->search) return CKR_OPERATION_ACTIVE;
    Search search;
    // Live objects come first, then the destroyed ones this session still sees.
    for (const std::vector<Object>* objects : {&file_.objects, &session->stale}) {
        for (const Object& object : *objects) {
            // A module that leaves a class out of the search for everything.
            const bool hidden = count == 0 && file_.emptySearchHides && object.objectClass == file_.emptySearchHides;
            if (!hidden && Visible(*session, object) && MatchesTemplate(object, attributes, count)) {
                search.handles.push_back(object.handle);
            }
        }
    }
    // Stores handles found now: objects created or destroyed later do not change a search already
    // running. Setting it makes another FindObjectsInit fail until FindObjectsFinal.
    session->search = search;
    return CKR_OK;
}

CK_RV TokenState::FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* found, CK_ULONG most,
                              CK_ULONG* count) {
    Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (count == nullptr || (found == nullptr && most > 0)) return CKR_ARGUMENTS_BAD;
    if (!session->search) return CKR_OPERATION_NOT_INITIALIZED;
    Search& search = *session->search;
    // Five matches and a batch of 2 come out as 2, 2, 1 and then 0, however many the caller asks
    // for above 2.
    if (file_.searchBatch > 0) most = std::min<CK_ULONG>(most, file_.searchBatch);
    // Starts over on the call after the end was reached, so in that example the fourth call
    // returns the first two handles again. With no matches it still returns 0.
    if (file_.searchRepeat && search.next == search.handles.size()) search.next = 0;
    *count = 0;
    while (*count < most && search.next < search.handles.size()) {
        found[(*count)++] = search.handles[search.next++];
    }
    return CKR_OK;
}

CK_RV TokenState::FindObjectsFinal(CK_SESSION_HANDLE handle) {
    Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (!session->search) return CKR_OPERATION_NOT_INITIALIZED;
    // Needed even after the last handle was returned, since reaching the end does not close the
    // search.
    session->search.reset();
    return CKR_OK;
}

CK_RV TokenState::GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                                    CK_ULONG count) const {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    // A private object hidden by the missing login gets the same answer as a handle that does not
    // exist.
    const Object* found = FindVisibleObject(*session, object);
    if (found == nullptr) return CKR_OBJECT_HANDLE_INVALID;
    if (attributes == nullptr && count > 0) return CKR_ARGUMENTS_BAD;
    return ReadAttributes(*found, attributes, count, file_.batchAnswers);
}

CK_RV TokenState::DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object) {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (!session->readWrite) return CKR_SESSION_READ_ONLY;
    if (FindVisibleObject(*session, object) == nullptr) return CKR_OBJECT_HANDLE_INVALID;
    // FindVisibleObject also finds stale objects, so those must be refused here before anything is
    // removed.
    for (const Object& stale : session->stale) {
        if (stale.handle == object) return CKR_OBJECT_HANDLE_INVALID;  // gone already, only shown
    }
    return RemoveObject(object);
}

CK_RV TokenState::RemoveObject(CK_OBJECT_HANDLE object) {
    auto& objects = file_.objects;
    if (file_.staleSessions) {
        for (const Object& gone : objects) {
            if (gone.handle != object) continue;
            // Copies the object into all open sessions, whatever their slot; Visible filters by
            // slot later. This must happen before the erase below, which destroys the original.
            for (auto& [handle, session] : sessions_) session.stale.push_back(gone);
        }
    }
    // A handle that matches nothing removes nothing, and the result is then just that of the save.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [object](const Object& o) { return o.handle == object; }),
                  objects.end());
    return Save() ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV TokenState::CreateObject(CK_SESSION_HANDLE handle, const CK_ATTRIBUTE* attributes, CK_ULONG count,
                               CK_OBJECT_HANDLE* created) {
    const Session* session = FindSession(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (created == nullptr || (attributes == nullptr && count > 0)) return CKR_ARGUMENTS_BAD;
    if (!session->readWrite) return CKR_SESSION_READ_ONLY;
    Object object;
    object.slot = session->slot;
    const CK_RV rv = ObjectFromTemplate(attributes, count, object);
    if (rv != CKR_OK) return rv;
    // Can be asked only once the template is read, because without CKA_PRIVATE the object's class
    // decides.
    if (IsPrivate(object) && !LoggedIn(session->slot)) return CKR_USER_NOT_LOGGED_IN;
    // Handles are never reused while initialised: the new one follows the highest seen.
    object.handle = ++lastHandle_;
    file_.objects.push_back(object);
    if (!Save()) {
        // Takes the object back out, so memory and file still agree. The handle number stays used,
        // and created is left untouched.
        file_.objects.pop_back();
        return CKR_DEVICE_ERROR;
    }
    *created = object.handle;
    return CKR_OK;
}

const Slot* TokenState::FindSlot(CK_SLOT_ID id) const {
    for (const Slot& slot : file_.slots) {
        if (slot.id == id) return &slot;
    }
    return nullptr;
}

Slot* TokenState::FindSlot(CK_SLOT_ID id) {
    // Reuses the const search; the cast is valid because this object itself is not const.
    return const_cast<Slot*>(static_cast<const TokenState*>(this)->FindSlot(id));
}

const TokenState::Session* TokenState::FindSession(CK_SESSION_HANDLE handle) const {
    auto entry = sessions_.find(handle);
    return entry != sessions_.end() ? &entry->second : nullptr;
}

TokenState::Session* TokenState::FindSession(CK_SESSION_HANDLE handle) {
    auto entry = sessions_.find(handle);
    return entry != sessions_.end() ? &entry->second : nullptr;
}

// Private objects exist for a session only while the user is logged in.
bool TokenState::Visible(const Session& session, const Object& object) const {
    return object.slot == session.slot && (!IsPrivate(object) || LoggedIn(session.slot));
}

const Object* TokenState::FindVisibleObject(const Session& session, CK_OBJECT_HANDLE handle) const {
    // The first match decides. A live and a stale object cannot share a handle, since new handles
    // go above the highest seen.
    for (const std::vector<Object>* objects : {&file_.objects, &session.stale}) {
        for (const Object& object : *objects) {
            if (object.handle == handle) return Visible(session, object) ? &object : nullptr;
        }
    }
    return nullptr;
}

// Writes the whole file each time, so a change made by someone else since it was loaded is
// overwritten.
bool TokenState::Save() const { return SaveTokenFile(path_, file_); }

}  // namespace testtoken
