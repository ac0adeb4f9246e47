#include "GuiInput.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

void RunPendingEvents() {
    wxTheApp->ProcessPendingEvents();
}

void Click(wxWindow* button) {
    if (!button) {
        ADD_FAILURE() << "no button to click";
        return;
    }
    wxCommandEvent evt(wxEVT_BUTTON, button->GetId());
    evt.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(evt);
}

bool DestroyAndWait(wxWindow* top) {
    top->Destroy();
    // Only the pointer is compared from here on: the window may be gone.
    return RunLoopUntil([top] { return !wxTheApp->IsScheduledForDestruction(top); });
}

namespace {

GtkWidget* TopLevelWidget(wxWindow* target) {
    wxWindow* top = wxGetTopLevelParent(target);
    return top ? top->GetHandle() : nullptr;
}

// Mapped as the X server sees it: GDK clears a top-level's withdrawn state only on the
// server's MapNotify, and a widget has its size once the layout pass allocated it (GTK
// gives an unallocated widget a 1x1 placeholder).
bool MappedAndLaidOut(wxWindow* target) {
    if (!target->IsShownOnScreen()) return false;
    GtkWidget* top = TopLevelWidget(target);
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    if (!window || !gdk_window_is_viewable(window)) return false;
    if (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN) return false;
    GtkWidget* own = target->GetHandle();
    return own && gtk_widget_get_mapped(own) && gtk_widget_get_allocated_width(own) > 1;
}

} // namespace

bool WaitUntilOnScreen(wxWindow* target, int timeoutMs) {
    return RunLoopUntil([target] { return MappedAndLaidOut(target); }, timeoutMs);
}

bool WaitUntilDrawn(wxWindow* target, int timeoutMs) {
    if (!WaitUntilOnScreen(target, timeoutMs)) return false;
    GtkWidget* top = TopLevelWidget(target);
    int frames = 0;
    auto counted = [](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return FALSE;
    };
    // After the widget's own handlers: by then its children have drawn into the frame too.
    const gulong handler =
        g_signal_connect_after(top, "draw", G_CALLBACK(+counted), &frames);
    gtk_widget_queue_draw(top);
    const bool drawn = RunLoopUntil([&] { return frames > 0; }, timeoutMs);
    g_signal_handler_disconnect(top, handler);
    // The frame is copied to the window when the paint phase ends; the sync has the server
    // done with it before another client reads the screen.
    if (drawn) {
        RunPendingEvents();
        gdk_display_sync(gtk_widget_get_display(top));
    }
    return drawn;
}

bool ClickWithPointer(wxWindow* target, const wxPoint& offset) {
    if (!WaitUntilOnScreen(target)) return false;
    wxUIActionSimulator sim;
    const wxRect rect = target->GetScreenRect();
    const wxPoint point(rect.x + offset.x, rect.y + (offset.y < 0 ? rect.height / 2 : offset.y));
    sim.MouseMove(point);
    if (!RunLoopUntil([&] { return wxGetMouseState().GetPosition() == point; })) return false;
    sim.MouseClick();
    return true;
}

bool PointerThenAct::Run(wxWindow& target, const std::function<void(wxUIActionSimulator&)>& act) {
    wxUIActionSimulator sim;
    if (!m_moved) {
        if (!MappedAndLaidOut(&target)) return false;
        const wxRect rect = target.GetScreenRect();
        m_point = rect.GetPosition() + rect.GetSize() / 2;
        sim.MouseMove(m_point);
        m_moved = true;
        return false;
    }
    if (wxGetMouseState().GetPosition() != m_point) return false;
    act(sim);
    return true;
}
