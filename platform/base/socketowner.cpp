#include "kpl/socketowner.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace kpl {

bool GetTcpSocketOwner(uint32_t address, uint32_t port, uint32_t remoteAddress, uint32_t remotePort, uint32_t* uid)
{
    if (uid == nullptr || port > 0xFFFF || remotePort > 0xFFFF) return false;
    FILE* table = std::fopen("/proc/net/tcp", "re");
    if (table == nullptr) return false;
    // Each line: "sl: local rem st tx:rx tr:when retrnsmt uid ...", addresses as the hexadecimal
    // of the address in network order read as a host number, ports in hexadecimal.
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "%08X:%04X", htonl(address), static_cast<unsigned>(port));
    std::snprintf(remote, sizeof remote, "%08X:%04X", htonl(remoteAddress), static_cast<unsigned>(remotePort));
    char line[512];
    bool found = false;
    std::fgets(line, sizeof line, table); // the heading
    while (!found && std::fgets(line, sizeof line, table) != nullptr) {
        char lineLocal[64], lineRemote[64];
        unsigned owner = 0;
        if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %u", lineLocal, lineRemote, &owner) != 3) continue;
        if (std::strcmp(lineLocal, local) == 0 && std::strcmp(lineRemote, remote) == 0) {
            *uid = owner;
            found = true;
        }
    }
    std::fclose(table);
    return found;
}

} // namespace kpl
