/*
 * Loads librsvg at run time and collects the functions needed from it in a table of pointers.
 * `shared` runs the load once and gives out either the complete table or null, so callers need a
 * single null check and none for each function.
 */
#include "agent/views/popover/rsvg_library.h"

#include <QLibrary>

#include <optional>

namespace vantrel {

namespace {

// The symbols resolve through librsvg's own dependencies: cairo, GIO, GObject and GLib.
template <typename Function> bool resolve(QLibrary& library, Function& function, const char* name)
{
    // The cast takes the type from the table's member, so the compiler can't notice a name that
    // belongs to another function.
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

std::optional<RsvgLibrary> load()
{
    QLibrary library(QStringLiteral("rsvg-2"), 2);
    if (!library.load()) {
        qWarning("librsvg is not available, logos with clip paths show their monogram: %s",
            qPrintable(library.errorString()));
        return std::nullopt;
    }
    RsvgLibrary calls {};
    // Stops at the first missing symbol; a partly filled table is never returned.
    const bool resolved = resolve(library, calls.memoryInputStreamNewFromData, "g_memory_input_stream_new_from_data")
        && resolve(library, calls.objectUnref, "g_object_unref") && resolve(library, calls.errorFree, "g_error_free")
        && resolve(library, calls.handleNewFromStreamSync, "rsvg_handle_new_from_stream_sync")
        && resolve(library, calls.handleRenderDocument, "rsvg_handle_render_document")
        && resolve(library, calls.imageSurfaceCreate, "cairo_image_surface_create")
        && resolve(library, calls.imageSurfaceGetData, "cairo_image_surface_get_data")
        && resolve(library, calls.imageSurfaceGetStride, "cairo_image_surface_get_stride")
        && resolve(library, calls.surfaceStatus, "cairo_surface_status")
        && resolve(library, calls.surfaceFlush, "cairo_surface_flush")
        && resolve(library, calls.surfaceDestroy, "cairo_surface_destroy")
        && resolve(library, calls.create, "cairo_create") && resolve(library, calls.destroy, "cairo_destroy");
    if (!resolved) {
        qWarning("librsvg is not available, logos with clip paths show their monogram: %s",
            qPrintable(library.errorString()));
        library.unload();
        return std::nullopt;
    }
    // The QLibrary object goes; the library stays loaded, as the resolved calls need.
    return calls;
}

} // namespace

const RsvgLibrary* RsvgLibrary::shared()
{
    // C++ runs this initializer once even when several threads arrive together. A failed load is
    // remembered as well, so later calls return null without trying or warning again.
    static const std::optional<RsvgLibrary> library = load();
    return library ? &*library : nullptr;
}

} // namespace vantrel
