// An ANSI (code page 936) byte string. A PIN passes through it, so every buffer it lets go
// of is wiped first: no copy of the text may linger in freed memory.
#pragma once
#include <windows.h>
#include <memory>

class CString {
public:
    CString() = default;
    CString(const char* text);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);

    int GetLength() const { return m_length; }  // in bytes: a double-byte character counts two
    bool IsEmpty() const { return m_length == 0; }
    operator const char*() const { return m_buffer ? m_buffer.get() : ""; }

    // A writable buffer of at least minLength bytes plus the terminator, holding the text.
    char* GetBuffer(int minLength);
    // Ends writing into GetBuffer's buffer; -1 takes the length up to the terminator.
    void ReleaseBuffer(int newLength = -1);

    // The string resource `id` of the executable, or "" (and FALSE) when it has none.
    BOOL LoadString(UINT id);

    // Wipes the text and frees its buffer.
    void SecureEmpty();

private:
    void Assign(const char* text, int length);
    void Reallocate(int capacity);

    std::unique_ptr<char[]> m_buffer;
    int m_length = 0;
    int m_capacity = 0;  // bytes in m_buffer, terminator included
};

