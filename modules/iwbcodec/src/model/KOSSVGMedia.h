// Pictures and clips: elements that refer to a file of the IWB package by its path.
// Media kinds: 0 image, 1 audio, 2 video, 3 flash. Every kind is written as svg:video except
// the image (svg:image). A path made by default carries no number: the caller completes it with
// AppendNumber and SetExtension (images/image + 3 + png = images/image3.png).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KOSSVGElement.h"

class KOSSVGMedia : public KOSSVGElement {
public:
    KOSSVGMedia(float x, float y, float width, float height, int32_t kind, const char16_t* id, const char16_t* path,
                bool writeRequiredExtensions);
    // A clip without a box (audio): the id always from the kind's counter.
    KOSSVGMedia(int32_t kind, const char16_t* path);

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGMedia; }
    bool Serialize(KOSObject* target) override;

    void AppendNumber(int32_t n);
    // Appends "." and `extension` to the path and `extension` to the required extensions; "swf"
    // first turns a video path into a flash path.
    void SetExtension(std::u16string_view extension);

    const std::u16string& GetPath() const { return m_path; }
    const std::u16string& GetRequiredExtensions() const { return m_requiredExtensions; }
    bool GetWriteRequiredExtensions() const { return m_writeRequiredExtensions; }
    int32_t GetKind() const { return m_kind; }

protected:
    // The attributes after the position and size (transform, xlink:href, requiredExtensions).
    bool WriteMediaTail(KOSXMLElement* target);

    std::u16string m_path;
    std::u16string m_requiredExtensions;
    bool m_writeRequiredExtensions = false;
    int32_t m_kind = 0;
};

// An image: white and opaque fill, of which only the alpha is written.
class KOSSVGImage : public KOSSVGMedia {
public:
    KOSSVGImage(float x, float y, float width, float height, const char16_t* id, const char16_t* path,
                bool writeRequiredExtensions);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGImage; }
    bool Serialize(KOSObject* target) override;
    // Empty: white and opaque; otherwise white with the opacity read by the colour rules.
    bool SetFillOpacity(const char16_t* opacity);
};
