// The CPU provider pack: reservation of every CPU implementation at start-up, selection of
// the current ones from the settings, and the execution-cache resets.

#include "System/SysCpuProviders.h"

#include "System/Config.h"
#include "VifUnpackRec.h"
#include "VuExec.h"

#include "Utilities/Console.h"

// The IOP interpreter is always part of the build; the recompilers are filled by their units.
SysCpuImplementations sysCpuImplementations = {};

VuCpuProvider* CpuVU0 = nullptr;
VuCpuProvider* CpuVU1 = nullptr;
SysCpuProviderPack* sysCpuProviders = nullptr;

// --------------------------------------------------------------------------------------
//  Providers
// --------------------------------------------------------------------------------------

CpuProviderBase::~CpuProviderBase() {
    const s32 count = reserveCount.load();
    if (count != 0)
        MainConsole.WriteError(L"Cleanup miscount detected on CPU provider.  Count=%d", count);
}

namespace {

// Slices and credits of the VU0 schedule, in pairs and EE cycles.
constexpr s32 VuStartSlicePairs = 6144;
constexpr s32 VuStartCredit = 2 * VuStartSlicePairs;
constexpr s32 VuStartEventLimit = 14336;
constexpr s32 VuCatchUpEventLimit = 2048;
constexpr s32 VuShortSlicePairs = 128;
constexpr s32 VuShortCredit = 2 * VuShortSlicePairs;

} // namespace

void VuCpuProvider::ExecuteBlock(bool startUp) {
    if (!vuIsRunning(vuIndex)) return;
    const u32 now = eeRegs.cycle;
    if (startUp) {
        Execute(VuStartSlicePairs);
        if (vuIsRunning(vuIndex)) {
            eeLimitNextEvent(now, VuStartEventLimit);
            lastExecEeCycle = now + VuStartCredit;
        }
        return;
    }
    // Signed: the cycle counter wraps, and the unit may be ahead of the EE on credit.
    const s32 delta = (s32)(now - lastExecEeCycle) & ~1;
    if (delta <= 0) {
        // The test comes back when the credit runs out (now, when it already has).
        eeLimitNextEvent(now, -delta);
        return;
    }
    Execute(delta / 2);
    if (vuIsRunning(vuIndex)) {
        const u32 after = eeRegs.cycle;
        eeLimitNextEvent(after, VuCatchUpEventLimit);
        lastExecEeCycle = after;
    }
}

void VuCpuProvider::ExecuteShortBlock() {
    if (!vuIsRunning(vuIndex)) return;
    Execute(VuShortSlicePairs);
    if (vuIsRunning(vuIndex)) {
        lastExecEeCycle += VuShortCredit;
        eeLimitNextEvent(eeRegs.cycle, VuShortCredit);
    }
}

void VuInterpreterProvider::Execute(s32 cycles) {
    vuInterpExecute(vuIndex, cycles);
}

void VuInterpreterProvider::Step() {
    vuInterpStep(vuIndex);
}

void UnbuiltVuRecProvider::Reserve() {
    throw Exception::RuntimeError().SetDiagMsg(LongName() + L" is not part of this build.");
}

// --------------------------------------------------------------------------------------
//  Holders
// --------------------------------------------------------------------------------------

CpuProviderHolder::CpuProviderHolder(Factory create) {
    ScopedPtrReassign(provider, create());
    try {
        provider->Reserve();
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"CPU provider error:\n\t" + ex.FormatDiagnosticMessage());
        provider.reset();
        ScopedPtrReassign(failure, static_cast<Exception::RuntimeError*>(ex.Clone()));
    } catch (const std::runtime_error& ex) {
        MainConsole.WriteError(L"CPU provider error (STL Exception)\n\tDetails:" +
                               wxString::FromUTF8(ex.what()));
        provider.reset();
        ScopedPtrReassign(failure, new Exception::RuntimeError(ex));
    }
}

CpuProviderHolder::~CpuProviderHolder() {
    try {
        if (provider) provider->Shutdown();
    }
    DESTRUCTOR_CATCHALL
}

namespace {
CpuProviderHolder::Factory RecFactory(int slot, CpuProviderHolder::Factory unbuilt) {
    CpuProviderHolder::Factory built = sysCpuImplementations.vuRecompiler[slot];
    return built ? built : unbuilt;
}
} // namespace

VuCpuProviderSet::VuCpuProviderSet()
    : superVu0(RecFactory(0, CpuProviderHolder::Make<SuperVu0Provider>)),
      superVu1(RecFactory(1, CpuProviderHolder::Make<SuperVu1Provider>)),
      microVu0(RecFactory(2, CpuProviderHolder::Make<MicroVu0Provider>)),
      microVu1(RecFactory(3, CpuProviderHolder::Make<MicroVu1Provider>)),
      interpVu0(CpuProviderHolder::Make<Vu0InterpreterProvider>),
      interpVu1(CpuProviderHolder::Make<Vu1InterpreterProvider>) {}

// --------------------------------------------------------------------------------------
//  The pack
// --------------------------------------------------------------------------------------

namespace {

// Reserves one EE or IOP recompiler; a failure (or a recompiler not built) is stored and
// reported, never thrown.
template <typename Interface>
void ReserveRecompiler(Interface* rec, const wxChar* unit,
                       std::unique_ptr<Exception::RuntimeError>& failure) {
    try {
        if (!rec)
            throw Exception::RuntimeError().SetDiagMsg(wxString(unit) +
                                                       L" recompiler is not part of this build.");
        rec->Reserve();
    } catch (const Exception::RuntimeError& ex) {
        ScopedPtrReassign(failure, static_cast<Exception::RuntimeError*>(ex.Clone()));
        MainConsole.WriteError(wxString(unit) + L" Recompiler Reservation Failed:\n" +
                               ex.FormatDiagnosticMessage());
        if (rec) rec->Shutdown();
    }
}

void CallVif(void (*entry)(int vif)) {
    entry(0);
    entry(1);
}

// A VIF without a code cache runs every unpack through its loops (its first unpack logs
// that), so a cache that cannot be mapped must not fail the pack.
void ReserveVifCaches() {
    for (int vif = 0; vif < 2; ++vif) {
        try {
            nVifReserveCache(vif);
        } catch (const Exception::BaseException&) {
        }
    }
}

// The option word's bits.
const u32 RecEE = 1u << 0, RecIOP = 1u << 1, RecVU0 = 1u << 2, RecVU1 = 1u << 3,
          UseMicroVU0 = 1u << 4, UseMicroVU1 = 1u << 5;

bool Has(u32 word, u32 bits) {
    return (word & bits) == bits;
}

} // namespace

SysCpuProviderPack::SysCpuProviderPack() {
    MainConsole.WriteLineColored(Color_StrongBlue, L"Reserving memory for recompilers...");
    ScopedConsoleIndent indent;

    ScopedPtrReassign(vuProviders, new VuCpuProviderSet);
    ReserveRecompiler(sysCpuImplementations.eeRecompiler, L"EE", eeRecFailure);
    ReserveRecompiler(sysCpuImplementations.iopRecompiler, L"IOP", iopRecFailure);
    ReserveVifCaches();
}

SysCpuProviderPack::~SysCpuProviderPack() {
    // The current selection must not keep pointing into a pack that is gone.
    for (VuCpuProvider** current : {&CpuVU0, &CpuVU1})
        for (const CpuProviderHolder* holder :
             {&vuProviders->superVu0, &vuProviders->superVu1, &vuProviders->microVu0,
              &vuProviders->microVu1, &vuProviders->interpVu0, &vuProviders->interpVu1})
            if (*current && *current == holder->Provider()) *current = nullptr;
    if (sysCpuProviders == this) sysCpuProviders = nullptr;
    CleanupMess();
    vuProviders.reset();
    iopRecFailure.reset();
    eeRecFailure.reset();
}

void SysCpuProviderPack::CleanupMess() noexcept {
    try {
        if (const IopCpuInterface* rec = sysCpuImplementations.iopRecompiler) rec->Shutdown();
        if (EeCpuInterface* rec = sysCpuImplementations.eeRecompiler) rec->Shutdown();
        CallVif(nVifReleaseCache);
    } catch (const Exception::BaseException& ex) {
        Exception::LogIgnoredInDestructor("SysCpuProviderPack::CleanupMess", ex);
    } catch (const std::exception& ex) {
        Exception::LogIgnoredInDestructor("SysCpuProviderPack::CleanupMess", ex);
    }
}

bool SysCpuProviderPack::HasFailures(u32 word) const {
    return (Has(word, RecEE) && eeRecFailure) || (Has(word, RecIOP) && iopRecFailure) ||
           (Has(word, RecVU0 | UseMicroVU0) && !IsRecAvailable_MicroVU0()) ||
           (Has(word, RecVU1 | UseMicroVU1) && !IsRecAvailable_MicroVU1()) ||
           (Has(word, RecVU0) && !(word & UseMicroVU0) && !IsRecAvailable_SuperVU0()) ||
           (Has(word, RecVU1) && !(word & UseMicroVU1) && !IsRecAvailable_SuperVU1());
}

namespace {

// Tells once per pack and unit that a requested recompiler is unavailable.
void ReportFallback(bool& reported, const wxString& recName, const wxString& interpName) {
    if (reported) return;
    reported = true;
    MainConsole.WriteWarning(L"(SysCpuProviders) " + recName + L" is unavailable; using the " +
                             interpName + L" instead.");
}

// The VU provider the settings ask for, or the interpreter when that recompiler failed.
VuCpuProvider* SelectVu(u32 word, u32 enableBit, u32 microBit, const CpuProviderHolder& micro,
                        const CpuProviderHolder& super, const CpuProviderHolder& interp,
                        bool& reported) {
    if (!(word & enableBit)) return interp.Provider();
    const CpuProviderHolder& rec = (word & microBit) ? micro : super;
    if (rec.Provider()) return rec.Provider();
    // A failed VU recompiler has no provider: selecting it as stored would leave the VU
    // with a null provider, so it falls back like the EE and the IOP.
    const bool isMicro = (word & microBit) != 0;
    const u32 vu = enableBit == RecVU0 ? 0 : 1;
    ReportFallback(reported,
                   wxString::Format(L"%s%u Recompiler", isMicro ? L"microVU" : L"SuperVU", vu),
                   wxString::Format(L"VU%u Interpreter", vu));
    return interp.Provider();
}

} // namespace

void SysSelectCpuProviders(SysCpuProviderPack& pack) {
    const u32 word = EmuConfig.Cpu.Recompiler.bitset;
    const SysCpuImplementations& impl = sysCpuImplementations;

    eeCpu = &eeInterpreterInterface;
    if (word & RecEE) {
        if (!pack.eeRecFailure)
            eeCpu = impl.eeRecompiler;
        else
            ReportFallback(pack.m_fallbackReported[0], L"EE Recompiler", L"EE Interpreter");
    }
    iopCpu = &iopInterpreterCpu;
    if (word & RecIOP) {
        if (!pack.iopRecFailure)
            iopCpu = impl.iopRecompiler;
        else
            ReportFallback(pack.m_fallbackReported[1], L"IOP Recompiler", L"IOP Interpreter");
    }

    VuCpuProviderSet& vu = *pack.vuProviders;
    CpuVU0 = SelectVu(word, RecVU0, UseMicroVU0, vu.microVu0, vu.superVu0, vu.interpVu0,
                      pack.m_fallbackReported[2]);
    CpuVU1 = SelectVu(word, RecVU1, UseMicroVU1, vu.microVu1, vu.superVu1, vu.interpVu1,
                      pack.m_fallbackReported[3]);
}

void SysVuProvidersVsync() {
    if (CpuVU0) CpuVU0->Vsync();
    if (CpuVU1) CpuVU1->Vsync();
}

void SysResetExecutionCaches() {
    SysCpuProviderPack* pack = sysCpuProviders;
    if (pack) SysSelectCpuProviders(*pack);

    eeCpu->Reset();
    if (iopCpu) iopCpu->Reset();
    // The EE recompiler compiles COP2 macro instructions through microVU0.
    if (pack && (EmuConfig.Cpu.Recompiler.bitset & RecEE) && pack->IsRecAvailable_EE())
        if (VuCpuProvider* micro = pack->VuProviders().microVu0.Provider()) micro->Reset();
    if (CpuVU0) CpuVU0->Reset();
    if (CpuVU1) CpuVU1->Reset();
    CallVif(nVifClearBlockCache);
}

void SysShrinkRecompilerCaches(uptr) {
    if (eeCpu) {
        eeCpu->SetCacheReserve((eeCpu->GetCacheReserve() * 2) / 3);
        eeCpu->Reset();
    }
    for (VuCpuProvider* vu : {CpuVU0, CpuVU1}) {
        if (!vu) continue;
        vu->SetCacheSizeMB((vu->GetCacheSizeMB() * 2) / 3);
        vu->Reset();
    }
    if (iopCpu) {
        iopCpu->SetCacheSizeMB((iopCpu->GetCacheSizeMB() * 2) / 3);
        iopCpu->Reset();
    }
}
