/*
 * Checks how a data directory becomes an instance's window title: instance_key_text prepares the
 * path, data_dir_hash hashes it and instance_window_title prints the hash. The expected hashes are
 * fixed numbers, so a change to any input byte or round shows up here. The encoding of collection
 * lists and the byte order of the handover marker are pinned too.
 */
#include "murvale/core/instance_key.h"

#include <gtest/gtest.h>

namespace murvale {
namespace {

TEST(SipHash, ReferenceVectorsOfTheRoundFunction) {
    // The published SipHash-2-4 vectors (key 00..0f), which share the round code with 1-3.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(siphash24("", k0, k1), 0x726fdb47dd0e0e31ULL);
    std::string msg;
    // Fifteen bytes make one full 8-byte block and a 7-byte tail, the longest tail possible; the
    // empty message above has no full block.
    for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
    EXPECT_EQ(siphash24(msg, k0, k1), 0xa129ca6149be45e5ULL);
}

TEST(InstanceKey, DataDirHashIsSipHash13WithZeroKeysOverTextAndFF) {
    // Values of an independent SipHash-1-3 with zero keys over the text and one 0xFF byte.
    EXPECT_EQ(data_dir_hash("abc"), 0xef09e0f4895a251dULL);
    EXPECT_EQ(data_dir_hash("/home/u/data"), 0x3042aa23256c8f7fULL);
    // With the 0xFF byte this input is 33 bytes long, four full blocks and one byte over, whereas
    // "abc" fills none.
    EXPECT_EQ(data_dir_hash("/tmp/\xe6\x95\xb0\xe6\x8d\xae-long-path-name-12345"), 0xc6a9a9b656b8a17dULL);
}

TEST(InstanceKey, TitleIsPrefixAnd16LowerHexDigits) {
    EXPECT_EQ(instance_window_title(0x3042aa23256c8f7fULL), std::string(kInstanceTitlePrefix) + "3042aa23256c8f7f");
    // Short values are padded: 0xABC gets 13 leading zeros.
    EXPECT_EQ(instance_window_title(0xABCULL), std::string(kInstanceTitlePrefix) + "0000000000000abc");
}

TEST(InstanceKey, KeyTextRepairsBytesAndFoldsCaseOnlyWhenAsked) {
    // 0xFF cannot occur in UTF-8 and becomes U+FFFD, even with case folding off.
    EXPECT_EQ(instance_key_text("/Data/\xff", false), "/Data/\xEF\xBF\xBD");
    EXPECT_EQ(instance_key_text("/Data/\xC3\x84", true), "/data/\xC3\xA4");  // Ä -> ä
    EXPECT_EQ(instance_key_text("/Data", false), "/Data");
    EXPECT_NE(data_dir_hash(instance_key_text("/Data", false)), data_dir_hash(instance_key_text("/data", false)));
    EXPECT_EQ(data_dir_hash(instance_key_text("/Data", true)), data_dir_hash(instance_key_text("/data", true)));
}

TEST(CollectionList, CompactArrayInOrderWithRepairedBytes) {
    auto none = encode_collection_list(std::nullopt);
    ASSERT_TRUE(none.ok());
    // An absent list stays absent and is not written as an empty array.
    EXPECT_FALSE(none->has_value());
    auto list = encode_collection_list(std::vector<std::string>{"/b/x y", "/a/\"q\"", "/c/\xff"});
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(**list, "[\"/b/x y\",\"/a/\\\"q\\\"\",\"/c/\xEF\xBF\xBD\"]");
}

TEST(HandoverMarker, ReadsLLOCVRUMInMemoryOrder) {
    std::string bytes;
    // Shifting takes the lowest byte first, so the result does not depend on the byte order of the
    // machine running the test.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((kHandoverMarker >> (8 * i)) & 0xFF));
    EXPECT_EQ(bytes, "LLOCVRUM");
}

}  // namespace
}  // namespace murvale
