// Texts (paragraphs and runs written as RTF), pictures (mirrored when scaled negatively) and
// flash and video clips with the files that stand beside them in the package.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "KOMSMARTSerializerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGraphicsDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMObject.h"
#include "kos/KOSDebug.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"
#include "krtf/KOMRTFWriter.h"
#include "krtf/RtfLayout.h"

namespace {

// Made with mkdir: a name that exists already, a link either, is never taken over.
bool MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ProcessTempFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files) && files.IsValid() &&
        files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) && files->GetCurrentDirectory(&folder) && folder.IsValid() &&
        folder->GetBuffer() != nullptr)
        return kpl::ToUtf8(folder->GetBuffer());
    return {};
}

// The parts of a relative entry path, or none when a part is empty, "." or "..".
bool SafeParts(std::u16string_view path, std::vector<std::u16string_view>& parts)
{
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find(u'/', at);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view part = path.substr(at, end - at);
        if (part.empty() || part == u"." || part == u"..") return false;
        parts.push_back(part);
        at = end + 1;
    }
    return !parts.empty();
}

// Copies the open entry into a new file (never through a link, never over a file); false, with
// nothing left behind, on an error or when more than `budget` bytes come. `used` grows by what
// was written.
bool CopyEntry(KOSZipFileIO* zip, const std::string& target, uint64_t budget, uint64_t& used)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        uint32_t done = 0;
        const bool read = zip->Read(buffer.data(), 1, static_cast<uint32_t>(buffer.size()), &done);
        if (!read && zip->GetLastError() != KOS_IO_ERROR_END) ok = false;
        if (!ok || done == 0) break;
        total += done;
        if (total > budget) {
            ok = false;
            break;
        }
        for (size_t written = 0; written < done;) {
            const ssize_t n = ::write(fd, buffer.data() + written, done - written);
            if (n <= 0) {
                ok = false;
                break;
            }
            written += static_cast<size_t>(n);
        }
        if (!ok) break;
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(target.c_str());
    else used += total;
    return ok;
}

KDKPtr<KGSImage> Mirrored(KGSImage* image, float scaleX, float scaleY)
{
    const uint32_t w = image->GetWidth(), h = image->GetHeight();
    KDKPtr<KGSGraphics> graphics;
    KDKPtr<KOSTransform> scaling, translation, both;
    if (w == 0 || h == 0 || !KDKGraphicsFactory.IsValid() || !KDKGeometryFactory.IsValid() ||
        !KDKGraphicsFactory->CreateBitmapGraphics(w, h, &graphics) || !graphics.IsValid())
        return {};
    const bool x = scaleX < 0, y = scaleY < 0;
    if (!KDKGeometryFactory->CreateScaling(x ? scaleX : 1.0, y ? scaleY : 1.0, &scaling) ||
        !KDKGeometryFactory->CreateTranslation(x ? double(w) : 0.0, y ? double(h) : 0.0, &translation) ||
        !KDKGeometryFactory->CreateCopy(scaling.Get(), translation.Get(), &both) || !both.IsValid())
        return {};
    graphics->SetTransform(both.Get());
    graphics->DrawImageAt(image, 0, 0);
    // The context lends its bitmap: the answer holds a reference of its own.
    KGSImage* drawn = nullptr;
    if (!graphics->GetImage(&drawn) || drawn == nullptr) return {};
    return KDKPtr<KGSImage>(drawn);
}

} // namespace

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadText(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    // A text has no line and no fill unless it says so.
    KOMSMARTStyle s;
    s.width = 0;
    s.line = 0;
    m_attributes.ReadStyle(element, s);
    float tx = 0, ty = 0, editWidth = 0, editHeight = 0;
    // A text without a scale is at its own size.
    float sx = 1, sy = 1;
    m_attributes.ReadTranslate(element, tx, ty);
    m_attributes.ReadScale(element, sx, sy);
    m_attributes.ReadFloat(element, u"editwidth", editWidth);
    m_attributes.ReadFloat(element, u"editheight", editHeight);
    KOSRECT r{-32767.0f, -32767.0f, -32767.0f, -32767.0f};
    std::u16string rtf;
    // A text without runs has nothing to show and no place: no object.
    if (ReadRichText(element, rtf, tx, ty, sx, sy, editWidth, editHeight, r) == 0) return {};
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateRotatedText(r.left, r.top, r.right, r.bottom, s.rotation, s.width, s.line, 0, s.fill,
                                      s.transparency, rtf.c_str(), &object))
        return {};
    return Finish(element, object.Get(), context);
}

size_t KOMSMARTSerializerImpl::ReadRichText(KOSXMLElement* element, std::u16string& rtf, float translateX,
                                            float translateY, float scaleX, float scaleY, float editWidth,
                                            float editHeight, KOSRECT& rect)
{
    KOMRTFWriter writer;
    writer.AddFont(u"Arial");
    std::u16string body;
    std::u16string listStyle;
    float size = 0, x = 0, y = 0;
    uint32_t textColor = 0xFF000000u;
    size_t runs = 0;
    for (KDKPtr<KOSXMLElement>& paragraph : KOMSMARTChildElements(element)) {
        if (KOMSMARTTagName(paragraph.Get()) != u"tspan") continue;
        const std::u16string alignment = KOMSMARTAttributeReader::Value(paragraph.Get(), u"justification");
        int32_t bullet = -1;
        if (m_attributes.ReadInt(paragraph.Get(), u"bullet", bullet)) {
            if (bullet == 0) listStyle = u"none";
            else if (bullet == 1) listStyle = u"bullet1";
        }
        // Paragraphs and runs past what the text's layout shows are left out of the RTF; their
        // places still size the box.
        const bool shows = !writer.ShowsNoMore();
        if (shows) body += writer.FormatParagraphStart(alignment, u"false", listStyle);
        for (KDKPtr<KOSXMLElement>& line : KOMSMARTChildElements(paragraph.Get())) {
            if (KOMSMARTTagName(line.Get()) != u"tspan") continue;
            for (KDKPtr<KOSXMLElement>& run : KOMSMARTChildElements(line.Get())) {
                // No more of a run than any layout shows is copied out of the file's text.
                const std::u16string text = m_attributes.GetTextNode(run.Get(), krtf::kRtfMaxLaidOutUnits + 1);
                if (text == u"\u00B7") continue;
                KOSXMLElement* e = run.Get();
                m_attributes.ReadFloat(e, u"font-size", size);
                const std::u16string family = KOMSMARTAttributeReader::Value(e, u"font-family");
                const bool runShows = !writer.ShowsNoMore();
                KOMRTFFragment styled(writer.Shown(text));
                if (KOMSMARTAttributeReader::Value(e, u"font-weight") == u"bold") styled = KOMRTFWriter::FormatBold(styled);
                if (KOMSMARTAttributeReader::Value(e, u"font-style") == u"italic")
                    styled = KOMRTFWriter::FormatItalic(styled);
                const std::u16string decoration = KOMSMARTAttributeReader::Value(e, u"text-decoration");
                if (decoration == u"underline") styled = KOMRTFWriter::FormatUnderline(styled);
                else if (decoration == u"line-through") styled = KOMRTFWriter::FormatStrike(styled);
                float shift = 0;
                if (m_attributes.ReadFloat(e, u"baseline-shift", shift)) {
                    if (shift < 0) styled = KOMRTFWriter::FormatSubscript(styled);
                    else if (shift > 0) styled = KOMRTFWriter::FormatSuperscript(styled);
                }
                m_attributes.ReadFill(e, textColor);
                m_attributes.ReadPosition(e, x, y);
                const float points = size * scaleX * 0.72f;
                // Truncated toward zero; sizes no text can have are held within what RTF writes.
                const int halfPoints = static_cast<int>(std::clamp(2.0f * points, 0.0f, 32767.0f));
                if (runShows)
                    body += KOMRTFWriter::FormatRun(writer.AddColor(textColor), writer.AddFont(family), halfPoints, styled);
                ++runs;
                x = x * scaleX / 3.0f;
                const KOSRECT box{x + translateX, y + translateY - size, x + translateX + editWidth * scaleX,
                                  y + translateY + size + editHeight * scaleY};
                if (rect.left == -32767.0f) {
                    rect = box;
                } else {
                    rect.left = std::min(rect.left, box.left);
                    rect.top = std::min(rect.top, box.top);
                    rect.right = box.right;
                    rect.bottom = box.bottom;
                }
            }
        }
        if (shows) body += KOMRTFWriter::FormatParagraphEnd();
    }
    rtf = writer.FormatHeader() + writer.FormatFontTable() + writer.FormatColorTable() + body +
          KOMRTFWriter::FormatDocumentEnd();
    return runs;
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadImage(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    float x = 0, y = 0, w = 0, h = 0;
    m_attributes.ReadPosition(element, x, y);
    m_attributes.ReadSize(element, w, h);
    const std::u16string link = KOMSMARTAttributeReader::Value(element, u"xlink:href");
    KDKPtr<KGSImage> image = link.empty() ? KDKPtr<KGSImage>() : GetImage(link, context);
    if (!image.IsValid()) {
        Log(KOS_LOG_FAILURE, "KOMSMARTSerializerImpl::ReadImage", u"Failed to read image: " + link.substr(0, 4000));
        return {};
    }
    uint8_t transparency = 255;
    float rotation = 0;
    m_attributes.ReadOpacity(element, transparency);
    m_attributes.ReadRotate(element, rotation);
    KOSRECT r{x, y, x + w, y + h};
    KOMSMARTMirrorBox(context, r);
    // The picture's own scale against its group's: a scale equal to the group's is the group's
    // doing and mirrors nothing.
    float sx = 0, sy = 0;
    m_attributes.ReadScale(element, sx, sy);
    sx = sx == context.scaleX ? 0 : sx == 0 ? context.scaleX : sx;
    sy = sy == context.scaleY ? 0 : sy == 0 ? context.scaleY : sy;
    KDKPtr<KOMObject> object;
    if (sx < 0 || sy < 0) {
        if (KDKPtr<KGSImage> mirrored = Mirrored(image.Get(), sx, sy); mirrored.IsValid())
            m_factory->CreateImage(r.left, r.top, r.right, r.bottom, rotation, mirrored.Get(), transparency, &object);
    }
    if (!object.IsValid() &&
        !m_factory->CreateImage(r.left, r.top, r.right, r.bottom, rotation, image.Get(), transparency, &object))
        return {};
    return Finish(element, object.Get(), context);
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadMultimedia(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    float x = 0, y = 0, w = 0, h = 0;
    m_attributes.ReadPosition(element, x, y);
    m_attributes.ReadSize(element, w, h);
    const std::u16string link = KOMSMARTAttributeReader::Value(element, u"xlink:href");
    KDKPtr<KOSList> attachments;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&attachments) || !attachments.IsValid()) return {};
    std::u16string attachmentPath;
    if (link.size() > 1 && link.find(u'/', 1) != std::u16string::npos) {
        const std::u16string folder = CreateAttachmentFolder();
        // A folder that cannot be made gives no attachment.
        if (!folder.empty()) {
            CopyAttachmentFiles(context.zip.Get(), link, folder);
            KDKPtr<KOMAttachmentObject> attachment;
            if (m_factory->CreateAttachment(folder.c_str(), true, 1, &attachment) && attachment.IsValid()) {
                attachments->AddTail(attachment.Get());
                KDKPtr<KOSString> path;
                if (attachment->GetPath(&path) && path.IsValid() && path->GetBuffer() != nullptr)
                    attachmentPath = path->GetBuffer();
            }
        }
    }
    KDKPtr<KMSMultimediaClip> clip = link.empty() ? KDKPtr<KMSMultimediaClip>() : GetClip(link, context);
    if (!clip.IsValid()) return {};
    KGSImage* preview = nullptr;
    if (clip->GetPreviewImage(&preview, attachmentPath.c_str()) != 0) return {};
    float rotation = 0;
    m_attributes.ReadRotate(element, rotation);
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateMultimedia(x, y, x + w, y + h, rotation, clip.Get(), preview, 255, &object) ||
        !object.IsValid())
        return {};
    if (attachments->GetCount() > 0) object->SetMetaData(u"ATTACHMENT", attachments.Get(), 0);
    return Finish(element, object.Get(), context);
}

std::u16string KOMSMARTSerializerImpl::CreateAttachmentFolder()
{
    const std::string temp = ProcessTempFolder();
    if (temp.empty()) return {};
    const std::string base = temp + "/smart_attachments";
    if (!MakeFolder(base)) return {};
    for (int n = 0; n < KOM_SMART_MAX_ATTACHMENT_FOLDERS; ++n) {
        const std::string candidate = base + "/attachment_" + std::to_string(n);
        if (::mkdir(candidate.c_str(), 0700) == 0) return kpl::Utf8ToUtf16Lossy(candidate);
        if (errno != EEXIST) return {};
    }
    return {};
}

size_t KOMSMARTSerializerImpl::CopyAttachmentFiles(KOSZipFileIO* zip, const std::u16string& link,
                                                   const std::u16string& folder)
{
    const size_t slash = link.rfind(u'/');
    if (zip == nullptr || slash == std::u16string::npos || slash == 0) return 0;
    const std::u16string prefix = link.substr(0, slash + 1);
    KDKPtr<KOSArray> names;
    if (!zip->GetEntryNames(&names) || !names.IsValid()) return 0;
    const std::string base = kpl::ToUtf8(folder);
    size_t copied = 0;
    uint64_t used = 0;
    for (uint32_t i = 0; i < names->GetCount() && copied < KOM_SMART_MAX_ATTACHMENT_FILES; ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSString> name;
        if (!names->GetAt(i, &item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) || !name.IsValid() ||
            name->GetBuffer() == nullptr)
            continue;
        const std::u16string stored = name->GetBuffer();
        // Names that could reach outside the folder are passed over: a leading separator, a NUL,
        // or a part ".." once backslashes count as slashes.
        if (stored.empty() || stored[0] == u'/' || stored[0] == u'\\' ||
            stored.find(u'\0') != std::u16string::npos || stored.size() != name->GetLength())
            continue;
        std::u16string slashed = stored;
        for (char16_t& ch : slashed)
            if (ch == u'\\') ch = u'/';
        if (slashed.compare(0, prefix.size(), prefix) != 0) continue;
        const std::u16string relative = slashed.substr(prefix.size());
        std::vector<std::u16string_view> parts;
        if (!SafeParts(relative, parts)) continue;
        const std::u16string extension = KOMLowerCaseExtension(std::u16string(parts.back()));
        if (extension == u"swf" || extension == u"flv") continue;
        // The folders below the attachment folder, made one by one.
        std::string target = base;
        bool ok = true;
        for (size_t p = 0; p + 1 < parts.size() && ok; ++p) {
            target += "/" + kpl::ToUtf8(std::u16string(parts[p]));
            ok = MakeFolder(target);
        }
        if (!ok || !zip->OpenEntry(slashed.c_str())) continue;
        target += "/" + kpl::ToUtf8(std::u16string(parts.back()));
        if (CopyEntry(zip, target, KOM_SMART_MAX_ATTACHMENT_BYTES - used, used)) ++copied;
        zip->CloseEntry();
        if (used >= KOM_SMART_MAX_ATTACHMENT_BYTES) break;
    }
    return copied;
}
