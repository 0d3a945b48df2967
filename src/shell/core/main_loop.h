// Work handed to the GLib main loop from any thread.
//
// A task runs inside a guard: an exception that escapes it is written to the
// standard error stream and dropped. Letting it unwind through GLib's C frames
// would end the process (or leave GLib's own state half updated), so one faulty
// task never takes the windows and the user's unsaved state down with it.
#pragma once

#include <functional>

namespace shell {

// Queues `work` on the default main context; it runs at a later loop turn, never
// in place, after the work posted before it. A turn runs posted work for a few
// milliseconds at most: what is left waits for the next turn, so input and
// drawing come in between. Thread-safe.
void post_to_main_loop(std::function<void()> work);

}  // namespace shell
