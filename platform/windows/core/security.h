#pragma once

// Who owns what: the user a process runs as, and access for that user
// alone.
#include <windows.h>

#include <optional>
#include <vector>

namespace platform::win32 {

// A security identifier, copied out of the buffer the system returned it in.
class Sid {
public:
    explicit Sid(PSID sid);
    PSID get() const { return const_cast<BYTE*>(bytes_.data()); }
    bool operator==(const Sid& other) const;
    bool operator==(PSID other) const;

private:
    std::vector<BYTE> bytes_;
};

// The user this process runs as. Throws std::system_error.
Sid current_user();
// The user another process runs as; absent when it cannot be opened or its
// token cannot be read, which is all a process of another account shows.
std::optional<Sid> process_user(DWORD pid);
// The mandatory integrity level (SECURITY_MANDATORY_MEDIUM_RID and so on)
// of another process, or of this one; absent when it cannot be read.
std::optional<DWORD> process_integrity(DWORD pid);
std::optional<DWORD> own_integrity();

// A security descriptor that grants this user alone full access and
// inherits nothing from the folder it is applied in. Throws
// std::system_error.
class PrivateSecurity {
public:
    PrivateSecurity();
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    // For CreateFileW and CreateDirectoryW.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    // For SetSecurityInfo on an object that exists.
    PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }
    const Sid& user() const { return user_; }

private:
    Sid user_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace platform::win32
