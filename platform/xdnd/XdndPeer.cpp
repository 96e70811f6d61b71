// xdnd-peer: another application's side of an X11 drag and drop (the XDND
// protocol, files as text/uri-list), for tests on a private X display.
//
//   xdnd-peer target --geometry WxH+X+Y --record FILE [--refuse]
//       Shows a window at that place that accepts dropped files (or refuses
//       every drop). Once the window is mapped, FILE.ready holds its id; each
//       drop rewrites FILE with every drop so far: its URIs one per line, a
//       blank line after each drop. Runs until it is terminated.
//
//   xdnd-peer probe X,Y
//       Prints the XDND version of the window under that point of the screen
//       and exits 0, or prints "none" and exits 3 when no window there takes
//       drops.
//
//   xdnd-peer source --to X,Y [--from X,Y] [--steps N] [--timeout MS] FILE|URI...
//       Drags the files (paths become file URIs) from one point of the screen
//       to another as a file manager would, moving the pointer along, and
//       drops them on the window under the last point. Prints one word and
//       exits with its code: dropped 0, refused 2, no-target 3, timeout 4,
//       unread 5 (the target finished without asking for the data).
//
// Plain Xlib on purpose: it stands for a foreign program, so it shares no code
// with the application's own drag and drop.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The target advertises this version in XdndAware, and the source uses it as the upper limit: a
// window that says 3 is spoken to as 3, one that says 6 as 5.
constexpr long ourVersion = 5;

// The values double as the exit codes of the process. The probe borrows two of them: dropped (0)
// when it finds a window, noTarget (3) when it does not.
enum Outcome
{
    dropped = 0,
    usage = 1,
    refused = 2,
    noTarget = 3,
    timedOut = 4,
    unread = 5
};

// Atom numbers belong to the X server, so both ends of a drag on one display get the same number
// for a name and can compare them directly. Passing False to XInternAtom creates a name that no
// client has used yet.
struct Atoms
{
    explicit Atoms (Display* d)
    {
        auto get = [d] (const char* name) { return XInternAtom (d, name, False); };
        aware = get ("XdndAware");
        enter = get ("XdndEnter");
        position = get ("XdndPosition");
        status = get ("XdndStatus");
        leave = get ("XdndLeave");
        drop = get ("XdndDrop");
        finished = get ("XdndFinished");
        selection = get ("XdndSelection");
        typeList = get ("XdndTypeList");
        actionCopy = get ("XdndActionCopy");
        uriList = get ("text/uri-list");
        incr = get ("INCR");
        data = get ("XDND_PEER_DATA");
        stamp = get ("XDND_PEER_STAMP");
    }
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionCopy, uriList, incr, data, stamp;
};

using Clock = std::chrono::steady_clock;

// With an empty event mask the server delivers the event to the client that created the window,
// whatever events that client selected. The flush matters because callers go on to wait for an
// answer, which cannot come while the message sits in the output buffer.
void sendMessage (Display* d, Window to, Atom type, const long (&data)[5])
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        e.xclient.data.l[i] = data[i];
    XSendEvent (d, to, False, NoEventMask, &e);
    XFlush (d);
}

/** Waits up to `ms` for the next event; false when none came. */
bool nextEvent (Display* d, XEvent& e, int ms)
{
    // The deadline is fixed once, so wake-ups that bring no complete event do not lengthen the
    // wait.
    const auto end = Clock::now() + std::chrono::milliseconds (ms);
    for (;;)
    {
        // The queue is checked before the socket is polled: Xlib may already have read an event
        // into memory, and poll would then sleep although there is work. XPending also flushes
        // pending requests.
        if (XPending (d) > 0)
        {
            XNextEvent (d, &e);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { ConnectionNumber (d), POLLIN, 0 };
        // The result can be ignored: after an event, a signal or a time-out the loop looks at the
        // queue and the clock again.
        poll (&p, 1, (int) left);
    }
}

// Gives -1 for a window without a usable XdndAware property, so callers can compare the result
// with a minimum version directly.
long awareVersion (Display* d, Window w, const Atoms& atoms)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    long version = -1;
    // One 32-bit item is asked for, but Xlib hands format 32 data over as an array of long, also
    // where long has 64 bits; hence the cast to long.
    if (XGetWindowProperty (d, w, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &value) == Success
        && value != nullptr && format == 32 && count == 1)
        version = *reinterpret_cast<long*> (value);
    // Xlib can return a buffer even when the property fails the checks above, so it is freed
    // outside them.
    if (value != nullptr)
        XFree (value);
    return version;
}

// A test that watches the path sees the old content or the whole new content, not half of it: the
// text goes to a file beside it, and the rename replaces the path in one step. The inner scope
// closes the stream first, so all the text is written out before the rename.
void writeAtomically (const std::string& path, const std::string& text)
{
    const auto temporary = path + ".part";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename (temporary.c_str(), path.c_str());
}

std::vector<std::string> uriLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in (text);
    while (std::getline (in, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        // Comment lines are allowed in a URI list.
        if (! line.empty() && line[0] != '#')
            lines.push_back (line);
    }
    return lines;
}

//==============================================================================
int runTarget (Display* d, int x, int y, unsigned w, unsigned h, const std::string& record, bool refuse)
{
    const Atoms atoms (d);
    const int screen = DefaultScreen (d);

    XSetWindowAttributes attributes {};
    attributes.override_redirect = True; // exactly where asked, with or without a window manager
    attributes.background_pixel = refuse ? 0xaa3333 : 0x3366cc;
    // StructureNotifyMask is what brings the MapNotify that the ready file depends on. Client
    // messages and SelectionNotify arrive without being selected.
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
    const Window window = XCreateWindow (d, RootWindow (d, screen), x, y, w, h, 0, CopyFromParent, InputOutput, nullptr /* CopyFromParent */,
                                         CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName (d, window, refuse ? "xdnd-peer (refusing)" : "xdnd-peer");
    const long version = ourVersion;
    // Set before the window is mapped, so a source that finds the window on the screen also finds
    // it willing to talk XDND.
    XChangeProperty (d, window, atoms.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
    XMapRaised (d, window);
    XFlush (d);

    // Grows for the whole run, since each accepted drop rewrites the record from it. The two
    // variables below describe the current drag only and are cleared when it ends.
    std::string log;
    Window source = None;
    bool offersFiles = false;

    // Ends the exchange with XdndFinished: bit 0 of the second value is the verdict, the third the
    // action performed. The message must go out before source is cleared, as source is its
    // address.
    auto finish = [&] (bool accepted) {
        sendMessage (d, source, atoms.finished, { (long) window, accepted ? 1 : 0, accepted ? (long) atoms.actionCopy : 0, 0, 0 });
        source = None;
        offersFiles = false;
    };

    for (;;)
    {
        XEvent e;
        XNextEvent (d, &e);

        // The id is published on MapNotify and not right after XMapRaised, which only queues a
        // request: a test that waits for the ready file can then aim at a window that is really on
        // the screen.
        if (e.type == MapNotify && e.xmap.window == window)
        {
            char id[32];
            std::snprintf (id, sizeof (id), "0x%lx\n", window);
            writeAtomically (record + ".ready", id);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.enter)
        {
            source = (Window) e.xclient.data.l[0];
            std::vector<Atom> types;
            // Bit 0 says that the source offers more types than fit in the message and lists them
            // in a property of its window. Otherwise the last three values hold the types
            // themselves, with unused slots zero.
            if ((e.xclient.data.l[1] & 1) != 0)
            {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* value = nullptr;
                if (XGetWindowProperty (d, source, atoms.typeList, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &value) == Success
                    && value != nullptr)
                    types.assign (reinterpret_cast<Atom*> (value), reinterpret_cast<Atom*> (value) + count);
                if (value != nullptr)
                    XFree (value);
            }
            else
            {
                for (int i = 2; i < 5; ++i)
                    types.push_back ((Atom) e.xclient.data.l[i]);
            }
            // Reset first, so that a type offered by an earlier drag does not count for this one.
            offersFiles = false;
            for (auto t : types)
                offersFiles = offersFiles || t == atoms.uriList;
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.position)
        {
            source = (Window) e.xclient.data.l[0];
            // The answer depends on the offered types and the --refuse switch, not on the
            // pointer's place. The flags sent are 1 | 2 = 3 when the drop is welcome and 0 | 2 = 2
            // when it is not.
            const bool accept = offersFiles && ! refuse;
            // Bit 1: keep sending positions, so the source never goes quiet.
            sendMessage (d, source, atoms.status, { (long) window, (accept ? 1 : 0) | 2, 0, 0, accept ? (long) atoms.actionCopy : 0 });
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.leave)
        {
            source = None;
            offersFiles = false;
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.drop)
        {
            source = (Window) e.xclient.data.l[0];
            // A drop that is turned down is still answered, because the source waits for
            // XdndFinished. For a welcome one the data is requested with the drop's own time
            // stamp, and the exchange goes on when SelectionNotify arrives.
            if (! offersFiles || refuse)
                finish (false);
            else
                XConvertSelection (d, atoms.selection, atoms.uriList, atoms.data, window, (Time) e.xclient.data.l[2]);
            XFlush (d);
        }
        else if (e.type == SelectionNotify && e.xselection.requestor == window && source != None)
        {
            // No property means that the selection's owner could not deliver the data as a URI
            // list.
            if (e.xselection.property == None)
            {
                finish (false);
                continue;
            }
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            std::string text;
            // The length counts 4-byte units, so 1 << 24 allows 64 MiB. Passing True deletes the
            // property once it has been read to its end, leaving it free for the next drop. An
            // INCR reply holds no URIs yet; it leaves the text empty and so ends as a refused drop
            // below.
            if (XGetWindowProperty (d, window, e.xselection.property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                                    &after, &value)
                    == Success
                && value != nullptr && type != atoms.incr && format == 8)
                text.assign (reinterpret_cast<const char*> (value), count);
            if (value != nullptr)
                XFree (value);

            const auto uris = uriLines (text);
            // Covers a failed read as well as a list with nothing but blank and comment lines;
            // neither reaches the record.
            if (uris.empty())
            {
                finish (false);
                continue;
            }
            for (const auto& uri : uris)
                log += uri + "\n";
            log += "\n";
            // Written before the source is told, so whoever sees the drag succeed can read the
            // record at once.
            writeAtomically (record, log);
            finish (true);
        }
    }
}

//==============================================================================
std::string fileUri (const std::string& argument)
{
    // An argument with a scheme is passed on unchanged, so its special characters must already be
    // encoded.
    if (argument.find ("://") != std::string::npos)
        return argument;

    std::string path = argument;
    if (path.empty() || path[0] != '/')
    {
        char here[4096];
        if (getcwd (here, sizeof (here)) != nullptr)
            path = std::string (here) + "/" + path;
    }

    std::string uri = "file://";
    static const char* hex = "0123456789ABCDEF";
    for (const char ch : path)
    {
        // Bytes above 127 would be negative in a signed char, which isalnum does not accept and
        // which would give a negative index into the hex digits.
        const auto c = static_cast<unsigned char> (ch);
        if (std::isalnum (c) || std::strchr ("/-._~", c) != nullptr)
            uri += (char) c;
        else
        {
            // High half first, then low: a space (0x20) becomes %20, and a UTF-8 é, the bytes C3
            // A9, becomes %C3%A9.
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

/** The XDND-aware window under a point of the screen, descending from the
    root as far as the first window that says it takes drops. */
Window windowAt (Display* d, Window root, int x, int y, const Atoms& atoms, Window self)
{
    Window current = root;
    // The limit ends the descent even if the window tree keeps changing during the walk.
    for (int depth = 0; depth < 64; ++depth)
    {
        int localX = 0, localY = 0;
        Window child = None;
        // Besides converting the point, this call names the mapped child of current that contains
        // it, which is the next step down. No child means the point has been followed to the
        // bottom without finding a willing window.
        if (! XTranslateCoordinates (d, root, current, x, y, &localX, &localY, &child) || child == None || child == self)
            return None;
        // Windows that announce a version below 3 count as not aware, and the search continues
        // inside them. The descent is needed because a window manager's frame usually lies between
        // the root and the application's window.
        if (awareVersion (d, child, atoms) >= 3)
            return child;
        current = child;
    }
    return None;
}

/** A server time stamp: the time of a property change of our own. */
Time serverTime (Display* d, Window w, const Atoms& atoms)
{
    const unsigned char nothing = 0;
    // Appending zero bytes changes no content but still makes the server send PropertyNotify with
    // its current time. The window must have selected PropertyChangeMask, or no event would come.
    XChangeProperty (d, w, atoms.stamp, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XFlush (d);
    XEvent e;
    // Other events are thrown away here, so this has to run before the selection is owned and
    // requests for it can arrive. If nothing comes for two seconds, CurrentTime stands in.
    while (nextEvent (d, e, 2000))
        if (e.type == PropertyNotify && e.xproperty.window == w)
            return e.xproperty.time;
    return CurrentTime;
}

int runSource (Display* d, int fromX, int fromY, int toX, int toY, int steps, int timeoutMs, const std::vector<std::string>& files)
{
    const Atoms atoms (d);
    const Window root = DefaultRootWindow (d);
    XSetWindowAttributes attributes {};
    attributes.event_mask = PropertyChangeMask;
    // This window is never mapped: it owns the selection and is the address for the target's
    // answers. PropertyChangeMask is there for serverTime.
    const Window self = XCreateWindow (d, root, -10, -10, 1, 1, 0, 0, InputOnly, nullptr /* CopyFromParent */, CWEventMask, &attributes);
    XChangeProperty (d, self, atoms.typeList, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&atoms.uriList), 1);

    const Time time = serverTime (d, self, atoms);
    // The same time stamp is sent later with the positions and the drop, so a target that asks
    // with it refers to this ownership of the selection.
    XSetSelectionOwner (d, atoms.selection, self, time);

    std::string list;
    for (const auto& f : files)
        list += fileUri (f) + "\r\n";

    // State of the drag across the steps below: accepted follows the latest status from the
    // current target, while dataRead stays true once the list has been handed over.
    Window target = None;
    long version = 0;
    bool accepted = false, dataRead = false;

    // Runs the exchange until `done` holds or the time is up, answering every
    // request for the data on the way.
    auto serveUntil = [&] (const std::function<bool (const XEvent&)>& done) -> bool {
        // Each call gets the full time-out, and serving requests does not extend it.
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
            XEvent e;
            if (left <= 0 || ! nextEvent (d, e, (int) left))
                return false;

            // Requests are served in every wait, not just after the drop, since a target may look
            // at the data while the pointer is still moving. They are not shown to done.
            if (e.type == SelectionRequest && e.xselectionrequest.selection == atoms.selection)
            {
                const auto& request = e.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // None tells the requestor that the conversion failed; it stays so for any type
                // other than the URI list.
                reply.xselection.property = None;
                if (request.target == atoms.uriList)
                {
                    // Older clients may leave the property out; the convention is then to use the
                    // target's name as the property.
                    const Atom property = request.property != None ? request.property : request.target;
                    // The data must be in place before the SelectionNotify below, which tells the
                    // requestor to read it.
                    XChangeProperty (d, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                                     reinterpret_cast<const unsigned char*> (list.data()), (int) list.size());
                    reply.xselection.property = property;
                    dataRead = true;
                }
                XSendEvent (d, request.requestor, False, NoEventMask, &reply);
                XFlush (d);
            }
            else if (done (e))
                return true;
        }
    };

    // Compares the sender as well as the type, so a late answer from a window the pointer has
    // already left is not taken for one from the current target.
    auto isFrom = [&] (const XEvent& e, Atom type) { return e.type == ClientMessage && e.xclient.message_type == type && (Window) e.xclient.data.l[0] == target; };

    // At least one step keeps the division below valid. The loop visits steps + 1 points, both
    // ends included: from 0 to 100 in 8 steps gives 0, 12, 25, 37, 50, 62, 75, 87, 100.
    steps = std::max (steps, 1);
    for (int i = 0; i <= steps; ++i)
    {
        const int x = fromX + (toX - fromX) * i / steps;
        const int y = fromY + (toY - fromY) * i / steps;
        XWarpPointer (d, None, root, 0, 0, 0, 0, x, y);
        // Waits until the server has carried out the move, so the target can already find the
        // pointer there when it hears of the position.
        XSync (d, False);

        const Window under = windowAt (d, root, x, y, atoms, self);
        // The pointer crossed into another window: the old one is told that the drag left before
        // the new one is told that it entered, and the old one's consent is forgotten.
        if (under != target)
        {
            if (target != None)
                sendMessage (d, target, atoms.leave, { (long) self, 0, 0, 0, 0 });
            target = under;
            accepted = false;
            if (target == None)
                continue;
            version = std::min (awareVersion (d, target, atoms), ourVersion);
            // The version goes into the top byte, 5 << 24 being 0x05000000. Bit 0 stays clear
            // because the one type offered fits in the message.
            sendMessage (d, target, atoms.enter, { (long) self, version << 24, (long) atoms.uriList, 0, 0 });
        }
        if (target == None)
            continue;

        // The point is packed as root coordinates, x in the high 16 bits and y in the low: 300,200
        // becomes 0x012C00C8. The mask keeps a negative y from overwriting x.
        sendMessage (d, target, atoms.position, { (long) self, 0, ((long) x << 16) | (y & 0xffff), (long) time, (long) atoms.actionCopy });
        XEvent status {};
        // The comma expression copies the matching event out and yields true. Waiting here means
        // that one position is answered before the next is sent.
        if (! serveUntil ([&] (const XEvent& e) { return isFrom (e, atoms.status) && (status = e, true); }))
        {
            std::puts ("timeout");
            return timedOut;
        }
        // Overwritten at each step, so the answer at the last point decides whether the drop takes
        // place.
        accepted = (status.xclient.data.l[1] & 1) != 0;
        usleep (15 * 1000);
    }

    // The end point alone counts; windows crossed on the way have already been sent a leave.
    if (target == None)
    {
        std::puts ("no-target");
        return noTarget;
    }
    if (! accepted)
    {
        // A target that does not want the drop gets a leave in its place, which ends the drag for
        // it.
        sendMessage (d, target, atoms.leave, { (long) self, 0, 0, 0, 0 });
        std::puts ("refused");
        return refused;
    }

    sendMessage (d, target, atoms.drop, { (long) self, 0, (long) time, 0, 0 });
    XEvent finished {};
    // The target normally fetches the data between the drop and its answer, so this wait also
    // serves that request and sets dataRead.
    if (! serveUntil ([&] (const XEvent& e) { return isFrom (e, atoms.finished) && (finished = e, true); }))
    {
        std::puts ("timeout");
        return timedOut;
    }
    // Before version 5 the target's answer carries no verdict.
    if (version >= 5 && (finished.xclient.data.l[1] & 1) == 0)
    {
        std::puts ("refused");
        return refused;
    }
    // Reached when the target reports success, or is too old to report a verdict, but did not
    // fetch the list; such a drop delivered nothing.
    if (! dataRead)
    {
        std::puts ("unread");
        return unread;
    }
    std::puts ("dropped");
    return dropped;
}

bool parsePoint (const char* text, int& x, int& y) { return std::sscanf (text, "%d,%d", &x, &y) == 2; }

// The message goes to stderr, leaving stdout to the result words, and the returned code lets
// callers write return fail (...).
int fail (const char* message)
{
    std::fprintf (stderr, "xdnd-peer: %s\n", message);
    return usage;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return fail ("usage: xdnd-peer target|source ...");

    const std::string mode = argv[1];
    std::vector<std::string> rest (argv + 2, argv + argc);

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("cannot open the display");

    // Unbuffered, so a result reaches a test at once even when stdout is a pipe.
    std::setvbuf (stdout, nullptr, _IONBF, 0);

    if (mode == "target")
    {
        int x = 0, y = 0;
        unsigned w = 0, h = 0;
        std::string record;
        bool refuse = false, placed = false;
        for (size_t i = 0; i < rest.size(); ++i)
        {
            // The mask from XParseGeometry tells which parts were present. Both sizes are
            // required; a missing offset leaves the window at 0, so "200x100" is placed at 0,0.
            if (rest[i] == "--geometry" && i + 1 < rest.size())
                placed = (XParseGeometry (rest[++i].c_str(), &x, &y, &w, &h) & (WidthValue | HeightValue)) == (WidthValue | HeightValue);
            else if (rest[i] == "--record" && i + 1 < rest.size())
                record = rest[++i];
            else if (rest[i] == "--refuse")
                refuse = true;
            else
                return fail ("unknown target argument");
        }
        if (! placed || record.empty())
            return fail ("target needs --geometry WxH+X+Y and --record FILE");
        return runTarget (display, x, y, w, h, record, refuse);
    }

    if (mode == "probe")
    {
        int x = 0, y = 0;
        if (rest.size() != 1 || ! parsePoint (rest[0].c_str(), x, y))
            return fail ("probe takes X,Y");
        const Atoms atoms (display);
        // The probe creates no window of its own, so there is none to leave out of the search.
        const Window under = windowAt (display, DefaultRootWindow (display), x, y, atoms, None);
        if (under == None)
        {
            std::puts ("none");
            return noTarget;
        }
        std::printf ("%ld\n", awareVersion (display, under, atoms));
        return dropped;
    }

    if (mode == "source")
    {
        // The negative start means that no start point was given; it is replaced below by the
        // pointer's position.
        int fromX = -1, fromY = -1, toX = 0, toY = 0, steps = 8, timeoutMs = 10000;
        bool haveTo = false;
        std::vector<std::string> files;
        for (size_t i = 0; i < rest.size(); ++i)
        {
            if (rest[i] == "--to" && i + 1 < rest.size())
                haveTo = parsePoint (rest[++i].c_str(), toX, toY);
            else if (rest[i] == "--from" && i + 1 < rest.size())
            {
                if (! parsePoint (rest[++i].c_str(), fromX, fromY))
                    return fail ("--from takes X,Y");
            }
            else if (rest[i] == "--steps" && i + 1 < rest.size())
                steps = std::atoi (rest[++i].c_str());
            else if (rest[i] == "--timeout" && i + 1 < rest.size())
                timeoutMs = std::atoi (rest[++i].c_str());
            else
                files.push_back (rest[i]);
        }
        if (! haveTo || files.empty())
            return fail ("source needs --to X,Y and at least one file");
        if (fromX < 0)
        {
            // From wherever the pointer is.
            Window r, c;
            int wx, wy;
            unsigned mask;
            // Takes the coordinates relative to the root window, as the path and the window search
            // both work in those; the other results are required by the call but not used.
            XQueryPointer (display, DefaultRootWindow (display), &r, &c, &fromX, &fromY, &wx, &wy, &mask);
        }
        return runSource (display, fromX, fromY, toX, toY, steps, timeoutMs, files);
    }

    return fail ("the mode is target or source");
}
