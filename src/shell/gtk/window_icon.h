// The configuration's RGBA icon as a GdkPixbuf, for windows and the tray.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/config.h"
#include "shell/glib_ptr.h"

namespace shell {

// Null when the icon's size and bytes do not agree.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const WindowIcon& icon);

}  // namespace shell
