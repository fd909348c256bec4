// Injected allocation failures. The test program's operator new is replaced: while an
// AllocationFailure lives, the nth allocation that its thread makes from then on fails (the
// throwing forms throw std::bad_alloc, the nothrow forms give null); the others succeed.
// Other threads (a window driver, say) are never affected.
#pragma once

namespace testsupport {

class AllocationFailure {
public:
    explicit AllocationFailure(unsigned long nth);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the nth allocation came, and failed.
    bool Happened() const;
};

}  // namespace testsupport
