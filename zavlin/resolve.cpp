/*
 * Rewrites a server address with its host name replaced by the first IPv4 address the resolver
 * returns, keeping the port and database parts. Any failure falls back to the address as typed.
 */
#include "zavlin/resolve.h"
#include "zavlin/cmdline.h"

#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

const char *ResolveAddress(const char *address, char *out, std::string *heldLine)
{
    std::string host = address;
    std::string database;
    bool hasDatabase = false;
    // The split at '/' comes first, so a ':' inside the database name is not taken for a port:
    // "host:210/db:x" gives database "db:x" and port 210.
    size_t slash = host.find('/');
    if (slash != std::string::npos) {
        database = host.substr(slash + 1);
        host.erase(slash);
        hasDatabase = true;
    }
    long port = 0;
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        std::string portText = host.substr(colon + 1);
        host.erase(colon);
        if (ParseDecimal(portText.c_str(), &port) != DecimalOk || port < 1 || port > 65535)
            return address;
    }
    struct hostent *he = gethostbyname(host.c_str());
    if (!he) {
        // The resolver's own reason; errno says nothing here.
        std::string line = std::string("gethostbyname: ") + hstrerror(h_errno) + "\n";
        if (heldLine)
            *heldLine = line;
        else
            fputs(line.c_str(), stderr);
        return address;
    }
    // Only a four-byte IPv4 answer fits the dotted form written below; any other answer keeps the
    // typed name.
    if (he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list[0])
        return address;
    const unsigned char *ip = (const unsigned char *)he->h_addr_list[0];
    int n = snprintf(out, ResolvedAddressSize, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    if (port)
        n += snprintf(out + n, ResolvedAddressSize - n, ":%u", (unsigned)port);
    if (hasDatabase) {
        int m = snprintf(out + n, ResolvedAddressSize - n, "/%s", database.c_str());
        // Only the database part can overflow: the dotted address and port take at most 21 bytes
        // of the 256.
        if (m < 0 || m >= ResolvedAddressSize - n)
            return address; // a database name too long for the buffer
    }
    return out;
}
