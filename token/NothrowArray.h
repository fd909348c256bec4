// A growable array whose growth reports failure instead of throwing: the clean-up ends a
// run with 1002 when memory runs out, never with an exception.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

template <typename T>
class NothrowArray {
public:
    std::size_t Size() const { return size_; }
    T& operator[](std::size_t index) { return items_[index]; }
    const T& operator[](std::size_t index) const { return items_[index]; }
    T* begin() { return items_.get(); }
    T* end() { return items_.get() + size_; }
    const T* begin() const { return items_.get(); }
    const T* end() const { return items_.get() + size_; }

    // Puts `value` before position `index` (Size() appends); false when memory ran out,
    // and then nothing changed.
    bool Insert(std::size_t index, T value) {
        if (size_ == capacity_ && !Grow()) return false;
        for (std::size_t i = size_; i > index; --i) items_[i] = std::move(items_[i - 1]);
        items_[index] = std::move(value);
        ++size_;
        return true;
    }
    bool Append(T value) { return Insert(size_, std::move(value)); }

private:
    bool Grow() {
        const std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        std::unique_ptr<T[]> items(new (std::nothrow) T[capacity]);
        if (!items) return false;
        for (std::size_t i = 0; i < size_; ++i) items[i] = std::move(items_[i]);
        items_ = std::move(items);
        capacity_ = capacity;
        return true;
    }

    std::unique_ptr<T[]> items_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
