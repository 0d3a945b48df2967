// The display backend: X11 unless the user forced another, without ever knocking
// at a Wayland compositor that is also there.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop_x11_support.h"
#include "shell/display_backend.h"

int x11_test::display_backend_probe() {
  shell::choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  return GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? 0 : 2;
}

namespace {

// A Wayland compositor's socket that accepts and never answers: a client that
// tries Wayland first shows up as a connection here (and would wait on it).
class SilentWaylandSocket {
 public:
  SilentWaylandSocket() {
    char tmpl[] = "/tmp/brisklist-wayland-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/wayland-fake";
    chmod(dir_.c_str(), 0700);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
  }
  ~SilentWaylandSocket() {
    close(fd_);
    std::filesystem::remove_all(dir_);
  }
  const std::string& folder() const { return dir_; }
  // Takes a waiting connection and hangs up on it; true when there was one.
  bool refuse_one() {
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    close(peer);
    return true;
  }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

struct ProbeResult {
  int exit_code = -1;
  bool tried_wayland = false;
};

// Starts this binary afresh (GTK is already set up in this process) to choose
// the backend and open the display in a session that offers both X11 and Wayland.
ProbeResult probe_display_backend(SilentWaylandSocket& wayland, const char* gdk_backend) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("GDK_BACKEND=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("XDG_RUNTIME_DIR="))
      continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("XDG_RUNTIME_DIR=" + wayland.folder());
  env_text.push_back("WAYLAND_DISPLAY=wayland-fake");
  if (gdk_backend) env_text.push_back(std::string("GDK_BACKEND=") + gdk_backend);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = "desktop_x11_tests", arg1[] = "--display-backend-probe";
  char* argv[] = {arg0, arg1, nullptr};

  ProbeResult result;
  pid_t child = fork();
  if (child == 0) {
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (wayland.refuse_one()) result.tried_wayland = true;
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (wayland.refuse_one()) result.tried_wayland = true;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(DisplayBackend, X11IsChosenUnlessTheUserForcedABackend) {
  SilentWaylandSocket wayland;
  ProbeResult chosen = probe_display_backend(wayland, nullptr);
  EXPECT_EQ(chosen.exit_code, 0) << "opens an X11 display";
  EXPECT_FALSE(chosen.tried_wayland) << "never knocks at the Wayland compositor";

  ProbeResult forced_x11 = probe_display_backend(wayland, "x11");
  EXPECT_EQ(forced_x11.exit_code, 0);
  EXPECT_FALSE(forced_x11.tried_wayland);

  // The user's own choice stands, even where it cannot work.
  ProbeResult forced_wayland = probe_display_backend(wayland, "wayland");
  EXPECT_TRUE(forced_wayland.tried_wayland);
  EXPECT_NE(forced_wayland.exit_code, 0);
}

}  // namespace
