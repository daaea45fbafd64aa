#pragma once

#include <string>

namespace standin {

// The host name of "host:port", without IPv6 brackets.
inline std::string host_of(const std::string& listen) {
    const auto colon = listen.rfind(':');
    std::string name = colon == std::string::npos ? listen : listen.substr(0, colon);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return name;
}

// The stand-in serves this machine only.
inline bool is_loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

} // namespace standin
