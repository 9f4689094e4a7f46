// SDK functions on windows of the window system.
#pragma once

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindowDeclarations.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindow.h"

// The top-level window of `window`: follows GetParent while it answers a parent. One reference
// for the caller (the window itself, with a reference added, when it has no parent); null for a
// null window.
KWSWindow* KDKGetRootWindow(KWSWindow* window);

// Shows `message` under `title` in a modal message box owned by `parent` (may be null), with the
// buttons and icon of `style` (see KWSWindowFactory::CreateMessageWindow). Answers 1 for OK, 4
// for Yes, 8 for No and 2 for any other answer; 0 when no box could be shown (the window system
// is not attached or the box could not be made).
uint32_t KDKMessageBox(KWSWindow* parent, const char16_t* title, const char16_t* message, uint32_t style);

// Asks `text` under `caption` in a modal box with Yes and No buttons and no icon, owned by
// `parent` (may be null): 4 for Yes, 8 for No; 0 when no box could be shown.
uint32_t KDKAskYesNo(KWSWindow* parent, const char16_t* caption, const char16_t* text);

// Moves `window`, keeping its outer size, to the middle of the default monitor's work area; where
// the free space is odd the window keeps the extra pixel on its right or bottom side. Nothing for
// a null window or without the window system.
void KDKCenterWindow(KWSWindow* window);

// Makes a page of the settings window: the dialog layout `layout` made as a child of the window
// system's settings window, which `settingsWindow` then holds. False, with `settingsWindow`
// released and `page` null, when the window system, its settings window, the window table or the
// page is missing.
bool KDKCreateSettingsPage(const char16_t* layout, KDKPtr<KWSSystemWindow>& settingsWindow, KWSDialogWindow*& page);
