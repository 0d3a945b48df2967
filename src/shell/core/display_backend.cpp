#include "shell/display_backend.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace shell {

void choose_display_backend() {
  // A user who set GDK_BACKEND asked for it; GTK reads it after this call and
  // would let our choice override theirs.
  if (g_getenv("GDK_BACKEND")) return;
  gdk_set_allowed_backends("x11");
}

}  // namespace shell
