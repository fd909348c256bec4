// GoogleTest helper: runs a modal call (DoModal, a message box) on the test thread while a
// script works its windows with the driver from a second thread.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "WindowDriver.h"

namespace driver {

// Closes whatever the thread still shows, boxes first, until the modal call has returned.
// A dialog whose Cancel does not work is ended by a quit message to its modal loop.
inline void CloseModalWindows(DWORD threadId, const std::atomic<bool>& modalDone) {
    for (int attempt = 0; !modalDone; ++attempt) {
        for (HWND window : ThreadWindows(threadId)) {
            if (IsWindowVisible(window)) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }
        if (attempt >= 2) PostThreadMessageA(threadId, WM_QUIT, 0, 0);
        WaitUntil([&] { return modalDone.load(); }, 1000);
    }
}

// Returns what `modal` returned. When the script fails or ends with the windows still
// open, they are closed so that the test goes on instead of hanging.
template <typename Modal>
auto RunModal(Modal modal, const std::function<void()>& script) -> decltype(modal()) {
    const DWORD testThread = GetCurrentThreadId();
    std::atomic<bool> modalDone{false};
    std::atomic<bool> tidiedUp{false};
    std::thread worker([&] {
        script();
        if (!::testing::Test::HasFailure() && WaitUntil([&] { return modalDone.load(); })) return;
        if (!modalDone) ADD_FAILURE() << "windows still open when the script ended";
        tidiedUp = true;
        CloseModalWindows(testThread, modalDone);
    });
    const auto result = modal();
    modalDone = true;
    worker.join();
    if (tidiedUp) {
        // A modal loop ended by WM_QUIT posts it again: keep it from ending the next test's.
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    return result;
}

}  // namespace driver
