#include "framework/CString.h"

#include <cstring>
#include <utility>

#include "base/SecureWipe.h"

CString::CString(const char* text) {
    if (text) Assign(text, static_cast<int>(std::strlen(text)));
}

CString::CString(const CString& other) { Assign(other, other.m_length); }

// Takes the buffer over without copying it, so no second copy needs wiping, and zeroes the
// source's counts to match its now null buffer.
CString::CString(CString&& other) noexcept
    : m_buffer(std::move(other.m_buffer)),
      m_length(std::exchange(other.m_length, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

CString::~CString() { SecureEmpty(); }

CString& CString::operator=(const CString& other) {
    if (this != &other) Assign(other, other.m_length);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        SecureEmpty();
        m_buffer = std::move(other.m_buffer);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

CString& CString::operator=(const char* text) {
    Assign(text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0);
    return *this;
}

// Copies into a fresh buffer before the old one goes: `text` may point into it.
void CString::Assign(const char* text, int length) {
    std::unique_ptr<char[]> buffer(new char[length + 1]);
    std::memcpy(buffer.get(), text, length);
    buffer[length] = '\0';
    SecureEmpty();
    m_buffer = std::move(buffer);
    m_length = length;
    m_capacity = length + 1;
}

// capacity must be at least m_length + 1, since the terminator is copied too. With no buffer yet,
// the source is "" and one byte is copied.
void CString::Reallocate(int capacity) {
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::memcpy(buffer.get(), static_cast<const char*>(*this), m_length + 1);
    // SecureEmpty zeroes m_length, so it is kept aside.
    const int length = m_length;
    SecureEmpty();
    m_buffer = std::move(buffer);
    m_length = length;
    m_capacity = capacity;
}

char* CString::GetBuffer(int minLength) {
    if (minLength < m_length) minLength = m_length;
    if (minLength + 1 > m_capacity) Reallocate(minLength + 1);
    return m_buffer.get();
}

void CString::ReleaseBuffer(int newLength) {
    if (!m_buffer) return;
    // After GetBuffer(10) on a string without a buffer the capacity is 11: 10 is accepted, while
    // 11 or -1 measures the text within the buffer.
    if (newLength < 0 || newLength >= m_capacity)
        newLength = static_cast<int>(strnlen(m_buffer.get(), m_capacity - 1));
    m_buffer[newLength] = '\0';
    m_length = newLength;
}

BOOL CString::LoadString(UINT id) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    // LoadStringA cannot tell the length beforehand: grow until the text fits with room to
    // spare (a truncated text may stop one byte short, before a double-byte character).
    for (int size = 256;; size *= 2) {
        const int length = ::LoadStringA(module, id, GetBuffer(size - 1), size);
        if (length < size - 2) {
            ReleaseBuffer(length);
            return length > 0;
        }
    }
}

void CString::SecureEmpty() {
    // Wipes the whole capacity, not just m_length bytes: longer text written through GetBuffer may
    // lie beyond the current end.
    if (m_buffer) SecureWipe(m_buffer.get(), m_capacity);
    m_buffer.reset();
    m_length = 0;
    m_capacity = 0;
}


