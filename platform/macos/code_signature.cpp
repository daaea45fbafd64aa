/*
 * Goes from the running code to its static code on disk, reads that code's signing dictionary, and
 * copies the team and hash out as strings; a failed step ends the chain with nullopt.
 */
#include "platform/macos/code_signature.h"

#include "platform/macos/cf_ref.h"

#include <Security/Security.h>

#include <cstdio>

namespace platform::macos {

std::optional<CodeSignature> own_code_signature() {
    CFRef<SecCodeRef> self;
    if (SecCodeCopySelf(kSecCSDefaultFlags, self.out()) != errSecSuccess)
        return std::nullopt;
    CFRef<SecStaticCodeRef> on_disk;
    if (SecCodeCopyStaticCode(self.get(), kSecCSDefaultFlags, on_disk.out()) != errSecSuccess)
        return std::nullopt;
    CFRef<CFDictionaryRef> information;
    if (SecCodeCopySigningInformation(on_disk.get(), kSecCSSigningInformation, information.out()) !=
        errSecSuccess)
        return std::nullopt;
    // Get lends its value, so information must outlive unique and the bytes read from it.
    const auto unique = as<CFDataRef>(CFDictionaryGetValue(information.get(), kSecCodeInfoUnique),
                                      CFDataGetTypeID());
    if (!unique)
        return std::nullopt; // not signed at all
    CodeSignature out;
    out.team = utf8(as<CFStringRef>(
        CFDictionaryGetValue(information.get(), kSecCodeInfoTeamIdentifier), CFStringGetTypeID()));
    const UInt8* bytes = CFDataGetBytePtr(unique);
    for (CFIndex i = 0, n = CFDataGetLength(unique); i < n; ++i) {
        // Two digits and the terminating null: byte 10 is appended as "0a", which keeps two
        // characters per byte.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out.unique += hex;
    }
    return out;
}

} // namespace platform::macos
