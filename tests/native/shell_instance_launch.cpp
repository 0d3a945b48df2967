// A launch of a program that has the single-instance facility, as a process of its
// own: it reads the user's folders from its environment afresh and holds none of the
// test's files open (a lock inherited through fork would stay held in the child).
//
//   shell_instance_launch IDENTIFIER [LAUNCHES]
//
// Where an instance runs, hands its launch over and ends with 0. Otherwise it is the
// instance: it writes "first" on its output, answers LAUNCHES (default 0) launches,
// and ends with 3. A start that fails writes why on its error output and ends with 4.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "inline_app.h"
#include "shell/commands.h"
#include "shell/facilities.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  alarm(180);  // a hang ends as a signal, which the test reports
  testing_shell::InlineApp app;
  app.cfg.identifier = argv[1];
  const int launches = argc > 2 ? std::atoi(argv[2]) : 0;
  int answered = 0;
  auto instance = shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) { ++answered; });
  shell::CommandRegistry commands;
  try {
    instance->setup(app, commands);  // ends the process with 0 when handed over
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 4;
  }
  std::printf("first\n");
  std::fflush(stdout);
  while (answered < launches) g_main_context_iteration(nullptr, TRUE);
  instance->exit_notice(app);
  return 3;
}
