// Video timing: how many EE cycles the render and blank periods of a field and of a
// scanline last, from the video mode and the configured rates. The integer formulas
// keep four extra decimal digits (x 10000) and round each pair so that render + blank
// stays as close to the true period as whole cycles allow.

#include "Counters.h"

#include "FrameLimiter.h"
#include "Mtgs.h"
#include "R5900.h"
#include "System/Config.h"

#include "Utilities/Console.h"

namespace {

// Cycles of one frame at the EE clock of 294,912,000 Hz, x 10000, times the frame rate
// in 1/100 Hz.
const u64 FrameCyclesScaled = 294912000000000ull;
const u64 Scale = 10000;
const u32 NtscScanlines = 525;
const u32 PalScanlines = 625;
const s32 NtscDefaultRate = 5994;
const s32 PalDefaultRate = 5000;

// Divides a render/blank pair by Scale, giving the rounding to the first of them when its
// remainder reaches one half, else to the second.
void ScaleDownPair(u64 first, u64 second, u32& outFirst, u32& outSecond) {
    outFirst = (u32)(first / Scale);
    outSecond = (u32)(second / Scale);
    if (first % Scale >= Scale / 2)
        outFirst += 1;
    else if (second % Scale >= Scale / 2)
        outSecond += 1;
}

struct RegionTiming {
    s32 rate; // configured field rate, 1/100 Hz
    u32 scanlines;
    bool userConfigured;
    const char* name;
};

RegionTiming CurrentRegionTiming() {
    const bool pal = eeCounters.gsRegionMode == GsRegionPal;
    const s32 configured = pal ? EmuConfig.GS.FrameratePAL.Raw : EmuConfig.GS.FramerateNTSC.Raw;
    const s32 standard = pal ? PalDefaultRate : NtscDefaultRate;
    RegionTiming t = {configured, pal ? PalScanlines : NtscScanlines, configured != standard,
                      pal ? "PAL" : "NTSC"};
    // A field rate below 0.02 Hz (0 or negative from the settings) would give a frame
    // rate of 0 and divide by zero: use the standard rate instead.
    if (configured < 2) {
        MainConsole.WriteWarning(
            "(UpdateVSyncRate) Invalid %s refresh rate %d.%02d Hz; using the standard rate.",
            t.name, configured / 100, (configured < 0 ? -configured : configured) % 100);
        t.rate = standard;
        t.userConfigured = false;
    }
    return t;
}

void ApplyNewTiming(const RegionTiming& t, u32 frameRate) {
    eeCounters.vsyncInfo = VSyncInfoCalc(frameRate, t.scanlines);
    MainConsole.WriteLineColored(Color_Blue, "(UpdateVSyncRate) Mode Changed to %s.", t.name);
    if (t.userConfigured) {
        ScopedConsoleIndent indent;
        MainConsole.WriteLineColored(Color_StrongBlue,
                                     "... with user configured refresh rate: %.02f Hz",
                                     (double)((float)t.rate / 100.0f));
    }
    eeCounters.vsync.CycleT = eeCounters.vsyncInfo.Render;
    eeCounters.hsync.CycleT = eeCounters.vsyncInfo.hRender;
    rcntScheduleAll();
}

void UpdateFrameLimiter(u32 frameRate) {
    const s32 scalar = EmuConfig.GS.LimitScalar.Raw;
    const u64 ticks = FrameLimiterTicksFor(frameRate, scalar, frameLimiterClock.Frequency());
    if (ticks != frameLimiter.ticksPerFrame) {
        frameLimiter.ticksPerFrame = ticks;
        GetMtgs().PostSimpleCommand(RingCmd_RateNotice, frameRate, (u32)ticks);
        MainConsole.WriteLine("(UpdateVSyncRate) FPS Limit Changed : %.02f fps",
                              (double)FrameLimiterScaledRate(frameRate, scalar) / 100 * 2);
    }
    frameLimiter.last = frameLimiterClock.Now();
}

} // namespace

VSyncInfo VSyncInfoCalc(u32 frameRate, u32 scanlines) {
    VSyncInfo info = {};
    if (frameRate == 0 || scanlines == 0)
        return info; // no timing can be computed; callers never pass these
    const u64 frame = FrameCyclesScaled / frameRate;
    const u64 halfFrame = frame >> 1;
    const u64 blank = halfFrame >> 1;
    const u64 render = halfFrame - blank;
    const u64 scanline = frame / scanlines;
    const u64 hBlank = scanline >> 1;
    const u64 hRender = scanline - hBlank;

    info.frameRate = frameRate;
    info.hScanlinesPerFrame = scanlines;
    ScaleDownPair(render, blank, info.Render, info.Blank);
    ScaleDownPair(hRender, hBlank, info.hRender, info.hBlank);
    info.GSBlank = info.Render + info.Blank - ((scanlines * (info.hRender + info.hBlank)) >> 1);
    return info;
}

void UpdateVSyncRate() {
    const RegionTiming t = CurrentRegionTiming();
    const u32 frameRate = (u32)((s64)t.rate * 100 / 200);
    // The scanline count is compared too: a region change between two equal configured
    // rates would otherwise keep the other region's line timing.
    if (frameRate != eeCounters.vsyncInfo.frameRate ||
        t.scanlines != eeCounters.vsyncInfo.hScanlinesPerFrame)
        ApplyNewTiming(t, frameRate);
    UpdateFrameLimiter(frameRate);
}
