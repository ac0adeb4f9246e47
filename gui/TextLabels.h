#pragma once

// The system's label controls, which wrap their text to the width they get and re-wrap when
// resized, and the pixel-measured word wrapper behind them (which knows the line-break rules
// of Chinese, Japanese and Korean text). Main thread only.

#include <wx/control.h>
#include <wx/font.h>

#include <functional>

class wxDC;

// Receives the lines of LineWrapper.
class LineSink {
public:
    explicit LineSink(const wxString& indent = wxEmptyString)
        : m_pendingNewline(false), m_lineCount(0), m_indent(indent) {}
    virtual ~LineSink() = default;

    virtual void OnLine(const wxString& line) {}
    virtual void OnNewLine() {}

    int GetLineCount() const { return m_lineCount; }

    bool m_pendingNewline;
    int m_lineCount;
    wxString m_indent;
};

// Builds the wrapped text: the lines joined by "\n".
class WrappedTextBuilder : public LineSink {
public:
    explicit WrappedTextBuilder(const wxString& indent = wxEmptyString) : LineSink(indent) {}

    void OnLine(const wxString& line) override { m_text += line; }
    void OnNewLine() override { m_text += L"\n"; }
    const wxString& GetResult() const { return m_text; }

private:
    wxString m_text;
};

// The pixel width of a text.
typedef std::function<int(const wxString& text)> TextMeasure;

// Wraps the text at the width (in pixels; negative: no wrapping) into the sink, measured with
// the window's font or the given measure. A word without a break opportunity is never split;
// "\n" in the text is kept.
void LineWrapper(const wxString& text, const wxWindow& window, int width, LineSink& sink);
void LineWrapper(const wxString& text, const TextMeasure& measure, int width, LineSink& sink);

bool IsNoBreakBefore(wxChar ch);
bool IsNoBreakAfter(wxChar ch);
bool IsCjkChar(wxChar ch);

// The text wrapped for a tooltip of the window (unchanged without a window).
wxString WrapToolTipText(const wxWindow* window, const wxString& text);
void SetWrappedToolTip(wxWindow* window, const wxString& text);
// The width tooltips wrap at on a screen of that width: min(600, 0.75 x width).
int ToolTipWrapWidth(int screenWidth);

wxWindow& MakeFontBold(wxWindow& window);
// The program log's fixed-width font (the face is the platform's teletype family).
wxFont MakeConsoleFont(int pointSize, wxFontWeight weight = wxFONTWEIGHT_NORMAL);

// Draws lines of text on a device context, aligned across the context's width.
struct LabelTextDrawer {
    wxDC& dc;
    int align;
    int x;
    int y;
    int leading; // extra spacing between lines

    explicit LabelTextDrawer(wxDC& target, int alignment = wxALIGN_CENTRE)
        : dc(target), align(alignment), x(0), y(0), leading(0) {}

    void DrawLines(const wxString& text);
    void DrawLine(const wxString& line);
};

class kxTextLabel : public wxControl {
    wxDECLARE_NO_COPY_CLASS(kxTextLabel);

public:
    kxTextLabel(wxWindow* parent, const wxString& label = wxEmptyString,
                int align = wxALIGN_CENTRE_HORIZONTAL);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_label; }
    const wxString& GetWrappedLabel() const { return m_wrappedLabel; }

    // Recomputes the wrapped label for the control's width; true when it changed.
    bool Rewrap(bool force = false);
    // At least three lines tall; the minimum width stays.
    kxTextLabel& SetMinLines();
    bool Enable(bool enable = true) override;
    wxFont GetLabelFont() const;

    int WidthMargin(int width) const;
    int HeightMargin(int height) const;

protected:
    kxTextLabel(wxWindow* parent, const wxString& label, int align, int marginPixelsH,
                float marginFractionH);

    wxSize DoGetBestSize() const override;
    wxSize GetBestWrappedSize(const wxDC& dc) const;
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;
    void OnPaint(wxPaintEvent& evt);

    wxString m_label;
    wxString m_wrappedLabel;
    int m_align;
    bool m_autowrap;
    int m_wrappedWidth;
    int m_minLines;
    int m_paddingPixH;
    int m_paddingPixV;
    float m_paddingPctH;
    float m_paddingPctV;
};

// A centred heading: 4-pixel margins and 8% of the width on each side.
class kxHeadingLabel : public kxTextLabel {
public:
    kxHeadingLabel(wxWindow* parent, const wxString& label = wxEmptyString);
};
