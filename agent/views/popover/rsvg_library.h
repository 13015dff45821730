#pragma once

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#pragma pop_macro("signals")

namespace vantrel {

// The few librsvg, cairo and GLib calls that draw a logo, from librsvg loaded on the first such logo. Only
// some logos need it, and a tray agent that draws none then never maps librsvg nor the graphics stack it
// brings (cairo, pango, libxml2, gdk-pixbuf).
struct RsvgLibrary
{
    decltype(&g_memory_input_stream_new_from_data) memoryInputStreamNewFromData;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_error_free) errorFree;
    decltype(&rsvg_handle_new_from_stream_sync) handleNewFromStreamSync;
    decltype(&rsvg_handle_render_document) handleRenderDocument;
    decltype(&cairo_image_surface_create) imageSurfaceCreate;
    decltype(&cairo_image_surface_get_data) imageSurfaceGetData;
    decltype(&cairo_image_surface_get_stride) imageSurfaceGetStride;
    decltype(&cairo_surface_status) surfaceStatus;
    decltype(&cairo_surface_flush) surfaceFlush;
    decltype(&cairo_surface_destroy) surfaceDestroy;
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;

    // Loaded on the first call, from any thread; null when librsvg or one of its calls is missing. Stays
    // loaded for the life of the process.
    static const RsvgLibrary* shared();
};

} // namespace vantrel
