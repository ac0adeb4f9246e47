#pragma once

// A VU provider for the VIF tests: its programs take a fixed number of VU cycles and then
// end, and it records the ranges it was told to clear.

#include "System/SysCpuProviders.h"
#include "VuRegs.h"

#include <utility>
#include <vector>

class TimedProvider : public VuCpuProvider {
public:
    explicit TimedProvider(u32 unit) : VuCpuProvider(false, unit) {}
    const char* ShortName() const override { return "timed"; }
    wxString LongName() const override { return L"timed"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(s32) override { Run(); }
    // As every provider's: the event test's catch-up of a unit that runs nothing does nothing.
    void ExecuteBlock(bool) override {
        if (vuRegs[0].VI[VuVi::VpuStat].UL[0] & RunningBit()) Run();
    }
    void Step() override {}
    void Clear(u32 addr, u32 size) override { clears.push_back({addr, size}); }
    uint GetCacheSizeMB() const override { return 0; }
    void SetCacheSizeMB(uint) override {}

    u32 cost = 0;
    u32 runs = 0;
    std::vector<std::pair<u32, u32>> clears;

private:
    void Run() {
        ++runs;
        vuRegs[vuIndex].Cycle += cost;
        vuRegs[0].VI[VuVi::VpuStat].UL[0] &= ~RunningBit();
    }
    u32 RunningBit() const { return vuIndex ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running; }
};
