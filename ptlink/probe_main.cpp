// Connects to Pro Tools (or the stand-in host), prints the open session's
// name and its track count: a quick check that the link works.
#include "ptlink/listing.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::string endpoint = argc > 1 ? argv[1] : ptlink::DEFAULT_ENDPOINT;
    try {
        ptlink::PTSLClient client(endpoint);
        client.connect();
        const std::string name = client.get_session_name();
        const auto tracks = ptlink::get_all_tracks(client);
        std::cout << "Session: " << name << "\nTracks: " << tracks.size() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ptsl-probe: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
