// The decoded previews kept by file: reused while the file stays the same, read again when it is
// rewritten, the least recently used dropped beyond the capacity.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "GalleryTest.h"
#include "KSAGalleryIds.h"
#include "KSAPreviewCache.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"

TEST_F(GalleryTest, PreviewsAreKeptUntilTheirFileChangesAndTheOldestGoFirst)
{
    const KDKPtr<KGSGraphicsFactory> graphics = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    ASSERT_TRUE(graphics.IsValid());
    const std::string folder = ::testing::TempDir() + "previews." + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
        return U16(folder + "/" + name);
    };
    int loads = 0;
    auto load = [&](KGSImage** out) {
        ++loads;
        const uint32_t pixel = 0xFF00FF00;
        KDKPtr<KGSBitmapImage> bitmap;
        if (!graphics->CreateBitmapImage(1, 1, &pixel, &bitmap)) return false;
        *out = bitmap.Get();
        (*out)->AddRef();
        return true;
    };
    KSAPreviewCache cache(2);
    const std::u16string a = write("a.png", "one");
    const KDKPtr<KGSImage> first = cache.Get(a, load);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(cache.Get(a, load).Get(), first.Get());
    EXPECT_EQ(loads, 1);
    // Rewritten with another size, or with the same size at another time: read again.
    write("a.png", "three");
    EXPECT_NE(cache.Get(a, load).Get(), first.Get());
    EXPECT_EQ(loads, 2);
    write("a.png", "THREE");
    std::filesystem::last_write_time(U8(a), std::filesystem::last_write_time(U8(a)) + std::chrono::seconds(5));
    cache.Get(a, load);
    EXPECT_EQ(loads, 3);
    // Two more files: the least recently used (b) goes, a stays.
    const std::u16string b = write("b.png", "b"), c = write("c.png", "c");
    cache.Get(b, load);
    cache.Get(a, load);
    cache.Get(c, load);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(loads, 5);
    cache.Get(a, load);
    EXPECT_EQ(loads, 5);
    cache.Get(b, load);
    EXPECT_EQ(loads, 6);
    // A missing file or a failed read keeps nothing.
    EXPECT_FALSE(cache.Get(U16(folder + "/missing.png"), load).IsValid());
    EXPECT_FALSE(cache.Get(write("d.png", "d"), [](KGSImage**) { return false; }).IsValid());
    EXPECT_EQ(cache.Size(), 2u);
    std::filesystem::remove_all(folder);
}
