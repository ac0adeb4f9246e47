/*
 * Reaches through wxWidgets and GTK to the X11 objects beneath, for a window's id, its realized
 * state and the screen saver. The two functions that need X11 check for it first and return 0 or
 * false elsewhere.
 */
#include "HostWindowing.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/scrnsaver.h>

unsigned long HostNativeWindowId(wxWindow* window) {
    if (!window) return 0;
    GtkWidget* widget = window->GetHandle();
    // The GDK window fetched next exists only once the widget is realized.
    if (widget && !gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    GdkWindow* drawing = window->GTKGetDrawingWindow();
    if (!drawing || !GDK_IS_X11_WINDOW(drawing)) return 0;
    // GDK may only simulate a child window inside its parent's X window.
    if (!gdk_window_ensure_native(drawing)) return 0;
    return GDK_WINDOW_XID(drawing);
}

bool HostTopLevelIsRealized(wxWindow* window) {
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    GtkWidget* widget = top ? top->GetHandle() : nullptr;
    return widget && gtk_widget_get_realized(widget) && gtk_widget_get_window(widget);
}

bool HostSuspendScreenSaver(bool suspend) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int eventBase, errorBase;
    if (!XScreenSaverQueryExtension(x, &eventBase, &errorBase)) return false;
    XScreenSaverSuspend(x, suspend ? True : False);
    // Xlib buffers requests; without the flush this one could wait until later traffic.
    XFlush(x);
    return true;
}
