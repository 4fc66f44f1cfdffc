// Scales the application icon to the sizes of the desktop's icon theme.
//
//   icon_sizes <source.png> <output folder> <name> <size>...
//
// writes <output folder>/<size>x<size>/<name>.png for every size.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Drops one GObject reference rather than freeing memory directly; unique_ptr skips the call for a
// null pointer.
struct UnrefObject {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, UnrefObject>;

struct FreeError {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, FreeError>;

// Prints to stderr and returns 1, so main can report and exit in one return statement.
int failure(const std::string& text) {
  std::fprintf(stderr, "icon_sizes: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Program name, three fixed arguments and at least one size make five.
  if (argc < 5) {
    return failure("usage: icon_sizes <source.png> <output folder> <name> <size>...");
  }
  const std::filesystem::path output = argv[2];
  const std::string name = argv[3];
  GError* raw_error = nullptr;
  const Pixbuf source(gdk_pixbuf_new_from_file(argv[1], &raw_error));
  // Takes ownership of the error, if one was set, so it is freed on every return path.
  const ErrorPtr load_error(raw_error);
  if (!source) {
    return failure(std::string("cannot read ") + argv[1] + ": " +
                   (load_error ? load_error->message : "unknown error"));
  }
  // Icon themes expect an alpha channel, even where every pixel is opaque.
  const Pixbuf with_alpha(gdk_pixbuf_add_alpha(source.get(), FALSE, 0, 0, 0));
  for (int i = 4; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    if (size <= 0 || size > 4096) {
      return failure(std::string("not an icon size: ") + argv[i]);
    }
    // Width and height both become size, so a source that isn't square is stretched. The result is
    // null if memory runs out.
    const Pixbuf scaled(gdk_pixbuf_scale_simple(with_alpha.get(), size, size, GDK_INTERP_HYPER));
    const auto folder = output / (std::to_string(size) + "x" + std::to_string(size));
    // A folder that can't be created shows up as a failed save below.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto file = folder / (name + ".png");
    // GLib needs the error slot to be null on entry.
    raw_error = nullptr;
    const bool saved =
        scaled && gdk_pixbuf_save(scaled.get(), file.c_str(), "png", &raw_error, nullptr);
    const ErrorPtr save_error(raw_error);
    // Stops at the first failure; sizes already written stay on disk. No error is set when scaling
    // itself failed, hence the fallback text.
    if (!saved) {
      return failure("cannot write " + file.string() + ": " +
                     (save_error ? save_error->message : "out of memory"));
    }
  }
  return 0;
}
