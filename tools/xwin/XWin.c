/* The X helper of the end-to-end checks.
 *
 *   tarvelo_xwin intern          creates the window-manager atoms a toolkit looks up but does not
 *                                create itself; without a window manager they would not exist, and
 *                                windows could be neither set up nor closed. The display must run
 *                                with -noreset, or the atoms go when this client disconnects.
 *   tarvelo_xwin close <window>  asks a window to close as a window manager does: a WM_PROTOCOLS
 *                                client message carrying WM_DELETE_WINDOW.
 *   tarvelo_xwin grab <window> <file> [<x> <y> <w> <h>]
 *                                writes what the window shows as a binary PPM picture (P6): all of
 *                                it, or the part of w x h pixels at (x, y) in the window (which
 *                                must lie inside it).
 *
 * The display is taken from DISPLAY. Exit status 0 on success. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

static unsigned long parseWindow (const char* text)
{
    char* end = NULL;
    const unsigned long window = strtoul (text, &end, 0);

    if (end == text || *end != 0 || window == 0)
    {
        fprintf (stderr, "tarvelo_xwin: not a window id: %s\n", text);
        return 0;
    }

    return window;
}

static int closeWindow (Display* display, const char* text)
{
    const unsigned long window = parseWindow (text);

    if (window == 0)
        return 2;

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

/* The channel of a pixel under one of the image's colour masks, scaled to 8 bits. */
static unsigned char channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;

    while (((mask >> shift) & 1) == 0)
        ++shift;

    const unsigned long max = mask >> shift;
    return (unsigned char) ((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

/* The part of the window to read: all of it when `part` is NULL, else the four numbers x, y, w, h. */
static int grabWindow (Display* display, const char* text, const char* path, char** part)
{
    const unsigned long window = parseWindow (text);

    if (window == 0)
        return 2;

    int area[4] = { 0, 0, 0, 0 };

    for (int i = 0; part != NULL && i < 4; ++i)
    {
        char* end = NULL;
        const long n = strtol (part[i], &end, 10);

        if (end == part[i] || *end != 0 || n < 0 || n > 100000)
        {
            fprintf (stderr, "tarvelo_xwin: not a pixel count: %s\n", part[i]);
            return 2;
        }

        area[i] = (int) n;
    }

    XWindowAttributes attributes;

    if (XGetWindowAttributes (display, (Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        fprintf (stderr, "tarvelo_xwin: window %s is not shown\n", text);
        return 1;
    }

    if (part == NULL)
    {
        area[2] = attributes.width;
        area[3] = attributes.height;
    }
    else if (area[2] == 0 || area[3] == 0 || area[0] + area[2] > attributes.width || area[1] + area[3] > attributes.height)
    {
        fprintf (stderr, "tarvelo_xwin: %d x %d at (%d, %d) is not inside window %s\n", area[2], area[3], area[0], area[1], text);
        return 1;
    }

    XImage* image = XGetImage (display, (Window) window, area[0], area[1], (unsigned) area[2], (unsigned) area[3],
                               AllPlanes, ZPixmap);

    if (image == NULL)
    {
        fprintf (stderr, "tarvelo_xwin: cannot read window %s\n", text);
        return 1;
    }

    FILE* file = fopen (path, "wb");
    int status = 0;

    if (file == NULL)
    {
        fprintf (stderr, "tarvelo_xwin: cannot write %s\n", path);
        status = 1;
    }
    else
    {
        fprintf (file, "P6\n%d %d\n255\n", image->width, image->height);

        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
            {
                const unsigned long pixel = XGetPixel (image, x, y);
                const unsigned char rgb[3] = { channel (pixel, image->red_mask),
                                               channel (pixel, image->green_mask),
                                               channel (pixel, image->blue_mask) };
                fwrite (rgb, 1, 3, file);
            }

        if (fclose (file) != 0)
        {
            fprintf (stderr, "tarvelo_xwin: cannot write %s\n", path);
            status = 1;
        }
    }

    XDestroyImage (image);
    return status;
}

int main (int argc, char** argv)
{
    const int known = argc >= 2
                      && ((strcmp (argv[1], "intern") == 0 && argc == 2)
                          || (strcmp (argv[1], "close") == 0 && argc == 3)
                          || (strcmp (argv[1], "grab") == 0 && (argc == 4 || argc == 8)));

    if (! known)
    {
        fprintf (stderr, "usage: tarvelo_xwin intern | close <window id> | grab <window id> <file.ppm> [<x> <y> <w> <h>]\n");
        return 2;
    }

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "tarvelo_xwin: cannot open display %s\n", getenv ("DISPLAY") ? getenv ("DISPLAY") : "(unset)");
        return 1;
    }

    const int status = strcmp (argv[1], "intern") == 0  ? internAll (display)
                       : strcmp (argv[1], "close") == 0 ? closeWindow (display, argv[2])
                                                        : grabWindow (display, argv[2], argv[3], argc == 8 ? argv + 4 : NULL);
    XCloseDisplay (display);
    return status;
}
