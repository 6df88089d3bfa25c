// The tests' NODE.DAB codec: the bytes the BBS keeps, little-endian on any
// host, and records read back as they were written.
#include <gtest/gtest.h>

#include "bbs/node_record.h"
#include "sdk/quaykit.h"

namespace {

TEST(NodeRecord, EncodesLittleEndianFieldByField)
{
    // Each encoded byte equals its position counted from 1, so a swapped or misplaced field shows
    // at once: useron 0x0504 fills bytes 4 and 5 as 04 05.
    bbs::Record r;
    r.status = 0x01;
    r.errors = 0x02;
    r.action = 0x03;
    r.useron = 0x0504;
    r.connection = 0x0706;
    r.misc = 0x0908;
    r.aux = 0x0B0A;
    r.extaux = 0x0F0E0D0C;
    EXPECT_EQ(bbs::encode(r), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 15));
}

TEST(NodeRecord, DecodesEachRecordOfTheFileAndRefusesAShortOne)
{
    bbs::Record a, b;
    a.useron = 0xBEEF;
    a.extaux = 0x80000001;
    b.status = 0;
    b.misc = 0x1234;
    const std::string dab = bbs::encode(a) + bbs::encode(b);
    bbs::Record got;
    ASSERT_TRUE(bbs::decode(dab, 1, got));
    EXPECT_EQ(got, a);
    ASSERT_TRUE(bbs::decode(dab, 2, got));
    EXPECT_EQ(got, b);
    EXPECT_FALSE(bbs::decode(dab, 3, got));
    // 29 bytes are one short of two records, so record 2 is refused although record 1 is whole.
    EXPECT_FALSE(bbs::decode(dab.substr(0, 29), 2, got));
    // Record numbers start at 1, so 0 is refused as well.
    EXPECT_FALSE(bbs::decode(dab, 0, got));
}

TEST(NodeRecord, CarriesTheKitsRecordUnchanged)
{
    node_t n{};
    n.status = NS_INUSE;
    n.useron = 300;
    n.misc = NM_ANON | NM_UMSG;
    n.aux = 0xA55A;
    n.extaux = 0x01020304;
    const node_t back = bbs::Record::of(n).as<node_t>();
    EXPECT_EQ(bbs::Record::of(back), bbs::Record::of(n));
    // 300 is 0x012C, so useron, at offset 3 after three single bytes, must read 2C 01.
    EXPECT_EQ(bbs::encode(bbs::Record::of(n)).substr(3, 2), "\x2c\x01");
}

}  // namespace
