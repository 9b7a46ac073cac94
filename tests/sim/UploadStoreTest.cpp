// The emulator's store of uploaded images: one staged image, whose file the
// next upload writes over.
#include "sim/UploadStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::string contentOf(const UploadStore& store, const std::string& token)
{
    std::string path;
    if (!store.pathOf(token, path))
        return "<unknown token>";
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string stored(UploadStore& store, const std::string& bytes)
{
    auto writer = store.begin(1 << 20);
    if (!writer)
        return std::string();
    writer->write(bytes.data(), bytes.size());
    return store.keep(*writer);
}

TEST(UploadStore, ANewUploadReplacesTheStagedImageAndLeavesNothingOfIt)
{
    UploadStore store;
    ASSERT_EQ(store.open(), 0);
    const std::string large(200000, 'L');
    const std::string first = stored(store, large);
    ASSERT_EQ(contentOf(store, first), large);

    // Shorter than the file it may be written into: nothing of the old image may follow it.
    const std::string second = stored(store, "short image");
    EXPECT_EQ(contentOf(store, first), "<unknown token>");
    EXPECT_EQ(contentOf(store, second), "short image");

    // Two uploads at once each get a file of their own, and both are kept.
    auto one = store.begin(1 << 20);
    auto other = store.begin(1 << 20);
    ASSERT_TRUE(one && other);
    EXPECT_NE(one->path(), other->path());
    one->write("one", 3);
    other->write("other", 5);
    const std::string oneToken = store.keep(*one);
    const std::string otherToken = store.keep(*other);
    EXPECT_EQ(contentOf(store, oneToken), "one");
    EXPECT_EQ(contentOf(store, otherToken), "other");
    EXPECT_EQ(contentOf(store, second), "<unknown token>");

    // An upload given up leaves no file behind for a later token.
    store.begin(1 << 20).reset();
    EXPECT_EQ(contentOf(store, oneToken), "<unknown token>");
    const std::string last = stored(store, std::string(10, 'x'));
    EXPECT_EQ(contentOf(store, last), std::string(10, 'x'));
}

} // namespace
