// The shell's facilities that start-up registers, each made by one factory. The
// core facilities (app, path, event, window) are always present and need no factory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/facility.h"
#include "shell/sql_pool.h"

namespace shell {

class App;

// A second launch hands its arguments and working folder to the running instance,
// which calls `on_second_launch` on its main thread; the second process exits 0.
using SecondLaunchHandler = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Facility> make_single_instance(SecondLaunchHandler on_second_launch);

// SQLite databases in the app data folder (plugin:sql|…), every statement within
// `bounds` (sql_pool.h).
std::unique_ptr<Facility> make_sql_facility(SqlBounds bounds = {});

// plugin:process|restart.
std::unique_ptr<Facility> make_process_facility();

}  // namespace shell
