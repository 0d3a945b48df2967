// How long a program's main loop takes to answer, seen from outside: sends the
// window manager's _NET_WM_PING to one of its windows every few milliseconds and
// times each answer (GTK answers it from its main loop, as it handles X events).
//   x_ping <window id> [interval ms]
// Reads lines on its standard input; for each "mark <name>" it prints
//   worst <name> <ms> <answered> <unanswered>
// the longest wait since the previous mark: the slowest answer that came, or the
// age of the oldest ping still unanswered, whichever is longer. Ends at the end of
// its input.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point then) {
  return std::chrono::duration<double, std::milli>(Clock::now() - then).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: x_ping <window id> [interval ms]\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const int interval_ms = argc > 2 ? std::atoi(argv[2]) : 10;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  // The answer goes to the root window, to whoever listens to its substructure.
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

  std::map<unsigned long, Clock::time_point> pending;  // by the ping's number
  unsigned long next = 1;
  double worst = 0;
  unsigned answered = 0;
  auto next_send = Clock::now();
  std::string input;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  for (;;) {
    if (Clock::now() >= next_send) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = long(ping);
      event.xclient.data.l[1] = long(next);  // the "timestamp": our number, sent back as it is
      event.xclient.data.l[2] = long(target);
      XSendEvent(display, target, False, NoEventMask, &event);
      XFlush(display);
      pending.emplace(next++, Clock::now());
      next_send = Clock::now() + std::chrono::milliseconds(interval_ms);
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.message_type != protocols ||
          Atom(event.xclient.data.l[0]) != ping) {
        continue;
      }
      auto it = pending.find(static_cast<unsigned long>(event.xclient.data.l[1]));
      if (it == pending.end()) continue;
      worst = std::max(worst, ms_since(it->second));
      ++answered;
      pending.erase(it);
    }
    const int wait =
        std::max<int>(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(next_send - Clock::now()).count()));
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, wait) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      input.append(buffer, std::size_t(n));
      for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
        const std::string line = input.substr(0, end);
        if (line.rfind("mark ", 0) != 0) continue;
        double oldest = 0;
        for (const auto& [number, sent] : pending) oldest = std::max(oldest, ms_since(sent));
        std::printf("worst %s %.1f %u %zu\n", line.substr(5).c_str(), std::max(worst, oldest), answered,
                    pending.size());
        worst = 0;
        answered = 0;
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
