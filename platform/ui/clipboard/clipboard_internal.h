// The clipboard's link to the X11 CLIPBOARD selection and the conversions between clipboard
// formats and selection targets. Drags use the same selection code for XdndSelection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kpl/clipboard.h"

struct xcb_connection_t;

namespace kpl::clip {

// What a selection serves while this process owns it. Called on the selection's own thread.
class SelectionProvider {
public:
    virtual ~SelectionProvider() = default;
    // The targets this process offers, and the bytes of one.
    virtual std::vector<std::string> OfferedTargets() = 0;
    virtual std::optional<std::vector<uint8_t>> ExportTarget(const std::string& target) = 0;
    // Another program took the selection.
    virtual void Lost() = 0;
    // A client message sent to the selection's window.
    virtual void ClientMessage(uint32_t /*type*/, const uint32_t* /*data5*/) {}
};

// A selection as the clipboard and drags use it (X11 only): a connection of its own with an
// unmapped window and a thread.
class Selection {
public:
    virtual ~Selection() = default;
    // Makes this process the selection owner; false when the server refused.
    virtual bool Own() = 0;
    // Whether this process still owns the selection.
    virtual bool OwnedHere() = 0;
    // The targets the current (other) owner offers; empty when nobody owns the selection.
    virtual std::vector<std::string> Targets() = 0;
    // The owner's data as `target` (asked with the X server time `time`, 0 for the current
    // time); nothing when it refused or did not answer in time.
    virtual std::optional<std::vector<uint8_t>> Fetch(const std::string& target, uint32_t time = 0) = 0;
    // Asks the clipboard manager (the owner of CLIPBOARD_MANAGER) to copy every target this
    // process offers, and waits at most `waitMs` for its answer; false when this process does not
    // own the selection, no manager runs, it refused or it did not answer in time.
    virtual bool HandOver(uint32_t waitMs) = 0;
    // The connection, its window and atoms, for the protocols that go with a selection.
    virtual xcb_connection_t* Connection() = 0;
    virtual uint32_t Window() = 0;
    virtual uint32_t Atom(const std::string& name) = 0;
    virtual std::string AtomName(uint32_t atom) = 0;
};

// The CLIPBOARD selection of the X11 backend, made on first use; null with the headless backend
// or when no display can be opened.
Selection* TheSelection();
// A selection named `selection` whose requests `provider` (kept, not owned) answers; null when no
// display can be opened.
std::unique_ptr<Selection> MakeX11Selection(const std::string& selection, SelectionProvider* provider);

// Answers of the clipboard to the CLIPBOARD selection's thread. Run without any clipboard lock
// held. The targets this process offers, and the bytes of one (delayed formats are rendered
// first).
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
