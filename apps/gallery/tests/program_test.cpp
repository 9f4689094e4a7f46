#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ShellCommand.h"
#include "TemporaryInstall.h"
#include "gtest/gtest.h"

namespace {

// "gallery -install" in a temporary install with the staged program, the modules it needs and
// the staged sample collection: no window (no display is set), the install pass, the index.
TEST(GalleryProgram, InstallPassFillsTheGalleryHeadless)
{
    namespace fs = std::filesystem;
    const std::string stage = KAVRA_STAGE_DIR;
    TemporaryInstall install("gallery-program", stage);
    const std::string root = install.Install();
    fs::copy_file(stage + "/gallery", root + "/gallery");
    fs::copy_file(stage + "/libkplatform.so", root + "/libkplatform.so");
    for (const char* module : {"docmodel.so", "paintkit.so", "assetmodel.so", "packstore.so"})
        fs::copy_file(stage + "/system/" + module, root + "/system/" + module);
    fs::create_directories(root + "/gallery-data/install");
    // The build's own copy: the staged one goes while a road test runs the install pass there.
    fs::copy_file(std::string(KAVRA_TEST_BINARY_DIR) + "/samples.kcf", root + "/gallery-data/install/samples.kcf");

    // A clip art folder of one picture in place of the system's.
    const std::string clipArt = install.Root() + "/clipart";
    fs::create_directories(clipArt + "/animals");
    fs::copy_file(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png", clipArt + "/animals/tabby_cat_01.png");

    // Named objects of its own: a gallery the user runs on this machine is another instance.
    const std::string command = "cd '" + install.Root() + "' && env -u DISPLAY KPL_OBJECT_NAMESPACE=gallery-program-" +
                                std::to_string(getpid()) + " KAVRA_CLIP_ART_FOLDER='" + clipArt + "' '" + root +
                                "/gallery' -install";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(root + "/system/app_gallery/gallery.dat"));
    for (const char* file : {"samples-folder.xml", "sunrise.xml", "sunrise.png", "sunrise.ink", "red_square.xml"})
        EXPECT_TRUE(fs::exists(root + "/gallery-data/" + file)) << file;
    EXPECT_TRUE(fs::exists(root + "/gallery-data/tabby_cat.ink")) << "the clip art is filed";
    EXPECT_TRUE(fs::exists(root + "/system/app_gallery/clipart.stamp"));
    // The shipped collection was imported and went, and with it the install folder.
    EXPECT_FALSE(fs::exists(root + "/gallery-data/install"));

    // Shipped again (the next start of scripts/run, an upgrade), the collection adds no copies: the
    // build makes it with fixed dates, so its items' files, by which the gallery knows them, are
    // the same bytes each time it is made.
    const auto descriptions = [&] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(root + "/gallery-data")) n += entry.path().extension() == ".xml";
        return n;
    };
    const size_t first = descriptions();
    const std::string listing = RunCommand("cd '" + install.Root() + "' && unzip -o -q '" + std::string(KAVRA_TEST_BINARY_DIR) +
                                           "/samples.kcf' 2.ink && unzip -Z -T 2.ink");
    EXPECT_NE(listing.find(" 20240101.000000 objects.xml"), std::string::npos) << listing;
    fs::create_directories(root + "/gallery-data/install");
    fs::copy_file(std::string(KAVRA_TEST_BINARY_DIR) + "/samples.kcf", root + "/gallery-data/install/samples.kcf");
    const int again = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(again));
    EXPECT_EQ(WEXITSTATUS(again), 0);
    EXPECT_EQ(descriptions(), first);
}

} // namespace
