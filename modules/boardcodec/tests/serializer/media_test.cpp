// Texts, pictures, clips and the files copied beside clips.
#include "SmartTest.h"

#include "kom/KOMAttachmentObject.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "krtf/RtfDocument.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"

namespace {

class SmartMedia : public SmartTest {
protected:
    // The pixels of a picture object's image.
    static std::vector<uint32_t> Pixels(KOMObject* object)
    {
        KDKPtr<KOMImageObject> holder;
        KGSImage* image = nullptr;
        KDKPtr<KGSBitmapImage> bitmap;
        if (object == nullptr || !object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&holder)) ||
            !holder->GetImage(&image) ||
            !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)))
            return {};
        std::vector<uint32_t> pixels(size_t{image->GetWidth()} * image->GetHeight());
        bitmap->GetPixels(pixels.data());
        return pixels;
    }
    static std::string ProcessTemp()
    {
        KDKPtr<KOSFileSystem> files;
        KDKPtr<KOSString> folder;
        if (!KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) ||
            !files->GetCurrentDirectory(&folder))
            return {};
        return kpl::ToUtf8(folder->GetBuffer());
    }
    // The files below an attachment's folder, relative, sorted.
    static std::vector<std::string> AttachedFiles(KOMObject* object)
    {
        std::vector<std::string> out;
        KDKPtr<KOSObject> value;
        KDKPtr<KOSList> list;
        if (!object->GetMetaData(u"ATTACHMENT", &value) || !value.IsValid() ||
            !value->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&list)) || list->GetCount() != 1)
            return out;
        KOSInterface* head = nullptr;
        KDKPtr<KOMAttachmentObject> attachment;
        KDKPtr<KOSString> path;
        if (!list->GetHead(&head) ||
            !head->QueryInterface(&IID_KOMAttachmentObject, reinterpret_cast<void**>(&attachment)) ||
            !attachment->GetPath(&path))
            return out;
        const std::filesystem::path root = kpl::ToUtf8(path->GetBuffer());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file()) out.push_back(std::filesystem::relative(entry.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

const char* kRun = "<tspan><tspan><tspan font-size=\"20\" font-family=\"Verdana\" fill=\"#ff0000\">";

TEST_F(SmartMedia, TextRunsBecomeRtf)
{
    KDKPtr<KOMObject> text =
        One(std::string("<text transform=\"translate(100,50) scale(1,1)\" editwidth=\"200\" editheight=\"10\">"
                        "<tspan justification=\"center\"><tspan>"
                        "<tspan font-size=\"20\" font-family=\"Verdana\" fill=\"#ff0000\" x=\"30\" y=\"40\" "
                        "font-weight=\"bold\">a\\{b}\xC3\xA9</tspan>"
                        "<tspan>\xC2\xB7</tspan>"
                        "<tspan font-family=\"Verdana\" font-style=\"italic\">c</tspan>"
                        "</tspan></tspan></text>"));
    ASSERT_TRUE(text.IsValid());
    const std::u16string rtf = Text(text.Get());
    EXPECT_NE(rtf.find(u"\\fs28 "), std::u16string::npos) << kpl::ToUtf8(rtf);
    EXPECT_NE(rtf.find(u"\\qc"), std::u16string::npos);
    krtf::RtfDocument document;
    ASSERT_TRUE(krtf::ReadRtf(rtf, document));
    ASSERT_EQ(document.paragraphs.size(), 1u);
    // The run text comes back as written; the middle dot run adds nothing; the second run keeps
    // the first's size and colour.
    EXPECT_EQ(document.paragraphs[0].Text(), u"a\\{b}\u00E9c");
    const auto& runs = document.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].format.bold, true);
    EXPECT_EQ(runs[1].format.italic, true);
    EXPECT_EQ(runs[1].format.halfPoints, 28);
    EXPECT_EQ(document.ColorArgb(runs[1].format.color, 0), 0xFFFF0000u);
    // Each run's x is scaled by a third and kept for the next run, which has none of its own: the
    // leftmost is the second run's, 30 / 3 / 3, plus the translation.
    const KOSRECT r = Rect(text.Get());
    EXPECT_FLOAT_EQ(r.left, 100 + 10.0f / 3);
    EXPECT_EQ(r.top, 70);

    // A text without a scale is at its own size.
    const std::u16string unscaled =
        Text(One(std::string("<text>") + kRun + "x</tspan></tspan></tspan></text>").Get());
    EXPECT_NE(unscaled.find(u"\\fs28 "), std::u16string::npos);
    // Sizes beyond any text are held at what RTF can say.
    const std::u16string huge = Text(One("<text transform=\"scale(1000000,1)\"><tspan><tspan><tspan "
                                         "font-size=\"1000000\">x</tspan></tspan></tspan></text>")
                                         .Get());
    EXPECT_NE(huge.find(u"\\fs32767 "), std::u16string::npos) << kpl::ToUtf8(huge);
}

// A text of 30 MB in one run and one of 30,000 lines: the text object holds what its layout
// shows (its start), not the whole text.
TEST_F(SmartMedia, ATextIsCutToWhatItsLayoutShows)
{
    const std::string line = "<tspan><tspan><tspan font-size=\"20\">" + std::string(1000, 'l') + "</tspan></tspan></tspan>";
    std::string lines;
    for (int i = 0; i < 30'000; ++i) lines += line;
    const struct {
        const char* name;
        std::string body;
        char16_t first;
    } cases[] = {
        {"one word", "<tspan><tspan><tspan font-size=\"20\">" + std::string(30u << 20, 'w') + "</tspan></tspan></tspan>", u'w'},
        {"lines", lines, u'l'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDKPtr<KOMObject> text = One("<text editwidth=\"200\" editheight=\"10\">" + c.body + "</text>");
        ASSERT_TRUE(text.IsValid());
        const std::u16string rtf = Text(text.Get());
        EXPECT_LT(rtf.size(), size_t{1} << 20) << "units of RTF";
        krtf::RtfDocument document;
        ASSERT_TRUE(krtf::ReadRtf(rtf, document));
        ASSERT_FALSE(document.paragraphs.empty());
        const std::u16string shown = document.PlainText();
        EXPECT_GT(shown.size(), krtf::kRtfMaxLaidOutUnits / 2) << "what shows is kept";
        EXPECT_EQ(shown[0], c.first);
    }
}

TEST_F(SmartMedia, BulletParagraphs)
{
    const std::string run = "<tspan><tspan font-size=\"10\">t</tspan></tspan>";
    const std::u16string rtf = Text(One("<text><tspan bullet=\"1\">" + run + "</tspan><tspan>" + run +
                                        "</tspan><tspan bullet=\"0\">" + run + "</tspan></text>")
                                        .Get());
    const std::u16string full = u"\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0"
                                u"{\\pntxtb\\'B7}}\\cf";
    const size_t first = rtf.find(full);
    ASSERT_NE(first, std::u16string::npos) << kpl::ToUtf8(rtf);
    const size_t second = rtf.find(u"\\par {\\pntext\\f1\\'B7\\tab}\\cf", first);
    ASSERT_NE(second, std::u16string::npos) << kpl::ToUtf8(rtf);
    EXPECT_NE(rtf.find(u"\\par \\viewkind4\\uc1\\pard ", second), std::u16string::npos) << kpl::ToUtf8(rtf);
}

// A text without runs has no object (it had one at -32767 before).
TEST_F(SmartMedia, TextWithoutRunsGivesNoObject)
{
    EXPECT_FALSE(One("<text/>").IsValid());
    EXPECT_FALSE(One("<text><tspan><tspan/></tspan></text>").IsValid());
    EXPECT_FALSE(One("<text><tspan><tspan><tspan>\xC2\xB7</tspan></tspan></tspan></text>").IsValid());
}

TEST_F(SmartMedia, PicturesMirroredByTheirOwnScale)
{
    const uint32_t left = 0xFFFF0000u, right = 0xFF0000FFu;
    const std::vector<std::pair<std::string, std::string>> picture = {{"p.png", Png(2, 1, {left, right})}};
    KDKPtr<KOMObject> plain = One("<image xlink:href=\"p.png\" x=\"1\" y=\"2\" width=\"20\" height=\"10\"/>", picture);
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(Pixels(plain.Get()), (std::vector<uint32_t>{left, right}));
    EXPECT_EQ(Rect(plain.Get()).right, 21);

    KDKPtr<KOMObject> mirrored =
        One("<image xlink:href=\"p.png\" width=\"20\" height=\"10\" transform=\"scale(-1,1)\"/>", picture);
    ASSERT_TRUE(mirrored.IsValid());
    EXPECT_EQ(Pixels(mirrored.Get()), (std::vector<uint32_t>{right, left}));

    // Scaled like its group: the group's doing, not mirrored.
    KDKPtr<KOMObject> group = One("<g transform=\"scale(-1,1)\"><image xlink:href=\"p.png\" width=\"20\" "
                                  "height=\"10\" transform=\"scale(-1,1)\"/></g>",
                                  picture);
    ASSERT_TRUE(group.IsValid());
    auto members = Members(group.Get());
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(Pixels(members[0].Get()), (std::vector<uint32_t>{left, right}));

    EXPECT_FALSE(One("<image xlink:href=\"missing.png\"/>").IsValid());
    bool logged = false;
    for (const std::string& line : LogLines()) logged |= line == "Failed to read image: missing.png";
    EXPECT_TRUE(logged);
}

TEST_F(SmartMedia, ClipsTakeTheFilesBesideThem)
{
    KDKPtr<KOMObject> clip = One("<video xlink:href=\"media/clip.flv\" x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>",
                                 {{"media/clip.flv", "FLV"},
                                  {"media/notes.txt", "notes"},
                                  {"media/sub/pic.png", "png"},
                                  {"media/other.swf", "swf"},
                                  {"elsewhere/x.txt", "x"}});
    ASSERT_TRUE(clip.IsValid());
    KDKPtr<KOMMultimediaObject> multimedia;
    EXPECT_TRUE(clip->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&multimedia)));
    EXPECT_EQ(Rect(clip.Get()).right, 40);
    EXPECT_EQ(AttachedFiles(clip.Get()), (std::vector<std::string>{"notes.txt", "sub/pic.png"}));
    ASSERT_FALSE(media->clips.empty());
    // The preview is asked with the attachment's path.
    EXPECT_NE(media->clips.back()->previewParameters.find(u"/"), std::u16string::npos);

    // A link without a folder: no attachment.
    KDKPtr<KOMObject> flash = One("<flash xlink:href=\"clip.swf\"/>", {{"clip.swf", "FWS"}, {"notes.txt", "n"}});
    ASSERT_TRUE(flash.IsValid());
    EXPECT_FALSE(HasMeta(flash.Get(), u"ATTACHMENT"));
    // No clip: no object.
    EXPECT_FALSE(One("<video xlink:href=\"media/missing.flv\"/>").IsValid());
}

// Entry names that would reach outside the attachment folder are passed over.
TEST_F(SmartMedia, AttachmentNamesStayInsideTheFolder)
{
    const std::string temp = ProcessTemp();
    ASSERT_FALSE(temp.empty());
    KDKPtr<KOMObject> clip = One("<video xlink:href=\"media/clip.flv\"/>",
                                 {{"media/clip.flv", "FLV"},
                                  {"media/../../escaped.txt", "bad"},
                                  {"media/../../../escaped.txt", "bad"},
                                  {"/tmp/escaped.txt", "bad"},
                                  {"media\\..\\escaped.txt", "bad"},
                                  {"media/./x.txt", "bad"},
                                  {"media/ok.txt", "ok"}});
    ASSERT_TRUE(clip.IsValid());
    EXPECT_EQ(AttachedFiles(clip.Get()), (std::vector<std::string>{"ok.txt"}));
    for (const std::filesystem::path& p : {std::filesystem::path(temp) / "escaped.txt",
                                           std::filesystem::path(temp) / "smart_attachments" / "escaped.txt",
                                           dir / "escaped.txt", dir / "runtime" / "escaped.txt"})
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

TEST_F(SmartMedia, AttachmentFoldersTakeTheNextFreeNumber)
{
    const std::string temp = ProcessTemp();
    ASSERT_FALSE(temp.empty());
    std::filesystem::create_directories(temp + "/smart_attachments/attachment_0");
    std::filesystem::create_directories(temp + "/smart_attachments/attachment_1");
    EXPECT_EQ(kpl::ToUtf8(KOMSMARTSerializerImpl::CreateAttachmentFolder()),
              temp + "/smart_attachments/attachment_2");
    // A folder that cannot be made gives no attachment: a file stands where the folder goes.
    std::filesystem::remove_all(temp + "/smart_attachments");
    std::ofstream(temp + "/smart_attachments") << "x";
    EXPECT_TRUE(KOMSMARTSerializerImpl::CreateAttachmentFolder().empty());
    KDKPtr<KOMObject> clip =
        One("<video xlink:href=\"media/clip.flv\"/>", {{"media/clip.flv", "FLV"}, {"media/notes.txt", "n"}});
    ASSERT_TRUE(clip.IsValid());
    EXPECT_FALSE(HasMeta(clip.Get(), u"ATTACHMENT"));
}

} // namespace
