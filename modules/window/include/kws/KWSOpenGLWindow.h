// KWSOpenGLWindow: the interface of an OpenGL drawing window. OpenGL rendering is not a feature
// of the system: KWSWindowFactory::CreateOpenGLWindow makes no window, so no object answers this
// interface.
#pragma once

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSOpenGLWindow, "{901E045D-DF96-4861-9FEC-13B4894F89C8}");

class KWSOpenGLWindow : public KWSWindow {};
