// Replacing the host name of a server address by its dotted IPv4 form.
#ifndef ZAVLIN_RESOLVE_H
#define ZAVLIN_RESOLVE_H

#include <cstddef>
#include <string>

const int ResolvedAddressSize = 256;

// Splits address (host[:port][/database]) at the first '/' and then at the
// first ':' of the host part, resolves the host and writes
// "a.b.c.d[:port][/database]" into out (ResolvedAddressSize bytes).  When the
// host does not resolve ("gethostbyname: " and the resolver's reason on
// standard error, or in *heldLine, with its line end, when that is given),
// the port is not a number from 1 to 65535, or the result would not fit,
// the typed address is returned instead.  Returns out or address.
const char *ResolveAddress(const char *address, char *out, std::string *heldLine = nullptr);

#endif
