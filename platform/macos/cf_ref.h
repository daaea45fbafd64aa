#pragma once

// CoreFoundation references owned the C++ way: released when their owner
// goes, retained again when it is copied.
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <utility>

namespace platform::macos {

template <class Ref> class CFRef {
public:
    CFRef() = default;
    // Takes over the reference a Create or Copy call returned.
    explicit CFRef(Ref owned) : ref_(owned) {}
    // Keeps a reference that a Get call only lent.
    static CFRef retained(Ref lent) {
        if (lent)
            CFRetain(lent);
        return CFRef(lent);
    }
    CFRef(const CFRef& other) : ref_(other.ref_) {
        if (ref_)
            CFRetain(ref_);
    }
    CFRef(CFRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CFRef& operator=(CFRef other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~CFRef() {
        if (ref_)
            CFRelease(ref_);
    }

    Ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    // Where a Copy call that answers through a pointer puts its reference.
    Ref* out() {
        *this = CFRef();
        return &ref_;
    }

private:
    Ref ref_ = nullptr;
};

// The value as the type asked for; null when it is absent or of another
// type, as values read from other programs may be.
template <class Ref> Ref as(CFTypeRef value, CFTypeID type) {
    return value && CFGetTypeID(value) == type ? static_cast<Ref>(value) : nullptr;
}

// Empty for a null string.
inline std::string utf8(CFStringRef text) {
    if (!text)
        return {};
    const CFIndex length = CFStringGetLength(text);
    CFIndex bytes = 0;
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0,
                     &bytes);
    std::string out(std::size_t(bytes), '\0');
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(out.data()), bytes, nullptr);
    return out;
}

} // namespace platform::macos
