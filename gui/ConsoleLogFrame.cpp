/*
 * Shows the program log in a text control and lets other threads write to it without touching the
 * GUI. Write appends text to one buffer, split into colour sections, under the queue mutex; the
 * main thread may then flush at once, while other threads queue ConsoleLogFlushEvent. Such a flush
 * starts a one-shot timer that holds back the next one, so bursts reach the control in batches. A
 * flush also wakes writers that wait because the queue has grown long. The menu and window
 * handlers keep the window's state in the ConfOpts record, which the window points to but does not
 * own.
 */
#include "ConsoleLogFrame.h"

#include "App.h"
#include "AppImages.h"
#include "ConsoleLogSources.h"
#include "ConsoleLogWriters.h"
#include "DialogAnswers.h"
#include "MessageBoxes.h"

#include <fcntl.h>

#include <wx/ffile.h>
#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>

#include <gtk/gtk.h>

wxDEFINE_EVENT(ConsoleLogFlushEvent, wxCommandEvent);
wxDEFINE_EVENT(ConsoleLogTitleEvent, wxCommandEvent);

namespace {

// The id the main frame's "Show Console" check item has.
const int MenuId_MainFrameShowConsole = 516;

// The settings store these point sizes, not menu ids. Another stored size, such as 9, is accepted
// and leaves all four size entries unticked.
const int FontSizeSmall = 7;
const int FontSizeNormal = 8;
const int FontSizeLarge = 10;
const int FontSizeHuge = 12;

// A lock on the queue mutex that never yields to the GUI: no holder of the queue mutex
// waits for the main thread, so the main thread's wait is short and must not run a flush
// (which takes the same mutex) from inside itself.
class QueueLock {
public:
    explicit QueueLock(Threading::Mutex& mutex) : m_mutex(mutex) { Acquire(); }
    ~QueueLock() {
        if (m_held) m_mutex.Release();
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    void Acquire() {
        m_mutex.AcquireWithoutYield();
        m_held = true;
    }
    // Clears m_held so that the destructor does not release the mutex a second time after Write
    // has let go of it early.
    void Release() {
        m_held = false;
        m_mutex.Release();
    }

private:
    Threading::Mutex& m_mutex;
    bool m_held = false;
};

// The process-wide re-entry counter of FlushQueue (main thread only).
int s_flushReentry = 0;

wxString Translated(const wxChar* text) {
    return wxGetTranslation(text);
}

} // namespace

// --------------------------------------------------------------------------------------
//  Construction
// --------------------------------------------------------------------------------------

ConsoleLog::ConsoleLog(wxWindow* parent, const wxString& title, ConfOpts& options)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              L"frame"),
      m_conf(&options), m_followsSettings(g_Conf && &options == &g_Conf->ProgramLog),
      m_TextCtrl(new ConsoleLogTextCtrl(this)), m_timer_FlushUnlocker(this),
      m_ColorTable(options.FontSize, options.Theme),
      m_QueueColorSection(L"ConsoleLog::QueueColorSection"),
      m_QueueBuffer(L"ConsoleLog::QueueBuffer") {
    m_QueueColorSection.ChunkSize = 1024;
    m_QueueBuffer.ChunkSize = 8192;

    // BuildMenus uses GetMenuBar without a test, so a bar must be in place before it runs.
    if (!GetMenuBar()) SetMenuBar(new wxMenuBar());
    SetIcons(AppImages_IconBundle());

    // Only the exact name Dark selects the dark scheme; another stored name, or an empty one,
    // gives the default scheme.
    if (m_conf->Theme == L"Dark") {
        m_ColorTable.ApplyDarkScheme();
        m_TextCtrl->SetBackgroundColour(ConsoleLogTextStyles::DarkBackgroundBuilt());
    } else {
        m_ColorTable.ApplyDefaultScheme();
        m_TextCtrl->SetBackgroundColour(ConsoleLogTextStyles::DefaultBackground());
    }

    m_TextCtrl->SetDefaultStyle(m_ColorTable[ConsoleLogTextStyles::DefaultEntry]);
    m_TextCtrl->SetFont(m_ColorTable[ConsoleLogTextStyles::DefaultEntry].GetFont());

    BuildMenus();
    SyncFontSizeMenu();

    if (!GetStatusBar()) CreateStatusBar();

    // With wxSIZE_USE_EXISTING a stored -1 leaves that coordinate or dimension as it is.
    SetSize(m_conf->DisplayPosition.x, m_conf->DisplayPosition.y, m_conf->DisplaySize.x,
            m_conf->DisplaySize.y, wxSIZE_USE_EXISTING);
    Show(m_conf->Visible);

    // Binding comes after SetSize and Show, so move and size events handled during those calls do
    // not overwrite the stored position and size.
    Bind(wxEVT_MENU, &ConsoleLog::OnOpen, this, wxID_OPEN);
    Bind(wxEVT_MENU, &ConsoleLog::OnClose, this, wxID_CLOSE);
    Bind(wxEVT_MENU, &ConsoleLog::OnSave, this, wxID_SAVE);
    Bind(wxEVT_MENU, &ConsoleLog::OnClear, this, wxID_CLEAR);
    // This binds a range: the four size ids must be consecutive, from small to huge, with no other
    // command's id between them. The same holds for the theme ids and the source ids below.
    Bind(wxEVT_MENU, &ConsoleLog::OnFontSize, this, MenuId_FontSize_Small, MenuId_FontSize_Huge);
    Bind(wxEVT_MENU, &ConsoleLog::OnToggleTheme, this, MenuId_ColorScheme_Light,
         MenuId_ColorScheme_Dark);
    Bind(wxEVT_MENU, &ConsoleLog::OnLogSourceChanged, this, MenuId_LogSource_Devel);
    Bind(wxEVT_MENU, &ConsoleLog::OnLogSourceChanged, this, MenuId_LogSource_Start,
         MenuId_LogSource_Start + ConsoleLogSourceSlotCount - 1);
    Bind(wxEVT_MENU, &ConsoleLog::OnEnableAllLogging, this, MenuId_LogSource_EnableAll);
    Bind(wxEVT_MENU, &ConsoleLog::OnDisableAllLogging, this, MenuId_LogSource_DisableAll);

    Bind(wxEVT_CLOSE_WINDOW, &ConsoleLog::OnCloseWindow, this);
    Bind(wxEVT_MOVE, &ConsoleLog::OnMoveAround, this);
    Bind(wxEVT_SIZE, &ConsoleLog::OnResize, this);
    Bind(wxEVT_ACTIVATE, &ConsoleLog::OnActivate, this);
    Bind(ConsoleLogFlushEvent, &ConsoleLog::OnFlushEvent, this);
    Bind(ConsoleLogTitleEvent, &ConsoleLog::OnSetTitle, this);
    Bind(wxEVT_TIMER, &ConsoleLog::OnFlushUnlockerTimer, this, m_timer_FlushUnlocker.GetId());

    SyncSourcesMenu();
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(m_conf->Theme == L"Dark" ? MenuId_ColorScheme_Dark
                                                                      : MenuId_ColorScheme_Light))
            item->Check(true);
    }
}

// After a forced close the app has already been told by OnCloseWindow; telling it here covers a
// window deleted without a close event. The try block matters because an exception leaving a
// destructor would end the program.
ConsoleLog::~ConsoleLog() {
    try {
        m_timer_FlushUnlocker.Stop();
        if (OrlixApp* app = GetOrlixApp()) app->OnProgramLogClosed(GetId());
        ProgramLogWindowGone(this);
    }
    DESTRUCTOR_CATCHALL
}

// A window that kept the replaced record would read and write freed memory.
void ConsoleLog::OnUiSettingsLoadSave(const AppStatusEvent& evt) {
    // Only a log built on g_Conf->ProgramLog moves to the new record; a log given another ConfOpts
    // keeps its own.
    if (evt.evt_type == AppStatus_UiSettingsLoaded && m_followsSettings && g_Conf)
        m_conf = &g_Conf->ProgramLog;
}

void ConsoleLog::BuildMenus() {
    wxMenu* log = new wxMenu();
    wxMenu* sources = new wxMenu();
    wxMenu* appearance = new wxMenu();

    log->Append(wxID_SAVE, Translated(L"&Save..."), Translated(L"Save log contents to file"));
    log->Append(wxID_CLEAR, Translated(L"C&lear"), Translated(L"Clear the log window contents"));
    log->AppendSeparator();
    log->AppendSubMenu(appearance, Translated(L"Appearance"));
    log->AppendSeparator();
    log->Append(wxID_CLOSE, Translated(L"&Close"),
                Translated(L"Close this log window; contents are preserved"));

    struct SizeItem {
        int id;
        int points;
        const wxChar* label;
        const wxChar* help;
    };
    const SizeItem sizes[] = {
        {MenuId_FontSize_Small, FontSizeSmall, L"Small",
         L"Fits a lot of log in a microcosmically small area."},
        {MenuId_FontSize_Normal, FontSizeNormal, L"Normal",
         L"It's what I use (the programmer guy)."},
        {MenuId_FontSize_Large, FontSizeLarge, L"Large", L"Its nice and readable."},
        {MenuId_FontSize_Huge, FontSizeHuge, L"Huge",
         L"In case you have a really high res display."},
    };
    // Check items kept exclusive by hand: the toolkit's radio groups always keep one item
    // checked, and a size that is none of the four must show none.
    for (const SizeItem& size : sizes)
        appearance->AppendCheckItem(size.id, Translated(size.label), Translated(size.help));
    appearance->AppendSeparator();
    appearance->AppendRadioItem(MenuId_ColorScheme_Light, Translated(L"Light theme"),
                                Translated(L"Default soft-tone color scheme."));
    appearance->AppendRadioItem(MenuId_ColorScheme_Dark, Translated(L"Dark theme"),
                                Translated(L"Classic black color scheme for people who enjoy "
                                           L"having text seared into their optic nerves."));
    appearance->AppendSeparator();
    appearance->AppendCheckItem(wxID_ANY, Translated(L"Always on Top"),
                                Translated(L"When checked the log window will be visible over "
                                           L"other foreground windows."));

    sources->AppendCheckItem(MenuId_LogSource_Devel, Translated(L"Dev/Verbose"),
                             Translated(L"Shows ORLIX developer logs"));
    sources->AppendSeparator();
    // The item id is the first source id plus the slot index, and OnLogSourceChanged subtracts to
    // get back: slot 3 has MenuId_LogSource_Start + 3. A slot without a short name becomes a
    // separator but still uses up its index.
    for (int i = 0; i < ConsoleLogSourceSlotCount; ++i) {
        const ConsoleLogSourceSlot& slot = ConsoleLogSourceList[i];
        if (!slot.shortName)
            sources->AppendSeparator();
        else
            sources->AppendCheckItem(MenuId_LogSource_Start + i, slot.longName,
                                     Translated(slot.description));
    }
    sources->AppendSeparator();
    sources->Append(MenuId_LogSource_EnableAll, Translated(L"Enable all"),
                    Translated(L"Enables all log source filters."));
    sources->Append(MenuId_LogSource_DisableAll, Translated(L"Disable all"),
                    Translated(L"Disables all log source filters."));

    GetMenuBar()->Append(log, Translated(L"&Log"));
    GetMenuBar()->Append(sources, Translated(L"&Sources"));
}

// The parent comes first; a log without one asks the app. The result can be null, so callers must
// test it.
wxWindow* ConsoleLog::FindMainFrame() const {
    if (GetParent()) return GetParent();
    OrlixApp* app = GetOrlixApp();
    return app ? app->GetMainFrame() : nullptr;
}

// --------------------------------------------------------------------------------------
//  Menus
// --------------------------------------------------------------------------------------

void ConsoleLog::SyncSourcesMenu() {
    wxMenuBar* bar = GetMenuBar();
    if (!bar) return;
    // The ticks are read back from the sources, so code that switches sources other than by a
    // click on their item has to call this afterwards or the menu goes stale.
    if (wxMenuItem* item = bar->FindItem(MenuId_LogSource_Devel)) item->Check(IsDevelLogEnabled());
    for (int i = 0; i < ConsoleLogSourceSlotCount; ++i) {
        const ConsoleLogSourceSlot& slot = ConsoleLogSourceList[i];
        if (!slot.shortName) continue;
        if (wxMenuItem* item = bar->FindItem(MenuId_LogSource_Start + i))
            item->Check(slot.IsEnabled());
    }
}

void ConsoleLog::OnLogSourceChanged(wxCommandEvent& evt) {
    const bool checked = evt.IsChecked();
    if (evt.GetId() == MenuId_LogSource_Devel) {
        SetDevelLogEnabled(checked);
    } else {
        const int slot = evt.GetId() - MenuId_LogSource_Start;
        // The range test protects the array access, and the short name test leaves out separator
        // slots, which have nothing to switch.
        if (slot >= 0 && slot < ConsoleLogSourceSlotCount && ConsoleLogSourceList[slot].shortName)
            ConsoleLogSourceList[slot].SetEnabled(checked);
    }
    evt.Skip();
}

void ConsoleLog::OnEnableAllLogging(wxCommandEvent&) {
    for (const ConsoleLogSourceSlot& slot : ConsoleLogSourceList)
        if (slot.shortName) slot.SetEnabled(true);
    SyncSourcesMenu();
}

void ConsoleLog::OnDisableAllLogging(wxCommandEvent&) {
    for (const ConsoleLogSourceSlot& slot : ConsoleLogSourceList)
        if (slot.shortName) slot.SetEnabled(false);
    SyncSourcesMenu();
}

void ConsoleLog::OnFontSize(wxCommandEvent& evt) {
    // Normal is the starting value, so its id needs no case of its own.
    int points = FontSizeNormal;
    switch (evt.GetId()) {
    case MenuId_FontSize_Small:
        points = FontSizeSmall;
        break;
    case MenuId_FontSize_Large:
        points = FontSizeLarge;
        break;
    case MenuId_FontSize_Huge:
        points = FontSizeHuge;
        break;
    default:
        break;
    }
    if (points != m_conf->FontSize) {
        m_conf->FontSize = points;
        m_ColorTable.Rebuild(points, m_conf->Theme);
        m_TextCtrl->SetDefaultStyle(m_ColorTable[Color_White]);
    }
    // Runs even when the size stayed the same: clicking a ticked check item clears its tick, and
    // this puts it back.
    SyncFontSizeMenu();
}

void ConsoleLog::SyncFontSizeMenu() {
    wxMenuBar* bar = GetMenuBar();
    if (!bar) return;
    const struct {
        int id;
        int points;
    } sizes[] = {{MenuId_FontSize_Small, FontSizeSmall},
                 {MenuId_FontSize_Normal, FontSizeNormal},
                 {MenuId_FontSize_Large, FontSizeLarge},
                 {MenuId_FontSize_Huge, FontSizeHuge}};
    for (const auto& size : sizes)
        if (wxMenuItem* item = bar->FindItem(size.id)) item->Check(m_conf->FontSize == size.points);
}

void ConsoleLog::OnToggleTheme(wxCommandEvent& evt) {
    const bool dark = evt.GetId() == MenuId_ColorScheme_Dark;
    if (dark) {
        m_ColorTable.ApplyDarkScheme();
        m_TextCtrl->SetBackgroundColour(ConsoleLogTextStyles::DarkBackgroundChosen());
    } else {
        m_ColorTable.ApplyDefaultScheme();
        m_TextCtrl->SetBackgroundColour(ConsoleLogTextStyles::DefaultBackground());
    }
    m_TextCtrl->Refresh();
    const wxString name = dark ? L"Dark" : L"Default";
    // Choosing the theme already in use still reapplies its colours above; only the storing and
    // the rebuild are skipped.
    if (name == m_conf->Theme) return;
    m_conf->Theme = name;
    m_ColorTable.Rebuild(m_conf->FontSize, name);
    m_TextCtrl->SetDefaultStyle(m_ColorTable[Color_White]);
}

void ConsoleLog::OnClear(wxCommandEvent&) {
    m_TextCtrl->Clear();
}

void ConsoleLog::OnClose(wxCommandEvent&) {
    // Not forced, so OnCloseWindow can veto the close and hide the window with its text kept.
    Close(false);
}

void ConsoleLog::OnOpen(wxCommandEvent&) {
    Show(true);
}

void ConsoleLog::OnSetTitle(wxCommandEvent& evt) {
    SetTitle(evt.GetString());
}

// --------------------------------------------------------------------------------------
//  Window events
// --------------------------------------------------------------------------------------

void ConsoleLog::OnCloseWindow(wxCloseEvent& evt) {
    // A close that can be vetoed only hides the window, so the text and the queue live on and
    // Write can still be called. The main frame's check item is cleared by hand because the window
    // may be hidden by other means than that item.
    if (evt.CanVeto()) {
        Show(false);
        m_conf->Visible = false;
        if (wxWindow* main = FindMainFrame()) {
            if (wxFrame* frame = dynamic_cast<wxFrame*>(main); frame && frame->GetMenuBar())
                if (wxMenuItem* item = frame->GetMenuBar()->FindItem(MenuId_MainFrameShowConsole))
                    item->Check(false);
        }
        evt.Veto();
        return;
    }
    if (OrlixApp* app = GetOrlixApp()) app->OnProgramLogClosed(GetId());
    evt.Skip();
}

// Tells whether a position lies in the 16 by 16 square around the main frame's top right corner.
// For a frame at 100, 50 that is 800 wide, the last column is 899, so x from 891 to 906 and y from
// 42 to 57 dock.
bool ConsoleLog::IsInDockingSquare(const wxRect& mainFrame, const wxPoint& position) {
    const int right = mainFrame.x + mainFrame.width - 1;
    const wxRect square(right - 8, mainFrame.y - 8, 16, 16);
    return square.Contains(position);
}

// For the same frame this gives 900, 50, which lies inside the docking square, so a docked log
// stays docked at the next move event.
wxPoint ConsoleLog::DockedPosition(const wxRect& mainFrame) {
    return wxPoint(mainFrame.x + mainFrame.width, mainFrame.y);
}

void ConsoleLog::MoveToRememberedPosition() {
    SetPosition(m_conf->DisplayPosition);
}

void ConsoleLog::OnMoveAround(wxMoveEvent& evt) {
    // The place of a hidden, minimised or dying window must not replace the stored position or the
    // dock flag.
    if (IsBeingDeleted() || !IsShown() || IsIconized()) return;
    if (wxWindow* parent = GetParent()) {
        const wxRect main = parent->GetScreenRect();
        if (IsInDockingSquare(main, GetPosition())) {
            m_conf->AutoDock = true;
            const wxPoint docked = DockedPosition(main);
            // The comparison ends the chain: SetPosition can raise another move event, and by then
            // the position already matches.
            if (GetPosition() != docked) SetPosition(docked);
        } else {
            m_conf->AutoDock = false;
        }
    }
    // Read after the snap, so that the docked position is the one stored.
    m_conf->DisplayPosition = GetPosition();
    evt.Skip();
}

void ConsoleLog::OnResize(wxSizeEvent& evt) {
    m_conf->DisplaySize = GetSize();
    evt.Skip();
}

void ConsoleLog::OnActivate(wxActivateEvent& evt) {
    // The main frame goes just below the log in the window order, neither activated nor
    // moved, so that both stay in front of other programs' windows together.
    if (wxWindow* main = FindMainFrame(); main && main->GetHandle() && GetHandle()) {
        // Either window is null until its widget is realized. FALSE below means under the sibling,
        // not above it.
        GdkWindow* mainWindow = gtk_widget_get_window(main->GetHandle());
        GdkWindow* logWindow = gtk_widget_get_window(GetHandle());
        if (mainWindow && logWindow) gdk_window_restack(mainWindow, logWindow, FALSE);
    }
    evt.Skip();
}

// --------------------------------------------------------------------------------------
//  Save
// --------------------------------------------------------------------------------------

int ConsoleLog::OpenLogFile() {
    // The function returns an open descriptor that the caller must close, or -1 when the user
    // cancels or the file cannot be opened.
    const wxString title = Translated(L"Save log");
    wxString name;
    if (!DialogAnswers::AnswerFileDialog(title, name))
        name = wxFileSelector(title, wxEmptyString, L"log.txt", L"txt", L"*.txt", wxFD_SAVE, this);
    if (name.empty()) return -1;

    wxFile file;
    if (!wxFile::Exists(name)) {
        // With overwriting off, Create fails if the file has appeared since the Exists test, so
        // nothing is replaced without the question.
        if (!file.Create(name, false, wxS_DEFAULT)) return -1;
        // Detach hands the descriptor over; otherwise the wxFile destructor would close it on
        // return.
        return file.Detach();
    }
    const int answer = MessageBox_PostAndWait(
        Translated(L"Save log question"),
        wxString::Format(Translated(L"Append log to file '%s' (choosing [No] will overwrite it)?"),
                         name),
        DialogButtonSet().Yes().No().Cancel());
    if (answer == wxID_YES) {
        if (!file.Open(name, wxFile::write_append)) return -1;
    } else if (answer == wxID_NO) {
        if (!file.Create(name, true, wxS_DEFAULT)) return -1;
    } else {
        return -1;
    }
    return file.Detach();
}

void ConsoleLog::OnSave(wxCommandEvent&) {
    const int fd = OpenLogFile();
    if (fd < 0) return;
    wxFile file(fd);
    // Only text already in the control is saved; queued text that has not been flushed yet is left
    // out, and so are lines trimmed earlier.
    const int lines = m_TextCtrl->GetNumberOfLines();
    for (int i = 0; i < lines; ++i) {
        const wxString line = m_TextCtrl->GetLineText(i) + L"\r\n";
        const wxScopedCharBuffer utf8 = line.utf8_str();
        // Both lengths are in bytes: é is one character but two bytes in UTF-8, so the line's own
        // length would not match. A short write ends the save and leaves what was already written.
        if (file.Write(utf8.data(), utf8.length()) != utf8.length()) {
            MainConsole.WriteError(Translated(L"Can't save log contents to file."));
            break;
        }
    }
    file.Close();
}

// --------------------------------------------------------------------------------------
//  The queue
// --------------------------------------------------------------------------------------

bool ConsoleLog::Write(ConsoleColor color, const wxString& text) {
    // Tested before the lock is taken, so a thread that is cancelled here leaves neither a held
    // mutex nor a half-written section.
    if (Threading::kxThread* thread = Threading::CurrentThread()) thread->TestCancel();
    QueueLock lock(m_mtx_Queue);

    // Color_Current continues the latest section; on an empty queue it opens one that is shown in
    // the style set last. Starting from empty, "ab" in one colour begins at 1 and has its NUL at
    // 3; "c" in another colour then begins at 4 and has its NUL at 5. Element 0 stays unused, so a
    // position other than 0 tells FlushQueue that something is queued.
    const int sections = m_QueueColorSection.GetLength();
    if (sections == 0 ||
        (color != Color_Current && color != m_QueueColorSection[sections - 1].color)) {
        // The previous section's terminating NUL stays where it is.
        ++m_CurQueuePos;
        ColorSection section;
        section.color = color;
        section.startIdx = m_CurQueuePos;
        m_QueueColorSection.Add(section);
    }

    const int length = int(text.length());
    // The extra element is for the NUL. The size is rounded up to whole chunks: with a chunk of
    // 8192, a need of 8193 gives 16384.
    const int needed = m_CurQueuePos + length + 1;
    if (needed > m_QueueBuffer.GetLength()) {
        const int chunk = m_QueueBuffer.ChunkSize;
        m_QueueBuffer.ExactAlloc((needed + chunk - 1) / chunk * chunk);
    }
    if (length > 0)
        memcpy(m_QueueBuffer.GetPtr(m_CurQueuePos), text.wc_str(), size_t(length) * sizeof(wxChar));
    m_CurQueuePos += length;
    // m_CurQueuePos rests on this NUL, not past it, so further text of the same colour overwrites
    // it and the section stays one string.
    m_QueueBuffer[m_CurQueuePos] = 0;

    const bool mainThread = Threading::IsMainThread();
    // A set flag means a flush is already due, so one event serves many writes. FlushQueue(true)
    // leaves it set while the timer runs and later writes just queue; the timer's
    // FlushQueue(false) clears it, and the next write starts a new cycle.
    if (!m_pendingFlushMsg) {
        m_pendingFlushMsg = true;
        // FlushQueue takes the same mutex itself, so it has to be free before the call.
        lock.Release();
        if (mainThread) {
            if (!m_FlushRefreshLocked) {
                FlushQueue(true);
                m_timer_FlushUnlocker.StartOnce(FlushIntervalMs);
                m_FlushRefreshLocked = true;
            }
            return false;
        }
        wxQueueEvent(this, new wxCommandEvent(ConsoleLogFlushEvent, GetId()));
        lock.Acquire();
    }

    // The main thread is not held back, because it does the flushing and would wait for itself.
    if (!mainThread &&
        (m_CurQueuePos > HoldBackChars || m_QueueColorSection.GetLength() > HoldBackSections)) {
        ++m_WaitingThreadsForFlush;
        lock.Release();
        // True means that a flush woke this writer. After a timeout the writer takes itself off
        // the count, unless a flush has already reset it to 0.
        if (m_sem_QueueFlushed.WaitWithoutYield(wxTimeSpan::Milliseconds(HoldBackMs))) return true;
        lock.Acquire();
        if (m_WaitingThreadsForFlush > 0) --m_WaitingThreadsForFlush;
    }
    return false;
}

bool ConsoleLog::Newline() {
    // Color_Current keeps the line break in the section of the text before it.
    return Write(Color_Current, L"\n");
}

void ConsoleLog::OnFlushEvent(wxCommandEvent&) {
    // While the timer runs, the queued text waits for the timer's own flush.
    if (m_FlushRefreshLocked) return;
    FlushQueue(true);
    m_timer_FlushUnlocker.StartOnce(FlushIntervalMs);
    m_FlushRefreshLocked = true;
}

void ConsoleLog::OnFlushUnlockerTimer(wxTimerEvent&) {
    m_FlushRefreshLocked = false;
    FlushQueue(false);
}

void ConsoleLog::FlushQueue(bool pending) {
    // If updating the control leads back here, the inner call returns at once instead of starting
    // a second flush of the same queue.
    if (s_flushReentry > 0) return;
    struct Reentry {
        Reentry() { ++s_flushReentry; }
        ~Reentry() { --s_flushReentry; }
    } reentry;

    QueueLock lock(m_mtx_Queue);
    if (m_CurQueuePos != 0) DoFlushQueue();
    // Each waiting writer gets one post, and the count is reset under the same lock, so a writer
    // that times out just then finds 0.
    if (m_WaitingThreadsForFlush > 0) {
        for (int i = 0; i < m_WaitingThreadsForFlush; ++i)
            m_sem_QueueFlushed.Post();
        m_WaitingThreadsForFlush = 0;
        while (m_sem_QueueFlushed.Count() < 0)
            m_sem_QueueFlushed.Post();
    }
    m_pendingFlushMsg = pending;
}

void ConsoleLog::DoFlushQueue() {
    // Runs with the queue mutex held by FlushQueue, so writers block until the control is updated
    // and the queue is empty.
    const int sections = m_QueueColorSection.GetLength();
    long insert = m_TextCtrl->GetLastPosition();

    if (insert + m_CurQueuePos > MaxControlChars) {
        // When the queue alone would leave room for ten characters or fewer, all the old text
        // goes.
        const int keep = MaxControlChars - m_CurQueuePos;
        if (keep <= 10) {
            m_TextCtrl->Clear();
            insert = 0;
        } else {
            // Never past the end: the toolkit asserts on a range beyond the text.
            const long wanted = m_CurQueuePos < MinTrimChars ? MaxControlChars : m_CurQueuePos;
            const long removed = std::min(wanted, insert);
            m_TextCtrl->Remove(0, removed);
            insert = std::max(0L, insert - removed);
        }
    }
    // WriteText inserts at the caret, which the user may have moved, so it is put at the end
    // first.
    m_TextCtrl->SetInsertionPoint(insert);

    const bool freeze = sections > FreezeSections;
    if (freeze) m_TextCtrl->Freeze();
    for (int i = 0; i < sections; ++i) {
        const ColorSection& section = m_QueueColorSection[i];
        if (section.color != Color_Current)
            m_TextCtrl->SetDefaultStyle(m_ColorTable[section.color]);
        // The string built from the pointer ends at the NUL that Write left after this section.
        m_TextCtrl->WriteText(wxString(m_QueueBuffer.GetPtr(u32(section.startIdx))));
    }
    if (freeze) m_TextCtrl->Thaw();
    m_TextCtrl->ConcludeIssue();

    // Position and sections are reset together, since Write begins a new buffer layout when there
    // are no sections. The buffer keeps its size for the next batch.
    m_CurQueuePos = 0;
    m_QueueColorSection.Clear();
}

int ConsoleLog::GetQueuedChars() {
    QueueLock lock(m_mtx_Queue);
    // Counts buffer positions, including the unused first element and the NULs between sections:
    // the example in Write gives 5 for three characters.
    return m_CurQueuePos;
}

int ConsoleLog::GetQueuedSections() {
    QueueLock lock(m_mtx_Queue);
    return m_QueueColorSection.GetLength();
}

int ConsoleLog::GetWaitingWriters() {
    QueueLock lock(m_mtx_Queue);
    return m_WaitingThreadsForFlush;
}
