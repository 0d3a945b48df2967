// Plays "another program" for the desktop tests, until it is killed:
//   desktop_x11_helper hold <keys...>     grabs each combination (e.g. ctrl+shift+l)
//   desktop_x11_helper window <w> <h>     maps a w x h window at 0,0 and makes it the active window
// Prints "ready" once the server has seen the requests.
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
  std::string spec = text;
  KeySym key = NoSymbol;
  size_t start = 0;
  while (true) {
    size_t plus = spec.find('+', start);
    std::string part = spec.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s hold <keys...> | window <w> <h>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  if (std::strcmp(argv[1], "hold") == 0) {
    for (int i = 2; i < argc; ++i)
      if (!hold(display, argv[i])) return 1;
  } else if (std::strcmp(argv[1], "window") == 0 && argc >= 4) {
    active_window(display, std::atoi(argv[2]), std::atoi(argv[3]));
  } else {
    return 2;
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
