// Full EE reset and the boot hooks. Fast boot works on the BIOS's own data: when the BIOS
// reaches its hand-over point (pc 0x00082000) it is about to start "rom0:OSDSYS" through
// an argument word that points at that text; pointing the word at the game's path makes
// it start the game instead.

#include "EeReset.h"

#include "COP0.h"
#include "CdvdBootInfo.h"
#include "Counters.h"
#include "EeEventSeams.h"
#include "EeSysServices.h"
#include "FPU.h"
#include "GuestCopy.h"
#include "Hw.h"
#include "HwHandlers.h"
#include "IopCore.h"
#include "Ipu.h"
#include "IpuDma.h"
#include "Mtgs.h"
#include "R5900.h"
#include "R5900Exceptions.h"
#include "System/Config.h"
#include "System/ElfImage.h"
#include "Vtlb.h"
#include "VU0macro.h"
#include "Vif.h"
#include "VifDma.h"
#include "VifUnpack.h"
#include "VifUnpackRec.h"
#include "VuExec.h"

#include "Utilities/Console.h"

#include <cstring>

u32 ElfCrc = 0;
wxString DiscSerial;
wxString LastElfPath;
bool eeGameStarted = false;
u32 eeOsdsysPathAddr = 0;
u32 eeOsdsysArgAddr = 0;
EeSysServices eeSysServices = {};

namespace {

const u32 BiosEntry = 0xBFC00000;
const u32 ResetConfig = 0x440;
const u32 ResetStatus = 0x70400004; // CU0-CU2, BEV, ERL
const u32 ResetPrId = 0x2E20;
const u32 ResetFcr0 = 0x2E00;
const u32 ResetFcr31 = 0x01000001;
const s32 FirstEventDelay = 4;

const u32 OsdsysSearchStart = 0x00082000;
const u32 OsdsysSearchEnd = 0x000A2000;
const char OsdsysPath[] = "rom0:OSDSYS"; // searched with its terminating zero

void ResetRegisters() {
    std::memset(&eeRegs, 0, sizeof(eeRegs));
    std::memset(&fpuRegs, 0, sizeof(fpuRegs));
    std::memset(eeTlb, 0, sizeof(eeTlb));
    eeRegs.pc = BiosEntry;
    eeRegs.CP0.n.Config = ResetConfig;
    eeRegs.CP0.n.Status = ResetStatus;
    eeRegs.CP0.n.PRId = ResetPrId;
    fpuRegs.fprc[0] = ResetFcr0;
    fpuRegs.fprc[31] = ResetFcr31;
    // The cycle counter restarts at 0: bookkeeping of the last boot would make the first
    // Count and performance-counter reads jump by a wrapped difference.
    eeLastCountCycle = 0;
    eeLastPerfCycle[0] = eeLastPerfCycle[1] = 0;
    eeOpCycleAccum = 0;
}

void ResetBootState() {
    eeGameStarted = false;
    eeFastBootPending = EmuConfig.FastBoot;
    ElfCrc = 0;
    DiscSerial.clear();
    LastElfPath.clear();
    ElfEntry = ElfEntryUnknown;
}

bool FindOsdsysPath() {
    for (u32 addr = OsdsysSearchStart; addr < OsdsysSearchEnd; addr += 8) {
        char text[sizeof(OsdsysPath)];
        if (eeReadGuestPhys(addr, text, sizeof(text)) &&
            std::memcmp(text, OsdsysPath, sizeof(text)) == 0) {
            eeOsdsysPathAddr = addr;
            return true;
        }
    }
    return false;
}

bool FindOsdsysArg() {
    for (u32 addr = eeOsdsysPathAddr - 4; addr >= OsdsysSearchStart; addr -= 4) {
        u32 word;
        if (eeReadGuestVirt(addr, &word, 4) && word == eeOsdsysPathAddr) {
            eeOsdsysArgAddr = addr;
            return true;
        }
    }
    return false;
}

// The path the BIOS is made to boot: the host ELF when one is given, else the disc's.
std::string BootPathFor(const wxString& hostElfPath) {
    if (!hostElfPath.empty()) return std::string(hostElfPath.utf8_str());
    wxString name;
    if (GetElfName(name) == ElfDisc_Ps2) return std::string(name.utf8_str());
    return std::string();
}

void PatchBootPath(const std::string& path) {
    if (!eeWriteGuestPhys(EeFastBootPathAddr, path.c_str(), (u32)path.size() + 1)) {
        MainConsole.WriteWarning(
            "(FastBoot) No memory for the boot path at 0x%08X; booting without fast boot.",
            EeFastBootPathAddr);
        return;
    }
    VtlbWrite32(eeOsdsysArgAddr, EeFastBootPathAddr);
}

} // namespace

void eeCpuFullReset() {
    GetMtgs().WaitUntilIdle();
    eeSysCall(eeSysServices.ResetVmMemory);
    ResetRegisters();

    eeNextEventCycle = (s32)(eeRegs.cycle + FirstEventDelay);
    iopOwedEeCycles = 0;
    iopLastSyncEeCycle = eeRegs.cycle;

    hwReset();
    rcntInit();
    iopCpuReset();
    eeDeci2Reset();
    ResetBootState();
}

void eeFastBootHook() {
    eeFastBootPending = false;
    // Addresses found in an earlier boot must never be patched in this one.
    eeOsdsysPathAddr = 0;
    eeOsdsysArgAddr = 0;

    const wxString bootElfPath =
        eeSysServices.GetBootElfPath ? eeSysServices.GetBootElfPath() : wxString();
    const wxString hostElfPath = bootElfPath.empty() ? wxString() : L"host:" + bootElfPath;
    cdvdResolveBootElf(hostElfPath);
    if (ElfEntry == ElfEntryUnknown) {
        eeGameStartHook();
        return;
    }

    if (!FindOsdsysPath()) {
        MainConsole.WriteWarning(
            "(FastBoot) \"rom0:OSDSYS\" not found in the BIOS data; booting without fast boot.");
        return;
    }
    if (!FindOsdsysArg()) {
        MainConsole.WriteWarning(
            "(FastBoot) No pointer to \"rom0:OSDSYS\" found; booting without fast boot.");
        eeOsdsysPathAddr = 0;
        return;
    }
    const std::string path = BootPathFor(hostElfPath);
    if (!path.empty()) PatchBootPath(path);
}

void eeGameStartHook() {
    if (eeGameStarted) {
        MainConsole.WriteLineColored(
            Color_Green, "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]", ElfEntry);
        return;
    }
    eeGameStarted = true;
    eeSysCall(eeSysServices.GameStartingHook);
    eeCpu->CheckExecutionState();
}
