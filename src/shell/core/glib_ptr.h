// Ownership of GLib, GObject, GTK and WebKit handles: one unique_ptr alias per
// kind of handle, so every reference we take is given back on every path. A
// handle kind not listed here gets its alias where it is used, from FreeWith.
#pragma once

#include <glib-object.h>

#include <memory>

namespace shell {

// Calls `Free` on a non-null pointer: the deleter of every alias below.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

template <class T, auto Free>
using GlibPtr = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GObjectPtr = GlibPtr<T, g_object_unref>;
using GCharPtr = GlibPtr<gchar, g_free>;
using GErrorPtr = GlibPtr<GError, g_error_free>;
using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GVariantPtr = GlibPtr<GVariant, g_variant_unref>;
using GVariantIterPtr = GlibPtr<GVariantIter, g_variant_iter_free>;
using GMainLoopPtr = GlibPtr<GMainLoop, g_main_loop_unref>;
using GMainContextPtr = GlibPtr<GMainContext, g_main_context_unref>;
// A list whose cells we own but whose items belong to someone else.
using GListPtr = GlibPtr<GList, g_list_free>;

// A list of texts we own, cells and texts alike (as GTK's file choosers answer).
inline void free_text_list(GSList* list) { g_slist_free_full(list, g_free); }
using GTextListPtr = GlibPtr<GSList, free_text_list>;

// A new reference to a GObject the caller does not own (g_object_ref).
template <class T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace shell
