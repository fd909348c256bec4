// Message maps: each class lists the messages it handles in a static table chained to its
// base class's table; the window procedure looks a message up from the most derived class
// down and leaves unhandled messages to default processing.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_PAINT()
//       ON_BN_CLICKED(IDC_BUTTON, &CMyDlg::OnButton)
//   END_MESSAGE_MAP()
#pragma once
#include <windows.h>

class CWnd;

// Calls one handler: unpacks wParam/lParam and packs its result.
using MessageThunk = LRESULT (*)(CWnd* window, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;
    UINT notifyCode;  // WM_COMMAND only: the notification code and control id to match
    UINT id;
    MessageThunk thunk;  // nullptr ends the table
};

struct MessageMap {
    const MessageMap* (*getBaseMap)();  // nullptr for the root
    const MessageMapEntry* entries;
};

#define DECLARE_MESSAGE_MAP()                                 \
protected:                                                    \
    static const ::MessageMap* GetThisMessageMap();           \
    const ::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const ::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::MessageMap* theClass::GetThisMessageMap() {                                \
        using ThisClass [[maybe_unused]] = theClass;                                   \
        using TheBaseClass = baseClass;                                                \
        static const ::MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                         \
            {0, 0, 0, nullptr}                                                    \
        };                                                                        \
        static const ::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                              \
    }

// The thunks are lambdas written inside the class's own member function, so they may call
// its protected handlers.
#define ON_WM_SYSCOMMAND()                                                     \
    {WM_SYSCOMMAND, 0, 0, [](::CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT {      \
         static_cast<ThisClass*>(w)->OnSysCommand(static_cast<UINT>(wp), lp);   \
         return 0;                                                              \
     }},

#define ON_WM_PAINT()                                                          \
    {WM_PAINT, 0, 0, [](::CWnd* w, WPARAM, LPARAM) -> LRESULT {                 \
         static_cast<ThisClass*>(w)->OnPaint();                                 \
         return 0;                                                              \
     }},

#define ON_WM_QUERYDRAGICON()                                                  \
    {WM_QUERYDRAGICON, 0, 0, [](::CWnd* w, WPARAM, LPARAM) -> LRESULT {         \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w)->OnQueryDragIcon()); \
     }},

// `handler` is a member pointer such as &CMyDlg::OnButton (a virtual one dispatches virtually).
#define ON_BN_CLICKED(id, handler)                                             \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(static_cast<WORD>(id)),          \
     [](::CWnd* w, WPARAM, LPARAM) -> LRESULT {                                 \
         (static_cast<ThisClass*>(w)->*(handler))();                            \
         return 0;                                                              \
     }},
