#pragma once

// The program log window: a frame that shows everything written through the console
// writers in colour, with its Log and Sources menus. Text reaches it only through its
// queue (Write, Newline), which any thread may use; the text control is touched only on
// the main thread, by the flush (an event from the writers, then a 100 ms timer while text
// keeps coming). Writer threads that outrun the GUI are held back for at most 250 ms per
// write.

#include "AppConfig.h"
#include "AppStatusEvents.h"
#include "ConsoleLogTextCtrl.h"

#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"

#include <wx/frame.h>
#include <wx/timer.h>

// Asks the window to flush its queue (posted by writer threads; at most one outstanding).
wxDECLARE_EVENT(ConsoleLogFlushEvent, wxCommandEvent);
// Its string becomes the window's title.
wxDECLARE_EVENT(ConsoleLogTitleEvent, wxCommandEvent);

class ConsoleLog : public wxFrame, public AppStatusSubscriber {
public:
    typedef GuiConfig::ProgramLogOptions ConfOpts;

    enum MenuId {
        MenuId_FontSize_Small = 16,
        MenuId_FontSize_Normal = 17,
        MenuId_FontSize_Large = 18,
        MenuId_FontSize_Huge = 19,
        MenuId_ColorScheme_Light = 32,
        MenuId_ColorScheme_Dark = 33,
        MenuId_LogSource_EnableAll = 48,
        MenuId_LogSource_DisableAll = 49,
        MenuId_LogSource_Devel = 50,
        MenuId_LogSource_Start = 256, // + the source's slot
    };

    // Queue limits.
    static constexpr int MaxControlChars = 524288; // the control is trimmed to about this
    static constexpr int MinTrimChars = 131072;    // smaller queues empty the control instead
    static constexpr int FreezeSections = 64;      // drawing frozen above this many sections
    static constexpr int HoldBackChars = 1048576;  // writers wait above this queue position
    static constexpr int HoldBackSections = 256;   // ... or above this many sections
    static constexpr int HoldBackMs = 250;         // at most this long per write
    static constexpr int FlushIntervalMs = 100;    // flushes are spaced by this much

    // The main frame as parent (or none). Main thread.
    ConsoleLog(wxWindow* parent, const wxString& title, ConfOpts& options);
    ~ConsoleLog() override;

    // Queues text in a colour (-1: the colour in force). Any thread. True: the caller
    // must ping the main event queue once it has released its locks.
    bool Write(ConsoleColor color, const wxString& text);
    bool Newline();

    // Main thread. A flush reached again from inside itself does nothing.
    void FlushQueue(bool pending);

    // Moves the window to the remembered position, keeping its size.
    virtual void MoveToRememberedPosition();
    // A vetoable close only hides the window; a forced one tells the application and lets
    // the window go.
    virtual void OnCloseWindow(wxCloseEvent& evt);

    void SyncSourcesMenu();

    ConsoleLogTextCtrl& GetTextCtrl() { return *m_TextCtrl; }
    const ConsoleLogTextStyles& GetStyles() const { return m_ColorTable; }
    ConfOpts& GetOptions() { return *m_conf; }

    // The docking square: a window whose top-left corner lies in the 16 x 16 square around
    // the main frame's top-right corner docks to its right edge, at DockedPosition.
    static bool IsInDockingSquare(const wxRect& mainFrame, const wxPoint& position);
    static wxPoint DockedPosition(const wxRect& mainFrame);

    // The queue's fill, for tests and diagnostics (taken under the queue mutex).
    int GetQueuedChars();
    int GetQueuedSections();
    int GetWaitingWriters();

protected:
    struct ColorSection {
        s32 color = Color_Current;
        s32 startIdx = 0;
    };

    ConfOpts* m_conf;
    // The options are the settings record's, which a settings load replaces as a whole.
    bool m_followsSettings;
    ConsoleLogTextCtrl* m_TextCtrl;
    wxTimer m_timer_FlushUnlocker;
    ConsoleLogTextStyles m_ColorTable;

    bool m_FlushRefreshLocked = false;
    bool m_pendingFlushMsg = false;
    int m_WaitingThreadsForFlush = 0;
    Threading::Semaphore m_sem_QueueFlushed;
    Threading::Mutex m_mtx_Queue;
    SafeList<ColorSection> m_QueueColorSection;
    SafeArray<wxChar> m_QueueBuffer;
    int m_CurQueuePos = 0;

    // The queue's text into the control (queue mutex held, main thread).
    void DoFlushQueue();

    void OnUiSettingsLoadSave(const AppStatusEvent& evt) override;

    void BuildMenus();
    void SyncFontSizeMenu();
    wxWindow* FindMainFrame() const;

    void OnOpen(wxCommandEvent& evt);
    void OnClose(wxCommandEvent& evt);
    void OnSave(wxCommandEvent& evt);
    void OnClear(wxCommandEvent& evt);
    void OnLogSourceChanged(wxCommandEvent& evt);
    void OnEnableAllLogging(wxCommandEvent& evt);
    void OnDisableAllLogging(wxCommandEvent& evt);
    void OnFontSize(wxCommandEvent& evt);
    void OnToggleTheme(wxCommandEvent& evt);
    void OnMoveAround(wxMoveEvent& evt);
    void OnResize(wxSizeEvent& evt);
    void OnActivate(wxActivateEvent& evt);
    void OnSetTitle(wxCommandEvent& evt);
    void OnFlushEvent(wxCommandEvent& evt);
    void OnFlushUnlockerTimer(wxTimerEvent& evt);

    // The save command's file: asked for, then created, appended to or truncated as the
    // user answers; -1 when the command ends there.
    int OpenLogFile();
};
