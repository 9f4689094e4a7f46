// The clipboard's link to the X11 CLIPBOARD selection and the conversions between clipboard
// formats and selection targets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kpl/clipboard.h"

namespace kpl::clip {

// The selection as the clipboard uses it (X11 only).
class Selection {
public:
    virtual ~Selection() = default;
    // Makes this process the selection owner; false when the server refused.
    virtual bool Own() = 0;
    // Whether this process still owns the selection.
    virtual bool OwnedHere() = 0;
    // The targets the current (other) owner offers; empty when nobody owns the selection.
    virtual std::vector<std::string> Targets() = 0;
    // The owner's data as `target`; nothing when it refused or did not answer in time.
    virtual std::optional<std::vector<uint8_t>> Fetch(const std::string& target) = 0;
};

// The selection of the X11 backend, made on first use; null with the headless backend or when
// no display can be opened.
Selection* TheSelection();
std::unique_ptr<Selection> MakeX11Selection();

// Answers of the clipboard to the selection thread. Run without any clipboard lock held.
// The targets this process offers, and the bytes of one (delayed formats are rendered first).
std::vector<std::string> OfferedTargets();
std::optional<std::vector<uint8_t>> ExportTarget(const std::string& target);
// Another program took the selection: the data set here are dropped.
void SelectionLost();

// Conversions. Each reads its input with bounds checked and caps nothing silently.
// The target names of a format (the first is preferred), empty for formats that do not travel.
std::vector<std::string> TargetsOf(UINT format);
// The format a target stands for, or 0.
UINT FormatOfTarget(const std::string& target);
// A handle's bytes as `target`.
std::optional<std::vector<uint8_t>> Encode(UINT format, void* data, const std::string& target);
// A handle of `format` made from the bytes of `target`; null when they are malformed.
void* Decode(UINT format, const std::string& target, const std::vector<uint8_t>& bytes);
// Frees a handle of the format's kind.
void FreeData(UINT format, void* data);

// The registered rich-text format.
UINT RtfFormat();

} // namespace kpl::clip
