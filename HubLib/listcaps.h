#pragma once

// The most entries of each list that the service loads from its INI file. Every entry becomes an object with
// its links, threads or files, so a count of millions (a typing error or a hostile file) would hold the start
// for minutes and take the machine's memory. The loaders take the first entries up to the cap and warn; a
// configuration that a client sends is refused beyond it.

#include <QtGlobal>

struct ListCap
{
    const char* group;
    const char* key;
    uint most;
};

namespace ListCaps {

inline constexpr ListCap terminals {"Terminals", "Count", 1024};
inline constexpr ListCap databases {"Databases", "Count", 16};
inline constexpr ListCap cameras {"Cameras", "Count", 64};
inline constexpr ListCap remotes {"Service", "Remotes", 32};
inline constexpr ListCap remoteClients {"Service", "RemoteClients", 256};

inline constexpr ListCap all[] = {terminals, databases, cameras, remotes, remoteClients};

} // namespace ListCaps
