/*
 * Breaks text into lines that fit a width and draws it in label controls. Wrapper walks a text and
 * sends lines to a LineSink, measuring through a callback, so the same walk serves windows, device
 * contexts and tool tips. A kxTextLabel keeps the original label beside a wrapped copy: Rewrap
 * renews the copy when the width or the text changes, OnPaint draws it through LabelTextDrawer,
 * and DoGetBestSize does a wrap of its own for the sizers. SetLabel has to drop the cached best
 * size, or the layout would go on using that of the old text.
 */
#include "TextLabels.h"

#include "DialogBases.h"

#include <wx/colour.h>
#include <wx/dcclient.h>
#include <wx/gdicmn.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/wizard.h>

#include <algorithm>
#include <climits>

namespace {

// The list ends at its first 0, so the tables below need that terminator, and a character of value
// 0 is never found.
bool InList(wxChar ch, const wxChar* list) {
    for (; *list; ++list)
        if (*list == ch) return true;
    return false;
}

// Both ends belong to the range.
struct CodeRange {
    unsigned first, last;
};

// Walks the text once, emitting lines into the sink; see LineWrapper.
class Wrapper {
public:
    Wrapper(const TextMeasure& measure, int width, LineSink& sink)
        : m_measure(measure), m_width(width), m_sink(sink) {}

    // Appends one character at a time and remembers the last place where the line may be cut. When
    // the line gets too wide, the part before that place is emitted and reading goes back to it.
    // With one unit per character and a width of 7, "aaa bbb ccc" grows to "aaa bbb " (8), is cut
    // to "aaa bbb" and leaves "ccc" for the next line. Empty text emits nothing, while a trailing
    // newline gives a last empty line.
    void Run(const wxString& text) {
        if (text.empty()) return;
        const size_t len = text.length();
        bool cutForWidth = false;
        size_t lineStart = 0;            // length of the indent at the line's start
        size_t breakAt = wxString::npos; // position in m_line before the break character
        size_t breakSource = 0;          // the break character's position in the text
        size_t i = 0;
        for (;;) {
            // A newline is announced only when another line follows, so the output does not end in
            // one. The flag lives in the sink and stays set after the last line, so a second text
            // sent to the same sink starts on a new line.
            if (m_sink.m_pendingNewline) {
                m_sink.m_pendingNewline = false;
                m_sink.OnNewLine();
                // Only the continuation of a line cut for width is indented; a line after a
                // newline in the text is not.
                m_line = cutForWidth ? m_sink.m_indent : wxString();
                lineStart = m_line.length();
                breakAt = wxString::npos;
            }
            if (i >= len) {
                Emit(m_line);
                return;
            }
            const wxChar ch = text[i];
            if (ch == L'\n') {
                Emit(m_line);
                cutForWidth = false;
                ++i;
                continue;
            }
            // A break before the line's first character would cut an empty line and start
            // over at the same character for ever.
            if (m_line.length() > lineStart && IsBreakOpportunity(ch)) {
                breakAt = m_line.length();
                breakSource = i;
            }
            m_line += ch;
            ++i;
            // A negative width never cuts. Without a remembered break the line grows beyond the
            // width, so a single long word stays whole.
            if (m_width >= 0 && breakAt != wxString::npos && m_measure(m_line) > m_width) {
                Emit(m_line.Left(breakAt));
                cutForWidth = true;
                i = breakSource;
                // A space at the cut is dropped. Another break character is read again and opens
                // the next line: "aaa,bbb" at width 5 becomes "aaa" and ",bbb".
                if (text[i] == L' ') ++i;
            }
        }
    }

private:
    // Says whether the line may be cut before this character: CJK text anywhere the two tables
    // allow it, other text only at a space, comma or slash.
    bool IsBreakOpportunity(wxChar ch) const {
        if (!IsCjkChar(ch)) return ch == L' ' || ch == L',' || ch == L'/';
        if (IsNoBreakBefore(ch)) return false;
        // Last needs a non-empty line; Run ensures this by testing the length before it calls.
        return !IsNoBreakAfter(m_line.Last());
    }

    void Emit(const wxString& line) {
        m_sink.OnLine(line);
        ++m_sink.m_lineCount;
        m_sink.m_pendingNewline = true;
    }

    const TextMeasure& m_measure;
    int m_width;
    LineSink& m_sink;
    wxString m_line;
};

const wxColour& DisabledTextColour() {
    // Looked up at the first call rather than at program start, because wx creates the colour
    // database during its own initialisation.
    static const wxColour colour = wxTheColourDatabase->Find(L"LIGHT GREY");
    return colour;
}

} // namespace

// --------------------------------------------------------------------------------------
//  Character classes
// --------------------------------------------------------------------------------------

bool IsNoBreakBefore(wxChar ch) {
    // Characters that must not start a line, such as the full-width comma 0xFF0C, which stays with
    // the character before it.
    static const wxChar list[] = {
        0x2019, 0x201D, 0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F,
        0x3011, 0x3015, 0x3017, 0x301B, 0x301C, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047,
        0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x309D, 0x309E, 0x30A1, 0x30A3,
        0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6,
        0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF0C, 0xFF0D, 0xFF0E, 0xFF1A,
        0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF64, 0xFF65, 0};
    return InList(ch, list);
}

bool IsNoBreakAfter(wxChar ch) {
    // Characters that must not end a line, such as the opening bracket 0x300C, which moves down
    // with the text it opens.
    static const wxChar list[] = {0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014,
                                  0x3016, 0x301A, 0x301D, 0xFF08, 0xFF3B, 0xFF5B, 0};
    return InList(ch, list);
}

bool IsCjkChar(wxChar ch) {
    // wchar_t is 32 bits here: the supplementary ideographs arrive as one character.
    static const CodeRange ranges[] = {
        {0x2E80, 0x2EFE}, {0x2F00, 0x2FDE}, {0x3000, 0x303E},   {0x3040, 0x309F}, {0x30A0, 0x30FF},
        {0x3190, 0x319E}, {0x31C0, 0x31EE}, {0x3400, 0x4DBE},   {0x4E00, 0x9FCE}, {0xAC00, 0xD7AE},
        {0xF900, 0xFAFE}, {0xFF00, 0xFFEE}, {0x20000, 0x2A6DE},
    };
    const unsigned code = unsigned(ch);
    for (const CodeRange& r : ranges)
        if (code >= r.first && code <= r.last) return true;
    return false;
}

// --------------------------------------------------------------------------------------
//  Wrapping
// --------------------------------------------------------------------------------------

void LineWrapper(const wxString& text, const TextMeasure& measure, int width, LineSink& sink) {
    Wrapper(measure, width, sink).Run(text);
}

void LineWrapper(const wxString& text, const wxWindow& window, int width, LineSink& sink) {
    // Measures with the font the window has now, so the font has to be set before wrapping.
    const TextMeasure measure = [&window](const wxString& line) {
        return window.GetTextExtent(line).GetWidth();
    };
    LineWrapper(text, measure, width, sink);
}

int ToolTipWrapWidth(int screenWidth) {
    // A 1920 pixel wide screen gives 600, as 1440 is over the cap; a 640 pixel one gives 480.
    return std::min(600, int(screenWidth * 0.75));
}

wxString WrapToolTipText(const wxWindow* window, const wxString& text) {
    // Without a window there is no font to measure with, so the text comes back as it is.
    if (!window) return text;
    WrappedTextBuilder builder;
    LineWrapper(text, *window, ToolTipWrapWidth(wxSystemSettings::GetMetric(wxSYS_SCREEN_X)),
                builder);
    return builder.GetResult();
}

void SetWrappedToolTip(wxWindow* window, const wxString& text) {
    if (window) window->SetToolTip(WrapToolTipText(window, text));
}

wxWindow& MakeFontBold(wxWindow& window) {
    // GetFont returns a copy, so the change takes effect only through SetFont.
    wxFont font = window.GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    window.SetFont(font);
    return window;
}

wxFont MakeConsoleFont(int pointSize, wxFontWeight weight) {
    return wxFont(pointSize, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, weight, false);
}

// --------------------------------------------------------------------------------------
//  LabelTextDrawer
// --------------------------------------------------------------------------------------

void LabelTextDrawer::DrawLines(const wxString& text) {
    // Blank lines are kept as tokens, so they take up their height in the drawing.
    wxArrayString lines = wxStringTokenize(text, L"\n", wxTOKEN_RET_EMPTY_ALL);
    if (lines.empty()) lines.push_back(text);
    for (const wxString& line : lines)
        DrawLine(line);
}

void LabelTextDrawer::DrawLine(const wxString& line) {
    wxCoord width = 0, height = 0;
    // An empty line is measured as a space to get a line's height; it moves y on without drawing
    // anything.
    dc.GetTextExtent(line.empty() ? wxString(L" ") : line, &width, &height);
    const int drawWidth = dc.GetSize().GetWidth();
    // In an area 200 wide, a line of 80 starts at 60 when centred and at 120 when right-aligned.
    // If the line is wider than the area, both give a negative x.
    x = 0;
    if (align & wxALIGN_CENTRE_HORIZONTAL)
        x = (drawWidth - width) / 2;
    else if (align & wxALIGN_RIGHT)
        x = drawWidth - width;
    if (!line.empty()) dc.DrawText(line, x, y);
    y += height + leading;
}

// --------------------------------------------------------------------------------------
//  kxTextLabel
// --------------------------------------------------------------------------------------

kxTextLabel::kxTextLabel(wxWindow* parent, const wxString& label, int align)
    : kxTextLabel(parent, label, align, 7, 0.0f) {}

// The plain label passes 7 pixels of margin for each side, the heading 4 pixels plus 8 percent of
// the width. The wrapped width of -1 stands for not wrapped yet.
kxTextLabel::kxTextLabel(wxWindow* parent, const wxString& label, int align, int marginPixelsH,
                         float marginFractionH)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                wxDefaultValidator, L"control"),
      m_label(label), m_align(align), m_autowrap(true), m_wrappedWidth(-1), m_minLines(1),
      m_paddingPixH(marginPixelsH), m_paddingPixV(1), m_paddingPctH(marginFractionH),
      m_paddingPctV(0.0f) {
    Bind(wxEVT_PAINT, &kxTextLabel::OnPaint, this);
}

kxHeadingLabel::kxHeadingLabel(wxWindow* parent, const wxString& label)
    : kxTextLabel(parent, label, wxALIGN_CENTRE, 4, 0.08f) {}

// Covers both sides: a heading 310 wide loses 8 + 49 = 57 pixels and wraps at 253.
int kxTextLabel::WidthMargin(int width) const {
    return 2 * m_paddingPixH + int(m_paddingPctH * width * 2);
}

int kxTextLabel::HeightMargin(int height) const {
    return 2 * m_paddingPixV + int(m_paddingPctV * height * 2);
}

wxFont kxTextLabel::GetLabelFont() const {
    const wxFont font = GetFont();
    return font.IsOk() ? font : *wxNORMAL_FONT;
}

// Returns true only if the wrapped text differs from before, so that callers know when to repaint.
// The available width decides whether the copy is still current; force is for a changed label at
// an unchanged width.
bool kxTextLabel::Rewrap(bool force) {
    if (!m_autowrap) return false;
    const int width = GetSize().GetWidth();
    const int available = width - WidthMargin(width);
    if (!force && available == m_wrappedWidth) return false;
    m_wrappedWidth = available;
    wxString wrapped;
    // In a control too narrow for its margins, for example before the first layout, the wrapped
    // text is left empty.
    if (available > 1) {
        WrappedTextBuilder builder;
        LineWrapper(m_label, *this, available, builder);
        wrapped = builder.GetResult();
    }
    if (wrapped == m_wrappedLabel) return false;
    m_wrappedLabel = wrapped;
    return true;
}

void kxTextLabel::SetLabel(const wxString& label) {
    const bool changed = label != m_label;
    if (changed) {
        m_label = label;
        Refresh();
    }
    // An unchanged label is still checked against the width, as the control may have been resized
    // since the last wrap.
    if (Rewrap(changed)) Refresh();
    InvalidateBestSize();
}

// Reserves three lines: at a character height of 16 that is 3 * 16 + 2 = 50 pixels. The height is
// computed once, so a larger font set later needs another call.
kxTextLabel& kxTextLabel::SetMinLines() {
    m_minLines = 3;
    SetMinSize(wxSize(GetMinWidth(), m_minLines * GetWindowCharHeight(this) + 2 * m_paddingPixV));
    return *this;
}

bool kxTextLabel::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    // OnPaint picks the text colour by the enabled state, so a change has to be repainted.
    if (changed) Refresh();
    return changed;
}

void kxTextLabel::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    wxControl::DoSetSize(x, y, width, height, sizeFlags);
    // Wrapping and centring depend on the whole size, so repainting just the newly exposed area
    // would not do.
    Refresh();
}

wxSize kxTextLabel::GetBestWrappedSize(const wxDC& dc) const {
    int best = INT_MAX;
    int visited = 0;
    int depth = 0;
    // Looks for the narrowest minimum width from this control up through its parents, allowing 8
    // pixels per level: a parent two levels up with a minimum of 300 counts as 284. Windows
    // without a minimum report -1 and fail the test for a positive width.
    for (const wxWindow* win = this; win; win = win->GetParent(), ++depth) {
        // A wizard sizes its pages after their contents: its width says nothing here.
        if (dynamic_cast<const wxWizard*>(win)) break;
        ++visited;
        const int width = win->GetMinWidth() - 8 * depth;
        if (width > 0 && width < best) best = width;
    }
    // No window gave a usable minimum, so the screen decides: 1920 pixels and three windows
    // visited give 1267 - 48 = 1219.
    if (best == INT_MAX)
        best = int(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) * 0.66) - 16 * visited;

    WrappedTextBuilder builder;
    const TextMeasure measure = [&dc](const wxString& line) {
        return dc.GetTextExtent(line).GetWidth();
    };
    // For a heading, a width of 284 has margins of 8 + 45 = 53 and leaves 231 for the text.
    LineWrapper(m_label, measure, best - WidthMargin(best), builder);
    return dc.GetMultiLineTextExtent(builder.GetResult());
}

wxSize kxTextLabel::DoGetBestSize() const {
    wxClientDC dc(const_cast<kxTextLabel*>(this));
    // A new device context does not have the label's font yet; the size must be measured with the
    // one OnPaint draws with.
    dc.SetFont(GetLabelFont());
    wxSize best;
    if (m_autowrap) {
        best = GetBestWrappedSize(dc);
    } else {
        best = dc.GetMultiLineTextExtent(m_label);
        best.x += WidthMargin(best.x);
    }
    best.y += HeightMargin(best.y);
    CacheBestSize(best);
    return best;
}

void kxTextLabel::OnPaint(wxPaintEvent& evt) {
    // Has to be created before the early return: on some platforms a paint handler without a
    // wxPaintDC leaves the area invalid and is called again and again.
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    if (size.GetWidth() <= 0) return;
    dc.SetFont(GetLabelFont());
    dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : DisabledTextColour());

    // The width may have changed since the last wrap, so the copy is brought up to date first. The
    // result of Rewrap is ignored, as the text is being painted already.
    const wxString text = m_autowrap ? (Rewrap(), m_wrappedLabel) : m_label;
    int y;
    // wxALIGN_CENTRE includes the vertical flag, so a one-line heading sits in the middle of its
    // reserved height: 50 high with 16 of text gives y = 17.
    if (m_align & wxALIGN_CENTRE_VERTICAL)
        y = (size.GetHeight() - dc.GetMultiLineTextExtent(text).GetHeight()) / 2;
    else
        y = int(m_paddingPctV * size.GetHeight()) + m_paddingPixV;
    LabelTextDrawer drawer(dc, m_align);
    drawer.y = y;
    drawer.DrawLines(text);
}
