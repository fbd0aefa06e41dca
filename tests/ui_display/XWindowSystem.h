#pragma once

// The framework's X11 layer: its display connection and the Xlib functions it loads, for tests
// that talk to the window system as the framework does. Include it after the project's headers:
// Xlib's macros clash with their names.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/Xmd.h>
#include <X11/XKBlib.h>
#if JUCE_USE_XRANDR
 #include <X11/extensions/Xrandr.h>
#endif
#if JUCE_USE_XINERAMA
 #include <X11/extensions/Xinerama.h>
#endif
#if JUCE_USE_XSHM
 #include <X11/extensions/XShm.h>
#endif
#if JUCE_USE_XRENDER
 #include <X11/extensions/Xrender.h>
 #include <X11/extensions/Xcomposite.h>
#endif
#if JUCE_USE_XCURSOR
 #include <X11/Xcursor/Xcursor.h>
#endif
#undef SIZEOF
#undef KeyPress
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
#include <juce_gui_basics/native/x11/juce_linux_X11_Symbols.h>
