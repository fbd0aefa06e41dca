/* The X helper of the end-to-end checks.
 *
 *   tarvelo_xwin intern          creates the window-manager atoms a toolkit looks up but does not
 *                                create itself; without a window manager they would not exist, and
 *                                windows could be neither set up nor closed. The display must run
 *                                with -noreset, or the atoms go when this client disconnects.
 *   tarvelo_xwin close <window>  asks a window to close as a window manager does: a WM_PROTOCOLS
 *                                client message carrying WM_DELETE_WINDOW.
 *
 * The display is taken from DISPLAY. Exit status 0 on success. */

#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const managerAtoms[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
    "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE",
    "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
    "_NET_WM_NAME", "_NET_WM_ICON", "_NET_WM_PID", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW",
    "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
    "UTF8_STRING",
};

static int internAll (Display* display)
{
    const int count = (int) (sizeof (managerAtoms) / sizeof (managerAtoms[0]));

    for (int i = 0; i < count; ++i)
        if (XInternAtom (display, managerAtoms[i], False) == None)
        {
            fprintf (stderr, "tarvelo_xwin: cannot create %s\n", managerAtoms[i]);
            return 1;
        }

    XSync (display, False);
    return 0;
}

static int closeWindow (Display* display, const char* text)
{
    char* end = NULL;
    const unsigned long window = strtoul (text, &end, 0);

    if (end == text || *end != 0 || window == 0)
    {
        fprintf (stderr, "tarvelo_xwin: not a window id: %s\n", text);
        return 2;
    }

    XEvent event;
    memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    if (XSendEvent (display, (Window) window, False, NoEventMask, &event) == 0)
    {
        fprintf (stderr, "tarvelo_xwin: cannot send to window %s\n", text);
        return 1;
    }

    XSync (display, False);
    return 0;
}

int main (int argc, char** argv)
{
    if (argc < 2 || (strcmp (argv[1], "intern") != 0 && strcmp (argv[1], "close") != 0)
        || (strcmp (argv[1], "close") == 0 && argc != 3))
    {
        fprintf (stderr, "usage: tarvelo_xwin intern | close <window id>\n");
        return 2;
    }

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "tarvelo_xwin: cannot open display %s\n", getenv ("DISPLAY") ? getenv ("DISPLAY") : "(unset)");
        return 1;
    }

    const int status = strcmp (argv[1], "intern") == 0 ? internAll (display) : closeWindow (display, argv[2]);
    XCloseDisplay (display);
    return status;
}
