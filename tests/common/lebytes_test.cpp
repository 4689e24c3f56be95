/*
 * Checks that the little-endian store and load helpers put the low byte first and read back the
 * same values at odd, unaligned offsets.
 */
#include "common/lebytes.h"

#include <gtest/gtest.h>

TEST(LeBytes, StoresLittleEndianAtUnalignedAddresses)
{
    unsigned char buf[16] = {0};
    StoreLe16(buf + 1, 0x1234);
    StoreLe24(buf + 3, 0xABCDEF);
    StoreLe32(buf + 6, 0xDEADBEEFu);
    const unsigned char want[] = {0, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xEF, 0xBE, 0xAD, 0xDE};
    for (size_t i = 0; i < sizeof want; ++i)
        EXPECT_EQ(buf[i], want[i]) << "byte " << i;
    EXPECT_EQ(LoadLe16(buf + 1), 0x1234u);
    EXPECT_EQ(LoadLe24(buf + 3), 0xABCDEFu);
    EXPECT_EQ(LoadLe32(buf + 6), 0xDEADBEEFu);
    // The 64-bit store covers bytes 7 to 14, over part of the 32-bit value, so byte 7 takes the
    // low byte 0x08 and byte 14 the high byte 0x01.
    StoreLe64(buf + 7, 0x0102030405060708ull);
    EXPECT_EQ(buf[7], 0x08);
    EXPECT_EQ(buf[14], 0x01);
    EXPECT_EQ(LoadLe64(buf + 7), 0x0102030405060708ull);
}
