/*
 * Builds the colour and font attributes for log text and shows that text in a read-only control
 * that follows its end. The styles are filled in two passes, fonts first and then the theme's
 * colours, and are looked up by colour number. In the control a single flag decides whether the
 * view follows: GTK press and release signals on the scroll bar raise and clear it through the
 * thumb methods, which also hold and release the emulation. Core and plugin statuses come in
 * through DispatchEvent and scroll only while the flag is down.
 */
#include "ConsoleLogTextCtrl.h"

#include "AppCoreThreadScopes.h"
#include "TextLabels.h"

#include <wx/eventfilter.h>

#include <gtk/gtk.h>

// --------------------------------------------------------------------------------------
//  ConsoleLogTextStyles
// --------------------------------------------------------------------------------------

namespace {

// Each triple is red, green, blue, and the row number is the console colour, so the rows must stay
// in the order of the Color_ constants.
struct SchemeEntry {
    unsigned char light[3];
    unsigned char dark[3];
};

// Green comes before red in the plain colours and after it in the strong ones: entry 11 is
// the error colour and 15 the warning colour.
const SchemeEntry Schemes[ConsoleColors_Count] = {
    {{0, 0, 0}, {255, 255, 255}},       {{0, 128, 0}, {0, 160, 0}},
    {{128, 0, 0}, {180, 0, 0}},         {{0, 0, 128}, {32, 32, 204}},
    {{160, 0, 160}, {160, 0, 160}},     {{160, 120, 0}, {160, 120, 0}},
    {{108, 108, 108}, {128, 128, 128}}, {{128, 180, 180}, {128, 180, 180}},
    {{180, 180, 128}, {180, 180, 128}}, {{160, 160, 160}, {160, 160, 160}},
    {{0, 0, 0}, {255, 255, 255}},       {{128, 0, 0}, {180, 0, 0}},
    {{0, 128, 0}, {0, 160, 0}},         {{0, 0, 128}, {32, 32, 204}},
    {{160, 0, 160}, {160, 0, 160}},     {{160, 120, 0}, {160, 120, 0}},
    {{108, 108, 108}, {128, 128, 128}}, {{128, 180, 180}, {128, 180, 180}},
    {{180, 180, 128}, {180, 180, 128}}, {{160, 160, 160}, {160, 160, 160}},
    {{0, 0, 0}, {208, 208, 208}},
};

bool IsStrongEntry(int entry) {
    return entry >= Color_StrongBlack && entry <= Color_StrongWhite;
}

} // namespace

ConsoleLogTextStyles::ConsoleLogTextStyles(int pointSize, const wxString& theme) {
    SetFont(pointSize, theme);
}

void ConsoleLogTextStyles::SetFont(int pointSize, const wxString& theme) {
    const wxFont normal = MakeConsoleFont(pointSize, wxFONTWEIGHT_NORMAL);
    const wxFont bold = MakeConsoleFont(pointSize + 1, wxFONTWEIGHT_BOLD);
    for (int i = 0; i < ConsoleColors_Count; ++i)
        m_table[i] = wxTextAttr(wxNullColour, wxNullColour, IsStrongEntry(i) ? bold : normal);
    // The loop has just replaced every entry with one that has no colour, so a scheme must follow.
    // The match is exact: anything but "Dark", even "dark", gets the light colours.
    if (theme == L"Dark")
        ApplyDarkScheme();
    else
        ApplyDefaultScheme();
}

void ConsoleLogTextStyles::Rebuild(int pointSize, const wxString& theme) {
    for (wxTextAttr& attr : m_table)
        attr = wxTextAttr();
    SetFont(pointSize, theme);
}

void ConsoleLogTextStyles::ApplyDefaultScheme() {
    for (int i = 0; i < ConsoleColors_Count; ++i) {
        const unsigned char* rgb = Schemes[i].light;
        m_table[i].SetTextColour(wxColour(rgb[0], rgb[1], rgb[2]));
    }
}

void ConsoleLogTextStyles::ApplyDarkScheme() {
    for (int i = 0; i < ConsoleColors_Count; ++i) {
        const unsigned char* rgb = Schemes[i].dark;
        m_table[i].SetTextColour(wxColour(rgb[0], rgb[1], rgb[2]));
    }
}

const wxTextAttr& ConsoleLogTextStyles::operator[](int color) const {
    if (color < 0 || color >= ConsoleColors_Count) return m_spare;
    return m_table[color];
}

// --------------------------------------------------------------------------------------
//  ConsoleLogTextCtrl
// --------------------------------------------------------------------------------------

ConsoleLogTextCtrl::ConsoleLogTextCtrl(wxWindow* parent)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2, wxDefaultValidator, L"text") {
    ConnectScrollBarDrag();
}

// Defined here because deleting through the unique_ptr needs CoreThreadPauseScope complete, and
// the header only declares it.
ConsoleLogTextCtrl::~ConsoleLogTextCtrl() {
    try {
        // The toolkit may release the scroll bar after this object is gone.
        if (GtkWidget* widget = GetHandle(); widget && GTK_IS_SCROLLED_WINDOW(widget))
            if (GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(widget)))
                g_signal_handlers_disconnect_by_data(bar, this);
        m_ThumbPause.reset();
    }
    DESTRUCTOR_CATCHALL
}

void ConsoleLogTextCtrl::WriteText(const wxString& text) {
    // The toolkit raises a text-changed event for every write; nothing here wants them,
    // and thousands of them per flush would flood the queue.
    wxEventBlocker blocker(this, wxEVT_TEXT);
    wxTextCtrl::WriteText(text);
}

void ConsoleLogTextCtrl::ConcludeIssue() {
    if (m_IsPaused) return;
    ScrollLines(1);
    ShowPosition(GetLastPosition());
}

void ConsoleLogTextCtrl::OnThumbTrack() {
    // The flag goes up before the scope is made: a status that arrives while the pause takes hold
    // then leaves the view alone. A second press keeps the existing scope.
    m_IsPaused = true;
    if (!m_ThumbPause) m_ThumbPause = std::make_unique<CoreThreadPauseScope>();
}

void ConsoleLogTextCtrl::OnThumbRelease() {
    // Cleared before the pause ends, so that a status sent while the emulation resumes scrolls the
    // view to the end again.
    m_IsPaused = false;
    if (m_ThumbPause) {
        m_ThumbPause->AllowResume();
        m_ThumbPause.reset();
    }
}

void ConsoleLogTextCtrl::DispatchEvent(const CoreThreadStatus&) {
    ConcludeIssue();
}

void ConsoleLogTextCtrl::DispatchEvent(const PluginStatusKind&) {
    ConcludeIssue();
}

namespace {

// The toolkit sends no thumb-track events for a text control's own scroll bar: the drag
// is the press and release of a mouse button on the vertical GtkRange itself.
gboolean OnScrollBarPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    // Only the left button counts as a drag. FALSE lets GTK go on to its own handler; TRUE would
    // swallow the press and the thumb would not move.
    if (event->button == 1) static_cast<ConsoleLogTextCtrl*>(self)->OnThumbTrack();
    return FALSE;
}

gboolean OnScrollBarRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->button == 1) static_cast<ConsoleLogTextCtrl*>(self)->OnThumbRelease();
    return FALSE;
}

} // namespace

// The control itself is the signals' user data: the handlers cast it back, and the destructor
// finds both connections by it. Without a scrolled window or bar, nothing is connected and
// dragging does not pause.
void ConsoleLogTextCtrl::ConnectScrollBarDrag() {
    GtkWidget* widget = GetHandle();
    if (!widget || !GTK_IS_SCROLLED_WINDOW(widget)) return;
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(widget));
    if (!bar) return;
    g_signal_connect(bar, "button-press-event", G_CALLBACK(OnScrollBarPress), this);
    g_signal_connect(bar, "button-release-event", G_CALLBACK(OnScrollBarRelease), this);
}
