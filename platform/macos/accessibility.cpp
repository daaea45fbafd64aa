/*
 * Asks macOS whether this process may use accessibility, either silently or with an options
 * dictionary that lets the system show its prompt.
 */
#include "platform/macos/accessibility.h"

#include "platform/macos/cf_ref.h"

#include <ApplicationServices/ApplicationServices.h>

namespace platform::macos {

bool accessibility_trusted(bool ask) {
    if (!ask)
        return AXIsProcessTrusted();
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    // The dictionary comes from a Create call, so CFRef takes it over and releases it on return.
    const CFRef<CFDictionaryRef> options(CFDictionaryCreate(nullptr, keys, values, 1,
                                                            &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks));
    return AXIsProcessTrustedWithOptions(options.get());
}

} // namespace platform::macos
