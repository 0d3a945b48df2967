// Plays "another program" for the desktop tests, until it is killed:
//   desktop_x11_helper hold <keys...>     grabs each combination (e.g. ctrl+shift+l)
//   desktop_x11_helper window <w> <h>     maps a w x h window at 0,0 and makes it the active window
//   desktop_x11_helper tray               an XEmbed system tray at 0,0; docked icons are 24 x 24
//   desktop_x11_helper fullscreen         a window named "full-screen program" that asks the
//                                         window manager for the full screen
//   desktop_x11_helper panel <h>          a panel h pixels tall along the screen's bottom edge,
//                                         which takes that strip out of the work area
//   desktop_x11_helper owner <selection>  ends at once: 0 when the selection has an owner
//                                         (e.g. _NET_WM_CM_S0, held by a compositing manager)
// Prints "ready" once the server has seen the requests, and "docked <window>" per tray icon.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool hold(Display* display, const char* text) {
  unsigned int mods = 0;
  std::string combo = text;
  KeySym key = NoSymbol;
  size_t start = 0;
  while (true) {
    size_t plus = combo.find('+', start);
    std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (plus == std::string::npos) {
      key = XStringToKeysym(part.c_str());
      break;
    }
    if (part == "ctrl") mods |= ControlMask;
    else if (part == "shift") mods |= ShiftMask;
    else if (part == "alt") mods |= Mod1Mask;
    start = plus + 1;
  }
  KeyCode code = XKeysymToKeycode(display, key);
  if (!code) return false;
  for (unsigned int lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(display, code, mods | lock, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  return true;
}

void active_window(Display* display, unsigned width, unsigned height) {
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window w = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect, &attrs);
  XMapWindow(display, w);
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  unsigned long value = w;
  XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

// A managed window that asks for the full screen as it is mapped, as players and games do.
void fullscreen_window(Display* display) {
  Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XStoreName(display, w, "full-screen program");
  Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  unsigned long fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(display, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
  XMapWindow(display, w);
}

// A dock along the bottom edge that reserves its strip (_NET_WM_STRUT_PARTIAL), as
// a desktop's panel does: the window manager takes the strip out of the work area.
void panel(Display* display, unsigned height) {
  const int screen = DefaultScreen(display);
  const unsigned width = unsigned(DisplayWidth(display, screen)),
                 screen_height = unsigned(DisplayHeight(display, screen));
  Window w =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, int(screen_height - height), width, height, 0, 0, 0);
  XStoreName(display, w, "panel");
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  unsigned long dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each edge's strip.
  unsigned long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  XChangeProperty(display, w, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 12);
  XChangeProperty(display, w, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  XMapWindow(display, w);
}

// The system-tray side of the XEmbed tray protocol, as far as GTK's tray icon needs it.
[[noreturn]] void run_tray(Display* display) {
  // An icon may be gone again before we dock it (GTK re-creates it to match the tray's visual).
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = DefaultRootWindow(display);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window host = XCreateWindow(display, root, 0, 0, 240, 24, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect, &attrs);
  XMapWindow(display, host);
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  Atom selection = XInternAtom(display, name.c_str(), False);
  Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  Atom xembed = XInternAtom(display, "_XEMBED", False);
  XSetSelectionOwner(display, selection, host, CurrentTime);

  XClientMessageEvent manager{};
  manager.type = ClientMessage;
  manager.window = root;
  manager.message_type = XInternAtom(display, "MANAGER", False);
  manager.format = 32;
  manager.data.l[0] = CurrentTime;
  manager.data.l[1] = static_cast<long>(selection);
  manager.data.l[2] = static_cast<long>(host);
  XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0) continue;
    Window icon = static_cast<Window>(event.xclient.data.l[2]);
    // In our save-set, as a real tray does: when the tray ends, the server hands the
    // icon's window back to the root instead of destroying it under its program.
    XAddToSaveSet(display, icon);
    XReparentWindow(display, icon, host, 0, 0);  // a re-docked icon replaces the old one
    XResizeWindow(display, icon, 24, 24);
    XMapWindow(display, icon);
    XClientMessageEvent notify{};
    notify.type = ClientMessage;
    notify.window = icon;
    notify.message_type = xembed;
    notify.format = 32;
    notify.data.l[0] = CurrentTime;
    notify.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
    notify.data.l[3] = static_cast<long>(host);
    notify.data.l[4] = 0;
    XSendEvent(display, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    XSync(display, False);
    std::printf("docked %lu\n", icon);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s hold <keys...> | window <w> <h> | fullscreen | panel <h> | tray | owner <selection>\n",
                 argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  if (std::strcmp(argv[1], "tray") == 0) run_tray(display);
  if (std::strcmp(argv[1], "owner") == 0 && argc >= 3) {
    return XGetSelectionOwner(display, XInternAtom(display, argv[2], False)) != None ? 0 : 1;
  }
  if (std::strcmp(argv[1], "hold") == 0) {
    for (int i = 2; i < argc; ++i)
      if (!hold(display, argv[i])) return 1;
  } else if (std::strcmp(argv[1], "window") == 0 && argc >= 4) {
    active_window(display, std::atoi(argv[2]), std::atoi(argv[3]));
  } else if (std::strcmp(argv[1], "fullscreen") == 0) {
    fullscreen_window(display);
  } else if (std::strcmp(argv[1], "panel") == 0 && argc >= 3) {
    panel(display, unsigned(std::atoi(argv[2])));
  } else {
    return 2;
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
