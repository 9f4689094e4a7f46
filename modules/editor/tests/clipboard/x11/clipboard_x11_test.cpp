// The editor's objects through the X clipboard: one program copies three rectangles, another reads
// them back equal, and any X client gets the bitmap of their union as image/png; an attachment
// travels as a file beside the records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BusPeer.h"
#include "ShellCommand.h"

namespace {

// A clipboard peer, its standard input and output as pipes.
std::unique_ptr<BusPeer> StartClipboardPeer(const std::string& title)
{
    return std::make_unique<BusPeer>(KAVRA_CLIPBOARDPEER,
                                     std::vector<std::string>{"--install", KAVRA_STAGE_DIR, "--title", title});
}

uint32_t BigEndian(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

TEST(ClipboardX11, ObjectsCopiedInOneProgramAreReadInAnotherAndTheirPictureByAnyClient)
{
    std::unique_ptr<BusPeer> copier = StartClipboardPeer("clipboard copier");
    std::unique_ptr<BusPeer> reader = StartClipboardPeer("clipboard reader");
    ASSERT_TRUE(copier->Expect("ready"));
    ASSERT_TRUE(reader->Expect("ready"));

    const std::string copied = copier->Ask("copy", "copied");
    ASSERT_FALSE(copied.empty());
    const std::string read = reader->Ask("read", "read");
    EXPECT_EQ(read, copied);
    EXPECT_NE(read, "-");

    // The union of (10, 10)-(60, 40), (20, 50)-(90, 80) and (500, 20)-(540, 60), each grown by
    // half its line width.
    const std::string png = RunCommand("timeout 20 xclip -selection clipboard -t image/png -o");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_NEAR(static_cast<int>(BigEndian(png, 16)), 531, 1);
    EXPECT_NEAR(static_cast<int>(BigEndian(png, 20)), 71, 1);
}

// An object carrying an attachment, copied in one program: the file comes along as a file, and
// the other program takes the attachment from it (a copy of its own).
TEST(ClipboardX11, AnAttachmentCopiedInOneProgramComesAlongAsAFileAndIsTakenInAnother)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kavra-clipboard-x11-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "lesson notes";
    std::unique_ptr<BusPeer> copier = StartClipboardPeer("attachment copier");
    std::unique_ptr<BusPeer> reader = StartClipboardPeer("attachment reader");
    ASSERT_TRUE(copier->Expect("ready"));
    ASSERT_TRUE(reader->Expect("ready"));

    const std::string copied = copier->Ask("copy-attachment " + (folder / "notes.txt").string(), "copied");
    EXPECT_NE(copied.find("attachment lesson notes;"), std::string::npos) << copied;
    EXPECT_EQ(reader->Ask("read", "read"), copied);
    // What any X client sees beside the records: the attachment's file.
    const std::string files = RunCommand("timeout 20 xclip -selection clipboard -t text/uri-list -o");
    EXPECT_NE(files.find("file://"), std::string::npos) << files;
    EXPECT_NE(files.find("notes.txt"), std::string::npos) << files;
    std::filesystem::remove_all(folder);
}

} // namespace
