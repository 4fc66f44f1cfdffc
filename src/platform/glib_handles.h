#pragma once

#include <glib-object.h>

#include <memory>

namespace halvorine::platform {

// Owning pointers for GLib objects; each releases its object the way GLib requires.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace halvorine::platform
