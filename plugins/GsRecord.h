#pragma once

// What Orlix's GS plugin has received since its init, read by the tests and the benchmark
// through the export "OrlixGsGetRecord" (not a plugin API entry). Written on the GS ring
// thread only; read once that thread is idle.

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
};

typedef OrlixGsRecord* (*OrlixGsRecordFn)();
