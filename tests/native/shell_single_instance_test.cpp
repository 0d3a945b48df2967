// One instance per user: a second launch hands over and ends with 0; the socket's
// folder must be ours alone.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inline_app.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/facilities.h"
#include "shell/file_descriptor.h"
#include "temp_folder.h"

namespace {

// Turns the main loop, as the program's would, until `done` or for a minute at most:
// another process's answer may take long on a loaded machine.
template <class Done>
void turn_loop_until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
}

namespace fs = std::filesystem;
using shell::Json;

class StubApp : public testing_shell::InlineApp {
 public:
  explicit StubApp(std::string identifier = "com.example.test") { cfg.identifier = std::move(identifier); }
};

// A launch as a process of its own (shell_instance_launch.cpp), with `env` set over
// the test's environment (a null value unsets the variable). `launches`: how many
// launches it answers if it becomes the instance.
class Launch {
 public:
  explicit Launch(const std::string& identifier, int launches = 0,
                  const std::vector<std::pair<const char*, const char*>>& env = {}) {
    gchar** envp = g_get_environ();
    for (const auto& [name, value] : env) {
      envp = value ? g_environ_setenv(envp, name, value, TRUE) : g_environ_unsetenv(envp, name);
    }
    const std::string count = std::to_string(launches);
    const char* argv[] = {INSTANCE_LAUNCH, identifier.c_str(), count.c_str(), nullptr};
    GError* error = nullptr;
    int out = -1, err = -1;
    if (g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                 &pid_, nullptr, &out, &err, &error)) {
      out_ = shell::FileDescriptor(out);
      err_ = shell::FileDescriptor(err);
    } else {
      ADD_FAILURE() << "cannot start " << INSTANCE_LAUNCH << ": " << error->message;
      g_error_free(error);
    }
    g_strfreev(envp);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // Waits until it says it is the instance (true) or ends without saying so.
  bool became_first() {
    std::string said;
    char c;
    while (said.size() < 16 && read(out_.get(), &c, 1) == 1 && c != '\n') said += c;
    return said == "first";
  }
  // All it wrote on its error output, once it has ended.
  std::string error_output() {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(err_.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    return text;
  }
  // Waits for its end: its exit code, or -1 when a signal ended it.
  int exit_code() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  GPid pid_ = 0;
  shell::FileDescriptor out_, err_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = g_getenv(name)) old_ = old;
    if (value) g_setenv(name, value, TRUE);
    else g_unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) g_setenv(name_, old_->c_str(), TRUE);
    else g_unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs with XDG_RUNTIME_DIR in a fresh folder of its own.
class RuntimeDir : public ::testing::Test {
 protected:
  fs::path folder() const { return root_.path() / "com.example.test"; }
  testing_files::TempFolder root_{"shell-instance"};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", root_.path().c_str()};
};

TEST_F(RuntimeDir, ASecondLaunchHandsOverAndEndsWithZero) {
  StubApp app;
  shell::CommandRegistry commands;
  bool called = false;
  std::string cwd;
  auto first = shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string dir) {
    called = true;
    cwd = dir;
  });
  first->setup(app, commands);
  struct stat st {};
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StubApp second_app;
    shell::CommandRegistry second_commands;
    auto second = shell::make_single_instance([](shell::App&, std::vector<std::string>, std::string) {});
    second->setup(second_app, second_commands);  // ends this process when the first answers
    _exit(7);                                    // reached only if the hand-over failed
  }
  // The first instance answers from its main loop while the second waits.
  turn_loop_until([&] { return called; });
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(called);
  EXPECT_EQ(cwd, fs::current_path().string());

  first->exit_notice(app);
  EXPECT_FALSE(fs::exists(folder() / "instance.sock"));
}

// Launches at the same moment, none of them first: exactly one keeps running, every
// other hands over to it and ends with 0.
TEST_F(RuntimeDir, SimultaneousLaunchesLeaveExactlyOneInstance) {
  constexpr int kLaunches = 6;
  constexpr int kStayedFirst = 3;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kLaunches; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char start;
      (void)!read(go[0], &start, 1);  // all launches leave the gate together
      StubApp app;
      shell::CommandRegistry commands;
      int answered = 0;
      auto instance =
          shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) { ++answered; });
      instance->setup(app, commands);  // ends the process unless this launch is first
      // First: answer every other launch (or give up after a minute), then report.
      turn_loop_until([&] { return answered >= kLaunches - 1; });
      instance->exit_notice(app);
      _exit(kStayedFirst);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);  // opens the gate: every child's read returns
  int first = 0, handed_over = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kStayedFirst) ++first;
    else if (WEXITSTATUS(status) == 0) ++handed_over;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(handed_over, kLaunches - 1);
}

// A running instance that holds its lock and socket but never answers (hung) must
// not hang the second launch: it gives up waiting and still ends with 0.
TEST_F(RuntimeDir, ASecondLaunchDoesNotHangOnAHungInstance) {
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  int lock = open((folder() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (folder() / "instance.sock").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 8), 0);  // connections wait in the backlog, never read

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // a hang ends as a signal, which the parent reports
    StubApp app;
    shell::CommandRegistry commands;
    auto second = shell::make_single_instance(nullptr);
    second->setup(app, commands);
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(listener);
  close(lock);
}

// A raw client of the running instance's socket, as a launch that misbehaves would be.
int connect_to(const fs::path& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Once the user quits, the instance takes no launch: a launch that was being read
// and one that comes later both find their connection closed unanswered, and the
// running instance is told of neither.
TEST_F(RuntimeDir, AQuittingInstanceTakesNoLaunch) {
  StubApp app;
  shell::CommandRegistry commands;
  int launches = 0;
  auto first = shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) { ++launches; });
  first->setup(app, commands);
  const std::string text = R"({"args":["brisklist"],"cwd":"/"})";
  const shell::FileDescriptor early(connect_to(folder() / "instance.sock"));
  ASSERT_GE(early.get(), 0);
  ASSERT_EQ(write(early.get(), text.data(), 5), 5);  // the rest never comes
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);

  first->exit_requested(app);
  const shell::FileDescriptor late(connect_to(folder() / "instance.sock"));
  ASSERT_GE(late.get(), 0);
  ASSERT_EQ(write(late.get(), text.data(), text.size()), ssize_t(text.size()));
  shutdown(late.get(), SHUT_WR);
  for (int fd : {early.get(), late.get()}) {
    turn_loop_until([fd] {
      pollfd ready{fd, POLLIN, 0};
      return poll(&ready, 1, 0) > 0;
    });
    char answer = 0;
    EXPECT_LE(read(fd, &answer, 1), 0) << "answered " << answer;
  }
  EXPECT_EQ(launches, 0);
  first->exit_notice(app);
}

// A launch that meets an instance on its way out (which closes the connection
// unanswered) waits for it to have gone, and then starts as the first instance.
TEST_F(RuntimeDir, ALaunchMeetingAQuittingInstanceStartsOnceItHasGone) {
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  shell::FileDescriptor lock(open((folder() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  shell::FileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (folder() / "instance.sock").c_str());
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener.get(), 8), 0);

  Launch launch("com.example.test");
  pollfd incoming{listener.get(), POLLIN, 0};
  ASSERT_EQ(poll(&incoming, 1, 60000), 1) << "the launch never asked";
  shell::FileDescriptor declined(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(declined.get(), 0);
  // Gone: no one listens any more, the launch's connection closes unanswered, and
  // the lock is free.
  listener.close();
  unlink(addr.sun_path);
  declined.close();
  lock.close();
  EXPECT_TRUE(launch.became_first());
  EXPECT_EQ(launch.exit_code(), 3);
}

// A launch that hands over and goes before the answer (given up, killed) leaves
// the running instance writing to a closed socket: it must live on.
// Serves one launch that closes its socket right after writing; exits 0 when
// the instance lived through it and still took the launch.
[[noreturn]] void serve_a_launch_that_leaves_early(const fs::path& socket_path) {
  StubApp app;
  shell::CommandRegistry commands;
  bool called = false;
  auto first = shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) { called = true; });
  first->setup(app, commands);
  int fd = connect_to(socket_path);
  const std::string text = R"({"args":["brisklist"],"cwd":"/"})";
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(3);
  close(fd);  // gone before the instance answers
  turn_loop_until([&] { return called; });
  first->exit_notice(app);
  _exit(called ? 0 : 4);
}

TEST_F(RuntimeDir, ALaunchThatLeavesBeforeTheAnswerCannotEndTheRunningInstance) {
  EXPECT_EXIT(serve_a_launch_that_leaves_early(folder() / "instance.sock"), ::testing::ExitedWithCode(0), "");
}

// A peer that connects and never writes must not hold up the running instance's
// loop: other work goes on and a real launch is still served meanwhile.
TEST_F(RuntimeDir, ASilentPeerNeverBlocksTheLoop) {
  StubApp app;
  shell::CommandRegistry commands;
  int launches = 0;
  auto first = shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) { ++launches; });
  first->setup(app, commands);
  int silent = connect_to(folder() / "instance.sock");
  ASSERT_GE(silent, 0);

  // The pending connection is dispatched before an idle task; a blocking read of
  // it would hold that task up for seconds.
  bool turned = false;
  const auto start = std::chrono::steady_clock::now();
  g_idle_add(
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &turned);
  while (!turned) g_main_context_iteration(nullptr, TRUE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StubApp second_app;
    shell::CommandRegistry second_commands;
    auto second = shell::make_single_instance(nullptr);
    second->setup(second_app, second_commands);
    _exit(7);
  }
  turn_loop_until([&] { return launches != 0; });
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(launches, 1);
  close(silent);
  first->exit_notice(app);
}

TEST_F(RuntimeDir, RefusesAFolderThatIsNotOursAlone) {
  StubApp app;
  shell::CommandRegistry commands;
  // A symbolic link in place of the folder could point anywhere.
  fs::create_directory(root_.path() / "elsewhere");
  fs::create_directory_symlink(root_.path() / "elsewhere", folder());
  auto instance = shell::make_single_instance(nullptr);
  EXPECT_THROW(instance->setup(app, commands), std::runtime_error);
}

TEST_F(RuntimeDir, TightensAFolderOpenToOthers) {
  StubApp app;
  shell::CommandRegistry commands;
  fs::create_directory(folder());
  chmod(folder().c_str(), 0777);
  auto instance = shell::make_single_instance(nullptr);
  instance->setup(app, commands);
  struct stat st {};
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  instance->exit_notice(app);
}

// Without XDG_RUNTIME_DIR the folder is a private one in the user's cache folder,
// named for the host; where that one cannot be made, the one in the temporary
// folder, whose predictable name another user may have taken first (only that then
// stops the start, saying why neither folder would do). A folder whose socket path would be too long for an address
// (a deep one) is reached through its handle. Each launch is a process of its own,
// which reads these folders from its environment as a program does at start.
TEST(SingleInstanceFolder, TheCacheFolderHoldsItThenTheTemporaryOne) {
  const testing_files::TempFolder root("shell-instance");
  const std::string identifier = "com.example.test";
  const std::string deep = (root.path() / std::string(120, 'd')).string();
  ASSERT_TRUE(fs::create_directories(deep));
  const fs::path cache = root.path() / "cache", tmp = root.path() / "tmp";
  const fs::path in_cache = cache / (identifier + "-instance-" + g_get_host_name());
  const fs::path in_tmp = tmp / (identifier + "-" + std::to_string(getuid()));
  const fs::path not_a_folder = root.path() / "file";
  ASSERT_TRUE(std::ofstream(not_a_folder).good());
  // What is in the temporary folder's place beforehand.
  enum class Taken { No, ByALink, ByAFile, ByAnotherUser };
  struct Case {
    const char* what;
    const char* runtime_dir;
    fs::path cache;
    Taken taken;
    fs::path folder;  // empty: the start fails
  } cases[] = {
      {"no runtime folder", nullptr, cache, Taken::No, in_cache},
      {"a deep cache folder", nullptr, deep, Taken::No, fs::path(deep) / in_cache.filename()},
      {"a deep runtime folder", deep.c_str(), cache, Taken::No, fs::path(deep) / identifier},
      {"a cache folder that cannot hold it", nullptr, not_a_folder, Taken::No, in_tmp},
      {"the temporary one taken by a link", nullptr, cache, Taken::ByALink, in_cache},
      {"the temporary one taken by a file", nullptr, cache, Taken::ByAFile, in_cache},
      {"the temporary one taken by another user", nullptr, cache, Taken::ByAnotherUser, in_cache},
      {"no cache folder, the temporary one taken", nullptr, not_a_folder, Taken::ByALink, {}},
      {"no cache folder, the temporary one another user's", nullptr, not_a_folder, Taken::ByAnotherUser, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.taken == Taken::ByAnotherUser && getuid() != 0) {
      std::printf("skipped \"%s\": making a folder another user's needs root\n", c.what);
      continue;
    }
    fs::remove_all(cache);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    switch (c.taken) {
      case Taken::No: break;
      case Taken::ByALink: fs::create_directory_symlink(root.path(), in_tmp); break;
      case Taken::ByAFile: ASSERT_TRUE(std::ofstream(in_tmp).good()); break;
      case Taken::ByAnotherUser:
        ASSERT_EQ(mkdir(in_tmp.c_str(), 0700), 0);
        ASSERT_EQ(chown(in_tmp.c_str(), 65534, 65534), 0);
        break;
    }
    const std::vector<std::pair<const char*, const char*>> env = {
        {"XDG_RUNTIME_DIR", c.runtime_dir}, {"XDG_CACHE_HOME", c.cache.c_str()}, {"TMPDIR", tmp.c_str()}};
    Launch first(identifier, 1, env);
    if (c.folder.empty()) {
      // The start fails saying why for both folders: what keeps the cache folder
      // from holding it is what the user can mend.
      EXPECT_FALSE(first.became_first());
      EXPECT_EQ(first.exit_code(), 4);
      const fs::path in_file = not_a_folder / in_cache.filename();
      EXPECT_EQ(first.error_output(),
                "no single-instance folder of this user's own: " + in_file.string() +
                    ": cannot create: Not a directory; " + in_tmp.string() + ": " +
                    (c.taken == Taken::ByALink ? "a link or not a folder" : "owned by another user (uid 65534)") +
                    "\n");
      continue;
    }
    ASSERT_TRUE(first.became_first());
    Launch second(identifier, 0, env);
    EXPECT_EQ(second.exit_code(), 0) << "the second launch did not hand over";
    EXPECT_EQ(first.exit_code(), 3) << "the first launch was not told";
    struct stat st {};
    ASSERT_EQ(lstat(c.folder.c_str(), &st), 0) << c.folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
  }
}

}  // namespace
