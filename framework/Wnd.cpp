/*
 * Routes a window's messages to a C++ object. SubclassWindow ties the two together with a window
 * property and a replaced window procedure; SubclassProc then finds the object, records the
 * message in m_current and runs WindowProc behind the exception barrier. WindowProc calls the
 * handler FindEntry returns, or passes the message to the procedure that was replaced.
 * UnsubclassWindow undoes the tie when the window or the object goes. The rest centres windows,
 * runs data exchange and reports failures.
 */
#include "framework/Wnd.h"

#include "framework/DataExchange.h"
#include "framework/FrameworkIds.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"

namespace {
const char kObjectProperty[] = "Velkor.CWnd";
}

// The window may outlive the object: its property must not keep a dangling pointer.
CWnd::~CWnd() { UnsubclassWindow(); }

CWnd* CWnd::FromHandlePermanent(HWND window) {
    return window ? static_cast<CWnd*>(GetPropA(window, kObjectProperty)) : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                                reinterpret_cast<LPARAM>(icon)));
}

void CWnd::CenterWindow() {
    HWND center = GetWindow(m_hWnd, GW_OWNER);
    CWnd* mainWnd = AfxGetMainWnd();
    if (!center && mainWnd && mainWnd != this) center = mainWnd->GetSafeHwnd();
    if (center && (!IsWindowVisible(center) || IsIconic(center))) center = nullptr;

    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(center ? center : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT area = monitor.rcWork;
    RECT around = area;
    if (center) GetWindowRect(center, &around);

    RECT own;
    GetWindowRect(m_hWnd, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    int left = (around.left + around.right) / 2 - width / 2;
    int top = (around.top + around.bottom) / 2 - height / 2;
    // Keep it on the work area even when the owner sits near an edge.
    if (left + width > area.right) left = area.right - width;
    // The left edge is checked last so that it wins when the window is wider than the area. On an
    // area from 0 to 1920, a window 400 wide centred at 1800 starts at 1600, is pulled back to
    // 1520 and stays there.
    if (left < area.left) left = area.left;
    if (top + height > area.bottom) top = area.bottom - height;
    if (top < area.top) top = area.top;
    SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return !exchange.Failed();
}

void CWnd::DoDataExchange(CDataExchange*) {}

const MessageMap* CWnd::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    // A null getBaseMap marks the root, where FindEntry stops.
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMapEntry* CWnd::FindEntry(UINT message, WPARAM wParam) const {
    for (const MessageMap* map = GetMessageMap(); map;
         map = map->getBaseMap ? map->getBaseMap() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->thunk; ++entry) {
            if (entry->message != message) continue;
            // A click on control 1 arrives with 1 in the low word and BN_CLICKED, which is 0, in
            // the high word; other messages match by number alone.
            if (message == WM_COMMAND &&
                (entry->notifyCode != HIWORD(wParam) || entry->id != LOWORD(wParam)))
                continue;
            return entry;
        }
    }
    return nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const MessageMapEntry* entry = FindEntry(message, wParam))
        return entry->thunk(this, wParam, lParam);
    return DefaultProc(message, wParam, lParam);
}

// Replays the message as SubclassProc recorded it; changes a handler makes to its own arguments do
// not count.
LRESULT CWnd::Default() { return DefaultProc(m_current.message, m_current.wParam, m_current.lParam); }

LRESULT CWnd::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // m_superProc is still null while SubclassWindow is swapping the procedure, and null again
    // after UnsubclassWindow.
    if (m_superProc) return CallWindowProcA(m_superProc, m_hWnd, message, wParam, lParam);
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

void CWnd::SubclassWindow(HWND window) {
    m_hWnd = window;
    // The property comes first: once the procedure is replaced, SubclassProc needs it to find the
    // object.
    SetPropA(window, kObjectProperty, this);
    m_superProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
}

void CWnd::UnsubclassWindow() {
    // A null m_superProc means nothing is attached, so a second call, as from the destructor after
    // WM_NCDESTROY, does nothing.
    if (!m_superProc) return;
    if (IsWindow(m_hWnd)) {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superProc));
        RemovePropA(m_hWnd, kObjectProperty);
    }
    m_superProc = nullptr;
    m_hWnd = nullptr;
}

LRESULT CALLBACK CWnd::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandlePermanent(window);
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    // Handlers may cause nested messages: Default() must still see its own.
    const Message outer = self->m_current;
    self->m_current = {message, wParam, lParam};
    const LRESULT result =
        AfxCallBehindBarrier(window, message, [&] { return self->WindowProc(message, wParam, lParam); });
    self->m_current = outer;
    // This is the last message a window gets: detaching only now lets its handler or the default
    // processing run first.
    if (message == WM_NCDESTROY) self->UnsubclassWindow();
    return result;
}

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

void CWnd::OnPaint() { Default(); }

HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

namespace {

LRESULT ReportFailure(HWND window, UINT message, const char* text) {
    // A paint that failed would be asked for again at once, and reported again.
    if (message == WM_PAINT) ValidateRect(window, nullptr);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    return 0;
}

// Into a fixed buffer: the exception may be that memory ran out.
LRESULT ReportString(HWND window, UINT message, UINT id) {
    char text[256];
    if (LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text) <= 0) text[0] = '\0';
    return ReportFailure(window, message, text);
}

}  // namespace

LRESULT AfxProcessWndProcException(HWND window, UINT message, const char* text) {
    // An exception without text, or one that is not a std::exception, gets the stock message.
    if (text == nullptr || *text == '\0') return ReportString(window, message, IDP_INTERNAL_FAILURE);
    return ReportFailure(window, message, text);
}

LRESULT AfxProcessOutOfMemory(HWND window, UINT message) { return ReportString(window, message, IDP_OUT_OF_MEMORY); }
