// The painting and the timer event of the transition dialog's preview.
#pragma once

#include <cstdint>

#include "kgs/KGSGraphics.h"
#include "kom/KOMObject.h"

// The code of the preview's tick event: the editor's document event type, group 2, code 1.
uint32_t KSATransitionPreviewTickCode();

// Draws the preview of `width` x `height` on `graphics`: the background, the 1024 x 768 page area
// fitted inside a margin of 10 with `sample` drawn in it in its current animation state (a
// centred "?" without a sample), and the area's frame.
void KSADrawTransitionPreview(KGSGraphics* graphics, float width, float height, KOMObject* sample);
// The same through an off-screen picture copied onto `target` (a window's graphics) in one
// piece; nothing is drawn when no picture can be made.
void KSAPaintTransitionPreview(KGSGraphics* target, float width, float height, KOMObject* sample);
