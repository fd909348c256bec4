// What the module knows between C_Initialize and C_Finalize: the token file, the
// application's sessions, which tokens the user is logged in to, and running searches.
// Each method does one C_ call's work once the call is counted, logged and locked.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TokenFile.h"

namespace testtoken {

class TokenState {
public:
    TokenState(TokenFile file, std::string path);

    const std::vector<Fault>& Faults() const { return file_.faults; }

    CK_RV GetInfo(CK_INFO* info) const;
    CK_RV GetSlotList(bool tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) const;
    CK_RV GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info) const;
    CK_RV GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info) const;

    CK_RV OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_SESSION_HANDLE* handle);
    CK_RV CloseSession(CK_SESSION_HANDLE handle);
    CK_RV CloseAllSessions(CK_SLOT_ID id);
    CK_RV GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info) const;

    CK_RV Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, const CK_UTF8CHAR* pin, CK_ULONG length);
    CK_RV Logout(CK_SESSION_HANDLE handle);

    CK_RV FindObjectsInit(CK_SESSION_HANDLE handle, const CK_ATTRIBUTE* attributes, CK_ULONG count);
    CK_RV FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* found, CK_ULONG most, CK_ULONG* count);
    CK_RV FindObjectsFinal(CK_SESSION_HANDLE handle);

    CK_RV GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                            CK_ULONG count) const;
    CK_RV DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object);
    CK_RV CreateObject(CK_SESSION_HANDLE handle, const CK_ATTRIBUTE* attributes, CK_ULONG count,
                       CK_OBJECT_HANDLE* created);
    // Takes the object off the token whatever the session sees: a fault's second destroy.
    CK_RV RemoveObject(CK_OBJECT_HANDLE object);

private:
    // Handles collected at C_FindObjectsInit, handed out over the C_FindObjects calls.
    struct Search {
        std::vector<CK_OBJECT_HANDLE> handles;
        size_t next = 0;
    };
    struct Session {
        CK_SLOT_ID slot = 0;
        bool readWrite = false;
        std::optional<Search> search;
        std::vector<Object> stale;  // stale_sessions: destroyed since the session opened, still shown to it
    };

    const Slot* FindSlot(CK_SLOT_ID id) const;
    Slot* FindSlot(CK_SLOT_ID id);
    const Session* FindSession(CK_SESSION_HANDLE handle) const;
    Session* FindSession(CK_SESSION_HANDLE handle);
    bool LoggedIn(CK_SLOT_ID id) const { return loggedIn_.count(id) != 0; }
    bool Visible(const Session& session, const Object& object) const;
    const Object* FindVisibleObject(const Session& session, CK_OBJECT_HANDLE handle) const;
    CK_RV CheckPin(Slot& slot, const CK_UTF8CHAR* pin, CK_ULONG length);
    bool Save() const;

    TokenFile file_;
    std::string path_;
    std::map<CK_SESSION_HANDLE, Session> sessions_;
    std::set<CK_SLOT_ID> loggedIn_;
    CK_SESSION_HANDLE nextSession_ = 1;
    CK_OBJECT_HANDLE lastHandle_ = 0;  // the highest object handle so far
};

}  // namespace testtoken
