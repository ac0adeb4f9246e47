#pragma once

// What the start-up tells the user about the host and the recompilers: the SSE2 notice and
// the report of the recompilers that failed to reserve, with the option changes each
// failure makes in the emulator settings. Main thread.

#include "System/Config.h"

#include <wx/string.h>

namespace Exception {
class RuntimeError;
}
class SysCpuProviderPack;

// The pack's failures and the VU providers that exist, in the report's order.
struct RecompilerFailures {
    enum Row { EE = 0, IOP, MicroVU0, MicroVU1, SuperVU0, SuperVU1, RowCount };
    const Exception::RuntimeError* failure[RowCount] = {};
    bool hasMicroVU0 = false;
    bool hasMicroVU1 = false;
    bool hasSuperVU0 = false;
    bool hasSuperVU1 = false;

    static RecompilerFailures FromPack(const SysCpuProviderPack& pack);
};

// Switches off, in `options`, each failed recompiler (a VU unit moves to its other
// recompiler when that provider exists) and returns the report's lines, one per failure.
wxString ApplyRecompilerFailures(const RecompilerFailures& failures,
                                 EmuCoreConfig::RecompilerOptions& options);

// The modal report "ORLIX Recompiler Error(s)" holding `lines`.
void ShowRecompilerReport(const wxString& lines);

// The notice for a host without SSE2, through the "do not show again" question under
// "Error.Startup.NoSSE2". Returns the answer.
int ShowSse2NoticeDialog();

// The recompilers a host without SSE2 cannot run: EE, VU0 and VU1 (the IOP one stays).
void DisableSse2Recompilers(EmuCoreConfig::RecompilerOptions& options);
