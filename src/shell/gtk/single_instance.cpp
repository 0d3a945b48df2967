// One running instance per user: a Unix socket in a 0700 folder of this user's
// alone, under XDG_RUNTIME_DIR or, without it, in the user's cache folder
// (runtime_dirs). A second launch hands over its arguments and working folder and
// exits 0 before any window; the first checks the peer's uid before believing it.
// A lock file held for the instance's life decides who is first, so two launches at
// the same moment never both end up listening.
//
// Once the user quits, the instance takes no launch: its windows are gone for good
// while its pages finish (which may take ExitPatience), so a launch it acknowledged
// then would be lost. It closes such a launch's connection unanswered; the launch
// then waits for the lock, which goes only after the last exit notice, and starts as
// the first instance.
//
// The folder is held open for the instance's life and everything in it is reached
// through that handle, so the folder checked is the folder used: the lock and the
// socket file by openat/unlinkat, the socket's address (bind, connect) as
// /proc/self/fd/<folder>/instance.sock, which each end names through its own handle.
// That address also stays short where the folder's path would pass the 107 bytes
// an address may take (a deep home folder).
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/builder.h"
#include "shell/commands.h"
#include "shell/facilities.h"
#include "shell/file_descriptor.h"
#include "shell/gtk_app.h"
#include "shell/pages_at_exit.h"
#include "shell/paths.h"

namespace shell {
namespace {

constexpr std::size_t kMessageLimit = 1 << 20;
// How long a launch waits for a running instance that is still starting to listen.
constexpr auto kHandOverPatience = std::chrono::seconds(10);
// How long a launch waits for a running instance that is quitting to end: the
// longest wait for its pages, and as long again for the exit notices after it.
constexpr auto kQuitPatience = 2 * (ExitPatience{}.answer + ExitPatience{}.work);
constexpr auto kHandOverRetry = std::chrono::milliseconds(20);
// The byte with which the instance says it took a launch.
constexpr char kTaken = 'k';
// How long the running instance keeps a connection that has not finished writing.
constexpr auto kPeerPatience = std::chrono::milliseconds(5000);

using Fd = FileDescriptor;

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLockName = "instance.lock";

// The folder, open, when it is ours alone: a real directory (no link), owned by
// us, mode 0700. Otherwise std::runtime_error with the folder and the reason.
Fd private_folder(const std::filesystem::path& dir) {
  auto refuse = [&](const std::string& reason) { return std::runtime_error(dir.string() + ": " + reason); };
  if (dir.has_parent_path()) g_mkdir_with_parents(dir.parent_path().c_str(), 0700);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw refuse(std::string("cannot create: ") + std::strerror(errno));
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 && errno != ELOOP && errno != ENOTDIR) {
    throw refuse(std::string("cannot open: ") + std::strerror(errno));
  }
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) throw refuse("a link or not a folder");
  if (st.st_uid != getuid()) throw refuse("owned by another user (uid " + std::to_string(st.st_uid) + ")");
  if ((st.st_mode & 0777) != 0700 && fchmod(fd.get(), 0700) != 0) {
    throw refuse(std::string("open to others and cannot be closed: ") + std::strerror(errno));
  }
  return fd;
}

// The first of the candidate folders that can be made ours, open. When none can,
// the start fails saying why for each: the last one, in the temporary folder
// shared by every user, can have been taken first by another user, and only the
// reason the one before it failed (a cache folder that cannot be written) tells
// the user what to mend.
Fd first_private_folder(const std::vector<std::filesystem::path>& candidates) {
  std::string failures;
  for (const auto& dir : candidates) {
    try {
      return private_folder(dir);
    } catch (const std::runtime_error& e) {
      failures += (failures.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  throw std::runtime_error("no single-instance folder of this user's own: " + failures);
}

sockaddr_un address_in(const Fd& folder) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + kSocketName;
  std::strcpy(addr.sun_path, path.c_str());  // at most 39 bytes
  return addr;
}

Fd unix_socket() {
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  return fd;
}

// MSG_NOSIGNAL: a peer that has gone answers EPIPE instead of raising SIGPIPE,
// which would end this process (and, for the running instance, lose its state).
bool write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += std::size_t(n);
  }
  return true;
}

class SingleInstance final : public Facility {
 public:
  explicit SingleInstance(SecondLaunchHandler handler) : handler_(std::move(handler)) {}
  ~SingleInstance() override { stop(); }

  std::string_view name() const override { return "single-instance"; }

  void setup(App& app, CommandRegistry&) override {
    app_ = &app;
    folder_ = first_private_folder(runtime_dirs(app.config().identifier));
    address_ = address_in(folder_);
    const sockaddr_un& addr = address_;
    Fd lock(::openat(folder_.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) throw std::runtime_error(std::string("instance lock: ") + std::strerror(errno));
    auto give_up = std::chrono::steady_clock::now() + kHandOverPatience;
    bool quitting = false;  // the holder said it is on its way out
    for (;;) {
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        listen_on(addr);
        lock_ = std::move(lock);
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        throw std::runtime_error(std::string("instance lock: ") + std::strerror(errno));
      }
      // The holder may still be on its way to listening, or on its way out; ask
      // until it answers or has gone.
      switch (hand_over(addr, app)) {
        case HandOver::Taken: std::fflush(nullptr); std::_Exit(0);
        case HandOver::Declined:
          if (!quitting) give_up = std::max(give_up, std::chrono::steady_clock::now() + kQuitPatience);
          quitting = true;
          break;
        case HandOver::Unreachable: break;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        throw std::runtime_error(quitting ? "the running instance does not end"
                                          : "the running instance does not answer");
      }
      std::this_thread::sleep_for(kHandOverRetry);
    }
  }

  // From the user's quit on, a launch is declined (see above).
  void exit_requested(App&) override {
    quitting_ = true;
    while (!peers_.empty()) drop(peers_.back().get());
  }

  // No more launches come; the lock stays until this facility goes with the process,
  // after every other exit notice (the window state and the databases written), so
  // that a launch waiting for it finds them as this run left them.
  void exit_notice(App&) override { stop_listening(); }

  // The successor of a restart becomes the instance; we are on our way out.
  void hand_over(App&) override { stop(); }

  // The successor did not start: claim the instance again, unless a launch in the
  // meantime has (then that one is the instance and we merely run on).
  void hand_over_failed(App&) override {
    Fd lock(::openat(folder_.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
    try {
      listen_on(address_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "single instance not taken back: %s\n", e.what());
      return;
    }
    lock_ = std::move(lock);
  }

 private:
  // Holding the lock: any socket file left here is a dead instance's.
  void listen_on(const sockaddr_un& addr) {
    ::unlinkat(folder_.get(), kSocketName, 0);
    Fd fd = unix_socket();
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
    if (listen(fd.get(), 8) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    listener_ = std::move(fd);
    watch_ = g_unix_fd_add(listener_.get(), G_IO_IN, on_incoming, this);
  }

  enum class HandOver {
    Taken,        // the running instance has the launch (or hangs: see below)
    Declined,     // it is quitting
    Unreachable,  // nobody of ours listens
  };

  HandOver hand_over(const sockaddr_un& addr, App& app) {
    Fd fd = unix_socket();
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return HandOver::Unreachable;
    if (!peer_is_us(fd.get())) return HandOver::Unreachable;
    // A launch from a folder that was since removed still hands over.
    std::error_code no_cwd;
    const auto cwd = std::filesystem::current_path(no_cwd);
    Json message = {{"args", Json::array()}, {"cwd", cwd.string()}};
    if (auto* gtk = dynamic_cast<GtkApp*>(&app)) {
      for (const auto& a : gtk->launch().argv) message["args"].push_back(a);
    }
    write_all(fd.get(), message.dump(-1, ' ', false, Json::error_handler_t::replace));
    shutdown(fd.get(), SHUT_WR);
    // Wait until the instance has read everything. One that hangs must not hang this
    // launch as well: after a while the launch counts as taken and ends.
    timeval timeout{5, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char ack = 0;
    ssize_t n;
    do n = ::read(fd.get(), &ack, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1 && ack == kTaken) return HandOver::Taken;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HandOver::Taken;
    return HandOver::Declined;  // closed unanswered
  }

  // A launch being handed over. Its socket is read as data arrives, from the
  // main loop, so a peer that is slow or never writes cannot hold up the windows.
  struct Peer {
    SingleInstance* owner;
    Fd fd;
    std::string text;
    guint watch = 0;
    guint timer = 0;
  };

  static gboolean on_incoming(gint, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<SingleInstance*>(self_ptr);
    Fd fd(accept4(self->listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // Quitting: closed unanswered, the launch waits for us to have gone.
    if (fd.get() < 0 || !peer_is_us(fd.get()) || self->quitting_) return G_SOURCE_CONTINUE;
    auto peer = std::make_unique<Peer>(Peer{self, std::move(fd), {}, 0, 0});
    Peer* raw = peer.get();
    raw->watch = g_unix_fd_add(raw->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_peer_data, raw);
    raw->timer = g_timeout_add(kPeerPatience.count(), on_peer_timeout, raw);
    self->peers_.push_back(std::move(peer));
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_peer_data(gint, GIOCondition, gpointer peer_ptr) {
    auto* peer = static_cast<Peer*>(peer_ptr);
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(peer->fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;  // more to come
      if (n < 0) break;  // the peer has gone; what arrived still counts
      if (n == 0) break;
      peer->text.append(buf, std::size_t(n));
      if (peer->text.size() > kMessageLimit) {
        peer->owner->drop(peer);
        return G_SOURCE_REMOVE;
      }
    }
    // The launch waits for this byte before it exits; it may have given up already.
    (void)!::send(peer->fd.get(), &kTaken, 1, MSG_NOSIGNAL);
    SingleInstance* self = peer->owner;
    const std::string text = std::move(peer->text);
    self->drop(peer);
    self->deliver(text);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_peer_timeout(gpointer peer_ptr) {
    auto* peer = static_cast<Peer*>(peer_ptr);
    peer->timer = 0;
    peer->owner->drop(peer);
    return G_SOURCE_REMOVE;
  }

  // Ends one peer's watches and closes its socket.
  void drop(Peer* peer) {
    if (peer->watch) g_source_remove(peer->watch);
    if (peer->timer) g_source_remove(peer->timer);
    std::erase_if(peers_, [peer](const std::unique_ptr<Peer>& p) { return p.get() == peer; });
  }

  void deliver(const std::string& text) {
    Json message = Json::parse(text, nullptr, false);
    std::vector<std::string> args;
    std::string cwd;
    if (message.is_object()) {
      if (message.contains("args") && message["args"].is_array()) {
        for (const auto& a : message["args"]) {
          if (a.is_string()) args.push_back(a.get<std::string>());
        }
      }
      if (message.contains("cwd") && message["cwd"].is_string()) cwd = message["cwd"].get<std::string>();
    }
    if (handler_) handler_(*app_, std::move(args), std::move(cwd));
  }

  void stop_listening() {
    while (!peers_.empty()) drop(peers_.back().get());
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    if (listener_.get() >= 0) {
      listener_.close();
      ::unlinkat(folder_.get(), kSocketName, 0);
    }
  }

  void stop() {
    stop_listening();
    lock_.close();
  }

  SecondLaunchHandler handler_;
  App* app_ = nullptr;
  Fd folder_;  // the private folder, open for the instance's life
  sockaddr_un address_{};
  Fd listener_;
  Fd lock_;
  guint watch_ = 0;
  std::vector<std::unique_ptr<Peer>> peers_;
  bool quitting_ = false;
};

}  // namespace

std::unique_ptr<Facility> make_single_instance(SecondLaunchHandler on_second_launch) {
  return std::make_unique<SingleInstance>(std::move(on_second_launch));
}

}  // namespace shell
