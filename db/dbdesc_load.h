// The two readers behind LoadDbDesc, working on an arena under
// construction; each returns the root's arena offset, or 0.
#ifndef ZX_DB_DBDESC_LOAD_H
#define ZX_DB_DBDESC_LOAD_H

#include <cstdint>
#include <vector>

// Appends the data of the description file of that base name (from the
// description directory) to arena, relocated; the arena keeps its size on
// failure.  The arena must hold at least 2 bytes (offset 0 stays null).
uint32_t AppendDescriptionFile(std::vector<uint8_t> &arena, const char *baseName);

// Reads the module at path into image (replaced; empty on failure).
uint32_t ReadDescriptionImage(const char *path, std::vector<uint8_t> &image);

#endif
