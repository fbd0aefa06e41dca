/* How soon a click or a key shows in a window at rest.
 *
 *   tarvelo_inputprobe <window> click <count> <x> <y> <w> <h> <click x> <click y>
 *   tarvelo_inputprobe <window> keys <count> <x> <y> <w> <h> <pointer x> <pointer y>
 *
 * The pointer goes to (click x, click y), or (pointer x, pointer y), in the window and rests there.
 * Then, <count> times: nothing for 300 ms, then one input made as a person's would come (XTest):
 * a click of the first button where the pointer rests, or the Right and Left arrow keys in turn
 * (keys mode clicks once first, so that the window holds the keyboard). After each, the part of
 * w x h pixels at (x, y) of the window is read until it differs from what it showed before the
 * input, and the time that took is one figure. An input not shown after 2 s is counted as such; the
 * pointer then moves by a pixel and back (which made a waiting input read), and the probe waits for
 * the change before it goes on.
 *
 * Prints each figure over 50 ms and a summary: how many inputs, the median and the worst, how many
 * showed after 50 ms, after 250 ms, and not within 2 s. Exit status 0 when every input showed
 * within 50 ms, 1 otherwise, 2 on wrong use. The display is taken from DISPLAY. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

static void sleepMs (double ms)
{
    struct timespec t = { (time_t) (ms / 1000.0), (long) ((ms - 1000.0 * (double) (time_t) (ms / 1000.0)) * 1.0e6) };
    nanosleep (&t, NULL);
}

/* A checksum of what the part of the window shows; 0 when it cannot be read. */
static uint64_t look (Display* display, Window window, const int* area)
{
    XImage* image = XGetImage (display, window, area[0], area[1], (unsigned) area[2], (unsigned) area[3], AllPlanes, ZPixmap);

    if (image == NULL)
        return 0;

    uint64_t hash = 1469598103934665603ull;

    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            hash = (hash ^ (uint64_t) XGetPixel (image, x, y)) * 1099511628211ull;

    XDestroyImage (image);
    return hash == 0 ? 1 : hash;
}

static int compareDoubles (const void* a, const void* b)
{
    const double x = *(const double*) a, y = *(const double*) b;
    return x < y ? -1 : x > y ? 1 : 0;
}

static int parseInt (const char* text, long low, long high, long* out)
{
    char* end = NULL;
    const long n = strtol (text, &end, 0);

    if (end == text || *end != 0 || n < low || n > high)
    {
        fprintf (stderr, "tarvelo_inputprobe: not a number from %ld to %ld: %s\n", low, high, text);
        return 0;
    }

    *out = n;
    return 1;
}

static void click (Display* display)
{
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
}

static void key (Display* display, KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode (display, symbol);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XFlush (display);
}

int main (int argc, char** argv)
{
    if (argc != 10 || (strcmp (argv[2], "click") != 0 && strcmp (argv[2], "keys") != 0))
    {
        fprintf (stderr, "usage: tarvelo_inputprobe <window> click|keys <count> <x> <y> <w> <h> <pointer x> <pointer y>\n");
        return 2;
    }

    long window = 0, count = 0, numbers[6];

    if (! parseInt (argv[1], 1, 0x7fffffffL, &window) || ! parseInt (argv[3], 1, 100000, &count))
        return 2;

    for (int i = 0; i < 6; ++i)
        if (! parseInt (argv[4 + i], 0, 100000, &numbers[i]))
            return 2;

    const int keys = strcmp (argv[2], "keys") == 0;
    const int area[4] = { (int) numbers[0], (int) numbers[1], (int) numbers[2], (int) numbers[3] };

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "tarvelo_inputprobe: cannot open the display\n");
        return 2;
    }

    int eventBase, errorBase, major, minor;

    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        fprintf (stderr, "tarvelo_inputprobe: the display has no XTest\n");
        return 2;
    }

    /* Where the pointer rests, on the screen. */
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), (int) numbers[4], (int) numbers[5],
                           &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XFlush (display);
    sleepMs (500);

    if (keys)
    {
        click (display);
        sleepMs (500);
    }

    double* figures = calloc ((size_t) count, sizeof (double));
    int late50 = 0, late250 = 0, lost = 0;

    for (long i = 0; i < count; ++i)
    {
        sleepMs (300);
        const uint64_t before = look (display, (Window) window, area);
        const double start = nowMs();

        if (keys)
            key (display, (i % 2) == 0 ? XK_Right : XK_Left);
        else
            click (display);

        double took = -1.0;
        int moved = 0;

        for (;;)
        {
            const uint64_t now = look (display, (Window) window, area);
            const double t = nowMs() - start;

            if (now != 0 && now != before)
            {
                took = t;
                break;
            }

            if (t > 2000.0 && ! moved)
            {
                /* Not shown in 2 s: a pointer move makes the program read what waits. */
                ++lost;
                moved = 1;
                XTestFakeMotionEvent (display, -1, rootX + 1, rootY, CurrentTime);
                XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
                XFlush (display);
            }

            if (t > 10000.0)
            {
                fprintf (stderr, "tarvelo_inputprobe: input %ld never showed, even after a pointer move\n", i + 1);
                free (figures);
                XCloseDisplay (display);
                return 1;
            }

            sleepMs (1.0);
        }

        figures[i] = took;

        if (took > 50.0)
        {
            ++late50;
            printf ("input %ld: %.1f ms%s\n", i + 1, took, moved ? " (shown only after the pointer moved)" : "");
        }

        if (took > 250.0)
            ++late250;
    }

    qsort (figures, (size_t) count, sizeof (double), compareDoubles);
    printf ("%s: %ld inputs, median %.1f ms, worst %.1f ms; after 50 ms: %d, after 250 ms: %d, not within 2 s: %d\n",
            keys ? "keys" : "clicks", count, figures[count / 2], figures[count - 1], late50, late250, lost);

    free (figures);
    XCloseDisplay (display);
    return late50 == 0 ? 0 : 1;
}
