#pragma once

// What Orlix's GS plugin has received since its init, read by the tests and the benchmark
// through the export "OrlixGsGetRecord" (not a plugin API entry). Written on the GS ring
// thread (the keyboard commands' entries on the main thread); read once those are idle.

#include <cstdint>

struct OrlixGsPathRecord {
    uint32_t calls;
    uint32_t units;
    uint32_t crc; // CRC-32 (the zip polynomial) of every byte received, in order
};

struct OrlixGsRecord {
    OrlixGsPathRecord path[3]; // GSgifTransfer, GSgifTransfer2, GSgifTransfer3
    uint32_t vsyncs;
    uint32_t lastField;      // the argument of the last GSvsync
    uint32_t frameSkipCalls; // GSsetFrameSkip calls
    uint32_t framesSkipped;  // of which with skipping on
    uint32_t resets;         // GSreset calls

    // The window given to GSopen2 (its X11 id; 0 for none) and its size at the last fill.
    uint32_t open2Calls;
    uint32_t lastOpen2Flags;
    uint32_t window;
    uint32_t windowWidth;
    uint32_t windowHeight;
    uint32_t fills; // the window filled with FillColour
    // The keyboard commands' entries (called on the main thread).
    uint32_t setVsyncCalls;
    int32_t lastVsync;
    uint32_t changeSaveStateCalls;
    int32_t lastSaveStateSlot;
    uint32_t snapshotCalls;
    uint32_t recordingCalls;
    int32_t lastRecording;
};

// The colour the GS plugin fills its window with (0xRRGGBB).
static const uint32_t OrlixGsFillColour = 0x2080C0;

typedef OrlixGsRecord* (*OrlixGsRecordFn)();
