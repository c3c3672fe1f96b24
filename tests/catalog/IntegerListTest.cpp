/*
 * These tests pin down how TIntegerList behaves. Reads outside 0..Count-1 give -1, and storage
 * grows in blocks of four. Remove drops the first match and keeps its storage, while Clear frees
 * storage only when items remain. The stored form is a little-endian 32-bit count followed by the
 * items, and loading turns any count the buffer cannot hold into an empty list.
 */
#include "IntegerList.h"

#include <gtest/gtest.h>

TEST(IntegerList, EmptyListAndLinearGrowth)
{
    TIntegerList list;
    EXPECT_EQ(list.Get(0), -1);
    EXPECT_EQ(list.IndexOf(7), -1);
    // An empty list still stores its count, so it needs 4 bytes.
    EXPECT_EQ(list.DataSize(), 4);
    for (int i = 1; i <= 5; ++i)
        list.Add(i * 10);
    // Five items overflow the first block of four, so capacity steps once to 8.
    EXPECT_EQ(list.Capacity, 8);
    EXPECT_EQ(list.Count, 5);
    EXPECT_EQ(list.Get(4), 50);
    EXPECT_EQ(list.Get(5), -1);
    EXPECT_EQ(list.Get(-1), -1);
}

TEST(IntegerList, RemoveKeepsCapacityAndClearRules)
{
    TIntegerList list;
    for (int v : {3, 7, 3, 9})
        list.Add(v);
    // Only the first 3 goes, and the items after it shift down in order.
    list.Remove(3);
    ASSERT_EQ(list.Count, 3);
    EXPECT_EQ(list.Get(0), 7);
    EXPECT_EQ(list.Get(1), 3);
    EXPECT_EQ(list.Get(2), 9);
    list.Remove(42); // absent: nothing happens
    EXPECT_EQ(list.Count, 3);

    for (int v : {7, 3, 9})
        list.Remove(v);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Capacity, 4);
    list.Clear(); // empty: storage stays
    EXPECT_EQ(list.Capacity, 4);
    const int32_t *storage = list.data();
    list.Add(1);
    EXPECT_EQ(list.data(), storage);
    list.Clear();
    EXPECT_EQ(list.Capacity, 0);
    EXPECT_EQ(list.data(), nullptr);
}

TEST(IntegerList, StoredFormRoundTrip)
{
    TIntegerList list;
    for (int v : {1, -2, 0x7FFFFFFF})
        list.Add(v);
    QByteArray buffer(20, '\xAA');
    int32_t pos = 2;
    list.SaveToBuffer(buffer, pos);
    // 2 + 4 bytes of count + 3 items × 4 bytes = 18.
    EXPECT_EQ(pos, 18);
    // The bytes are little-endian, so -2 is stored as its two's complement.
    EXPECT_EQ(buffer.mid(2, 16), QByteArray::fromHex("03000000" "01000000" "feffffff" "ffffff7f"));

    TIntegerList back;
    pos = 2;
    back.LoadFromBuffer(buffer.left(18), pos); // items end exactly at the end
    EXPECT_EQ(pos, 18);
    EXPECT_EQ(back, list);
    // A loaded list is sized to its count, not rounded up to a block of four.
    EXPECT_EQ(back.Capacity, 3);
}

TEST(IntegerList, DamagedStoredCountsReadAsEmpty)
{
    // Each case also empties the item added first, and pos moves past the count only when all four
    // of its bytes are there.
    struct Case { const char *hex; int32_t posAfter; } cases[] = {
        {"03000000" "01000000" "02000000", 4},  // promises 3, holds 2
        {"ffffffff" "01000000", 4},             // negative count
        {"ffffff7f", 4},                        // huge count
        {"0100", 0},                            // no room for the count itself
        {"", 0},
    };
    for (const auto &c : cases) {
        TIntegerList list;
        list.Add(5);
        int32_t pos = 0;
        list.LoadFromBuffer(QByteArray::fromHex(c.hex), pos);
        EXPECT_EQ(list.Count, 0) << c.hex;
        EXPECT_EQ(pos, c.posAfter) << c.hex;
    }
}
