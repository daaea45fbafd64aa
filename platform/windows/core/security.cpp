/*
 * Reads the user and the integrity level out of process tokens, and builds an access list for the
 * current user alone. Both queries go through one helper that returns the raw token structure,
 * from which the wanted part is copied or read while the buffer still lives. For other processes,
 * failure to open or read comes back as an absent value; for this process's own user it throws,
 * since PrivateSecurity cannot be built without one.
 */
#include "platform/windows/core/security.h"

#include "platform/windows/core/win32.h"

namespace platform::win32 {
namespace {

// The token's information of that class; empty when it cannot be read.
// DWORD_PTRs for the structures' alignment, which bytes would not promise.
std::vector<DWORD_PTR> token_information(HANDLE process, TOKEN_INFORMATION_CLASS what) {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &opened))
        return {};
    const Handle token(opened);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), what, nullptr, 0, &size);
    // The call without a buffer is expected to fail and only reports the size needed; a size still
    // at zero means the query itself failed.
    if (size == 0)
        return {};
    // The division rounds down and the extra element covers the remainder: 44 bytes with 8-byte
    // elements give 5 + 1, room for 48.
    std::vector<DWORD_PTR> buffer(size / sizeof(DWORD_PTR) + 1);
    if (!::GetTokenInformation(token.get(), what, buffer.data(), size, &size))
        return {};
    return buffer;
}

std::optional<Sid> token_user(HANDLE process) {
    const auto buffer = token_information(process, TokenUser);
    if (buffer.empty())
        return std::nullopt;
    // User.Sid points into the buffer, so the identifier is copied before the buffer is freed on
    // return.
    return Sid(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

std::optional<DWORD> token_integrity(HANDLE process) {
    const auto buffer = token_information(process, TokenIntegrityLevel);
    if (buffer.empty())
        return std::nullopt;
    const PSID label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    // With a count of zero, the index below would wrap around instead of naming a last element.
    if (!::IsValidSid(label) || *::GetSidSubAuthorityCount(label) == 0)
        return std::nullopt;
    // The level is the last subauthority: for S-1-16-8192 the count is 1, so index 0 gives 8192.
    return *::GetSidSubAuthority(label, *::GetSidSubAuthorityCount(label) - 1u);
}

} // namespace

Sid::Sid(PSID sid) {
    if (!::IsValidSid(sid))
        fail("Not a security identifier", ERROR_INVALID_SID);
    const DWORD length = ::GetLengthSid(sid);
    bytes_.resize(length);
    if (!::CopySid(length, bytes_.data(), sid))
        fail("Cannot copy a security identifier");
}

bool Sid::operator==(const Sid& other) const {
    return *this == other.get();
}

// A null or invalid identifier equals nothing; EqualSid is reached only with two valid ones.
bool Sid::operator==(PSID other) const {
    return other && ::IsValidSid(other) && ::EqualSid(get(), other);
}

Sid current_user() {
    auto user = token_user(::GetCurrentProcess());
    if (!user)
        fail("Cannot read this process's user");
    return *std::move(user);
}

std::optional<Sid> process_user(DWORD pid) {
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return std::nullopt;
    return token_user(process.get());
}

std::optional<DWORD> process_integrity(DWORD pid) {
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return std::nullopt;
    return token_integrity(process.get());
}

std::optional<DWORD> own_integrity() {
    return token_integrity(::GetCurrentProcess());
}

PrivateSecurity::PrivateSecurity() : user_(current_user()) {
    // An ACL's size is a multiple of four bytes.
    const DWORD size =
        (sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user_.get()) + 3) & ~DWORD(3);
    // For a 28-byte identifier the sum is 8 + 12 + 28 + 3 = 51, which the mask cuts to 48. The
    // descriptor keeps a pointer into this storage, so it must not be resized afterwards.
    acl_.resize(size);
    // The descriptor's control flag keeps the folder's entries from being
    // inherited as well.
    if (!::InitializeAcl(acl(), size, ACL_REVISION) ||
        !::AddAccessAllowedAceEx(acl(), ACL_REVISION, CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE,
                                 FILE_ALL_ACCESS, user_.get()) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl(), FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        fail("Cannot describe access for this user alone");
    // These attributes point at descriptor_, which points into acl_: the object has to outlive
    // each use of them, and a memberwise copy would still point into the original.
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

} // namespace platform::win32
