/* ob-xdnd-drag: drags files onto a window as a desktop file manager does,
 * through the X drag-and-drop protocol (XdndEnter, XdndPosition, XdndDrop,
 * then the drop's data handed over as a text/uri-list selection), so the
 * real-window tests can drop files where xdotool cannot.
 *
 *   ob-xdnd-drag [options] WINDOW X Y PATH...
 *
 * WINDOW is the id of the target's window (decimal or 0x hex), X Y a point
 * in it. Each PATH becomes a file:// URI, percent-encoded as GLib does
 * (reserved characters such as '+' stay as they are); a PATH that starts
 * with "uri:" is sent as the rest of it, unchanged.
 *   --host NAME      file://NAME/path instead of file:///path
 *   --escape-all     encode every byte but letters, digits and "-._~/"
 *   --lf             lines end in LF (the default is CRLF, as the list's
 *                    format asks)
 *   --no-last-eol    no line end after the last URI
 *   --nul            a NUL byte after the list
 *   --text-first     offer UTF8_STRING before text/uri-list
 *   --from X Y       the drag comes in from this point of the window (by
 *                    default from a few pixels above and left of the drop)
 *   --steps N        moves on the way (default 4)
 *   --timeout S      seconds to wait for each answer (default 60)
 * Prints what the target answers ("status accept 1", "data sent ...",
 * "finished accepted 1"); exits 0 once the target said it finished, 1 on an
 * error or when an answer never came. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Window source, target;
static Atom aAware, aEnter, aPosition, aStatus, aLeave, aDrop, aFinished, aSelection, aTypeList,
            aActionCopy, aUriList, aUtf8, aTimestampProbe;
static char* list;
static size_t listSize;
static int timeoutSeconds = 60;

static void say (const char* text)
{
    printf ("%s\n", text);
    fflush (stdout);
}

static int xError (Display* d, XErrorEvent* e)
{
    char text[256];
    XGetErrorText (d, e->error_code, text, sizeof text);
    fprintf (stderr, "X error: %s (request %d)\n", text, e->request_code);
    return 0;
}

static void append (const char* bytes, size_t n)
{
    list = realloc (list, listSize + n + 1);
    memcpy (list + listSize, bytes, n);
    listSize += n;
    list[listSize] = 0;
}

static void appendUri (const char* path, const char* host, int escapeAll)
{
    static const char* const hex = "0123456789ABCDEF";
    const char* keep = escapeAll ? "-._~/" : "-._~/!$&'()*+,;=:@";

    append ("file://", 7);
    if (host != NULL)
        append (host, strlen (host));

    for (const unsigned char* p = (const unsigned char*) path; *p != 0; ++p)
    {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr (keep, *p) != NULL)
        {
            append ((const char*) p, 1);
        }
        else
        {
            const char escaped[3] = { '%', hex[*p >> 4], hex[*p & 15] };
            append (escaped, 3);
        }
    }
}

static int hasAware (Window w, long* version)
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = NULL;
    int found = 0;

    if (XGetWindowProperty (display, w, aAware, 0, 1, False, AnyPropertyType, &type, &format, &count, &left, &data) == Success
        && data != NULL && count == 1 && format == 32)
    {
        *version = *(long*) data;
        found = 1;
    }
    if (data != NULL)
        XFree (data);
    return found;
}

/* The deepest window under the root point that takes drops: the one with
 * XdndAware on the way down from the root (a window manager's frame has
 * none; the program's own window has it). */
static Window findTarget (Window root, int x, int y, long* version)
{
    Window w = root, child = None;
    int cx, cy;
    Window found = None;

    while (w != None)
    {
        long v;
        if (hasAware (w, &v))
        {
            found = w;
            *version = v;
        }
        if (! XTranslateCoordinates (display, root, w, x, y, &cx, &cy, &child) || child == None)
            break;
        w = child;
    }
    return found;
}

/* The server's current time, from a property change on the source window. */
static Time serverTime (void)
{
    XEvent e;
    unsigned char zero = 0;
    XChangeProperty (display, source, aTimestampProbe, XA_STRING, 8, PropModeReplace, &zero, 0);
    XWindowEvent (display, source, PropertyChangeMask, &e);
    return e.xproperty.time;
}

static void sendMessage (Atom type, long l1, long l2, long l3, long l4)
{
    XEvent e;
    memset (&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) source;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent (display, target, False, NoEventMask, &e);
    XFlush (display);
}

static void answerRequest (const XSelectionRequestEvent* r)
{
    XEvent reply;
    char* name = XGetAtomName (display, r->target);
    char line[512];

    memset (&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = r->requestor;
    reply.xselection.selection = r->selection;
    reply.xselection.target = r->target;
    reply.xselection.time = r->time;
    reply.xselection.property = None;

    if (r->selection == aSelection && (r->target == aUriList || r->target == aUtf8))
    {
        const Atom property = r->property != None ? r->property : r->target;
        XChangeProperty (display, r->requestor, property, r->target, 8, PropModeReplace, (unsigned char*) list, (int) listSize);
        reply.xselection.property = property;
        snprintf (line, sizeof line, "data sent as %s (%zu bytes)", name != NULL ? name : "?", listSize);
    }
    else
    {
        snprintf (line, sizeof line, "data refused for %s", name != NULL ? name : "?");
    }
    say (line);
    if (name != NULL)
        XFree (name);

    XSendEvent (display, r->requestor, False, NoEventMask, &reply);
    XFlush (display);
}

/* Handles events until a client message of TYPE arrives (copied to OUT), or
 * the time is up (0). Selection requests are answered on the way. */
static int waitFor (Atom type, XClientMessageEvent* out)
{
    const time_t deadline = time (NULL) + timeoutSeconds;

    for (;;)
    {
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
            if (e.type == SelectionRequest)
                answerRequest (&e.xselectionrequest);
            else if (e.type == ClientMessage && e.xclient.message_type == type)
            {
                *out = e.xclient;
                return 1;
            }
        }
        if (time (NULL) > deadline)
            return 0;
        struct pollfd p = { ConnectionNumber (display), POLLIN, 0 };
        poll (&p, 1, 100);
    }
}

int main (int argc, char** argv)
{
    const char* host = NULL;
    int escapeAll = 0, lf = 0, lastEol = 1, nul = 0, textFirst = 0;
    int fromGiven = 0, fromX = 0, fromY = 0, steps = 4;
    const char** args = calloc ((size_t) argc, sizeof (char*));
    int count = 0;

    /* Options may come before, among or after the window, point and paths. */
    for (int i = 1; i < argc; ++i)
    {
        if (strncmp (argv[i], "--", 2) != 0)                  args[count++] = argv[i];
        else if (strcmp (argv[i], "--host") == 0 && i + 1 < argc)  host = argv[++i];
        else if (strcmp (argv[i], "--escape-all") == 0)       escapeAll = 1;
        else if (strcmp (argv[i], "--lf") == 0)               lf = 1;
        else if (strcmp (argv[i], "--no-last-eol") == 0)      lastEol = 0;
        else if (strcmp (argv[i], "--nul") == 0)              nul = 1;
        else if (strcmp (argv[i], "--text-first") == 0)       textFirst = 1;
        else if (strcmp (argv[i], "--timeout") == 0 && i + 1 < argc) timeoutSeconds = atoi (argv[++i]);
        else if (strcmp (argv[i], "--steps") == 0 && i + 1 < argc)   steps = atoi (argv[++i]) > 0 ? atoi (argv[i]) : 1;
        else if (strcmp (argv[i], "--from") == 0 && i + 2 < argc)
        {
            fromGiven = 1;
            fromX = atoi (argv[++i]);
            fromY = atoi (argv[++i]);
        }
        else { fprintf (stderr, "unknown option %s\n", argv[i]); return 2; }
    }
    if (count < 4)
    {
        fprintf (stderr, "usage: ob-xdnd-drag [options] WINDOW X Y PATH...\n");
        return 2;
    }

    const Window window = (Window) strtoul (args[0], NULL, 0);
    const int x = atoi (args[1]), y = atoi (args[2]);
    for (int p = 3; p < count; ++p)
    {
        if (strncmp (args[p], "uri:", 4) == 0)
            append (args[p] + 4, strlen (args[p] + 4));
        else
            appendUri (args[p], host, escapeAll);
        if (p + 1 < count || lastEol)
            append (lf ? "\n" : "\r\n", lf ? 1 : 2);
    }
    if (nul)
        append ("", 1);

    display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "no display\n");
        return 1;
    }
    XSetErrorHandler (xError);

#define ATOM(name) XInternAtom (display, name, False)
    aAware = ATOM ("XdndAware"); aEnter = ATOM ("XdndEnter"); aPosition = ATOM ("XdndPosition");
    aStatus = ATOM ("XdndStatus"); aLeave = ATOM ("XdndLeave"); aDrop = ATOM ("XdndDrop");
    aFinished = ATOM ("XdndFinished"); aSelection = ATOM ("XdndSelection"); aTypeList = ATOM ("XdndTypeList");
    aActionCopy = ATOM ("XdndActionCopy"); aUriList = ATOM ("text/uri-list"); aUtf8 = ATOM ("UTF8_STRING");
    aTimestampProbe = ATOM ("OB_XDND_DRAG_TIME");
#undef ATOM

    const Window root = DefaultRootWindow (display);
    int rx, ry;
    Window child;
    if (! XTranslateCoordinates (display, window, root, x, y, &rx, &ry, &child))
    {
        fprintf (stderr, "window 0x%lx is not on the screen\n", (unsigned long) window);
        return 1;
    }

    long version = 0;
    target = findTarget (root, rx, ry, &version);
    if (target == None)
    {
        fprintf (stderr, "no window that takes drops at %d %d\n", rx, ry);
        return 1;
    }
    if (version > 5)
        version = 5;

    XSetWindowAttributes attributes;
    attributes.event_mask = PropertyChangeMask;
    source = XCreateWindow (display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &attributes);
    const Atom types[2] = { textFirst ? aUtf8 : aUriList, textFirst ? aUriList : aUtf8 };
    XChangeProperty (display, source, aTypeList, XA_ATOM, 32, PropModeReplace, (const unsigned char*) types, 2);

    Time now = serverTime();
    XSetSelectionOwner (display, aSelection, source, now);
    if (XGetSelectionOwner (display, aSelection) != source)
    {
        fprintf (stderr, "could not own the drag selection\n");
        return 1;
    }

    char line[256];
    snprintf (line, sizeof line, "target 0x%lx version %ld at %d %d", (unsigned long) target, version, rx, ry);
    say (line);

    sendMessage (aEnter, version << 24, (long) types[0], (long) types[1], None);

    /* A few moves towards the point, as a hand brings the files in; each
     * waits for the target's status, as the protocol asks. */
    XClientMessageEvent status;
    int accepted = 0;
    const int startX = fromGiven ? rx + fromX - x : rx - 12, startY = fromGiven ? ry + fromY - y : ry - 9;
    for (int step = 1; step <= steps; ++step)
    {
        const int px = startX + (rx - startX) * step / steps, py = startY + (ry - startY) * step / steps;
        sendMessage (aPosition, 0, ((long) px << 16) | (py & 0xffff), (long) serverTime(), (long) aActionCopy);
        if (! waitFor (aStatus, &status))
        {
            say ("no status from the target");
            sendMessage (aLeave, 0, 0, 0, 0);
            return 1;
        }
        accepted = (status.data.l[1] & 1) != 0;
    }
    snprintf (line, sizeof line, "status accept %d", accepted);
    say (line);

    if (! accepted)
    {
        sendMessage (aLeave, 0, 0, 0, 0);
        say ("left");
        return 0;
    }

    now = serverTime();
    sendMessage (aDrop, 0, (long) now, 0, 0);

    XClientMessageEvent finished;
    if (! waitFor (aFinished, &finished))
    {
        say ("no finish from the target");
        return 1;
    }
    snprintf (line, sizeof line, "finished accepted %d", version >= 5 ? (int) (finished.data.l[1] & 1) : 1);
    say (line);

    /* A target may still ask for the data after it said it finished (it
     * should not); answer for a moment more before the selection goes. */
    XClientMessageEvent none;
    const int saved = timeoutSeconds;
    timeoutSeconds = 0;
    waitFor (None, &none);
    timeoutSeconds = saved;

    XDestroyWindow (display, source);
    XCloseDisplay (display);
    return 0;
}
