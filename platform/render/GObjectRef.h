// A reference to a GLib object (a document or page of libgxps or poppler), released when it goes.
#pragma once

#include <glib-object.h>

#include <memory>

struct CGObjectUnref
{
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using CGObjectRef = std::unique_ptr<T, CGObjectUnref>;
