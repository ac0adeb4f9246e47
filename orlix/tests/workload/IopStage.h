#pragma once

// The IOP stage of the workload: what the EE's request asks of the IOP (guest/ee_stage_iop.s)
// and what the IOP's reply and the EE's own words must then hold (guest/iop_main.s), computed
// from the disc image's bytes, the page pattern, zlib's CRC-32 and the register arithmetic of
// the units; and the card file's page after the run.

#include "IsoImageSupport.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace IopStage {

static const u32 Window = 0x00900000;
static const u32 ResultOffset = 0;
static const u32 ResultBytes = 96;

// The disc file the IOP reads: its first three sectors through the CDVD drive, its fourth
// through the CD-ROM controller.
static const char DiscFile[] = "IOPDATA.BIN";
static const u32 DiscFileSectors = 4;
static const u32 CdvdSectors = 3;
static const u32 CdromSectorInFile = 3;

// The request's fixed words (the EE program holds the same).
static const u32 CardPage = 0x123;
static const u32 Seed = 0x5EED1234;
static const u32 CounterTarget = 1000;

// Test-time inputs in the ROM: the file's first sector, its sector count, the disc's size.
static const u32 RomInputsOffset = 0x003FF000;

// The IOP's status bits in reply word 1; the EE's in result word 16.
static const u32 IopCdvdTimeout = 0x02;
static const u32 IopCdromTimeout = 0x04;
static const u32 IopNoCard = 0x08;
static const u32 IopCounterTimeout = 0x10;
static const u32 IopCounterEarly = 0x20;
static const u32 IopSio2Timeout = 0x40;
static const u32 EeSif1Timeout = 0x01;
static const u32 EeSif0Timeout = 0x02;
static const u32 EeSif1BusError = 0x04;

// The card file: pages of 512 data bytes and 16 spare bytes, no header for an 8 MB card.
static const u32 CardPageBytes = 528;

enum class Damage { None, Sif, Cdvd, Sio2 };

inline std::vector<u8> FileBytes() {
    return IsoImage::Contents(DiscFile, DiscFileSectors * 2048);
}

inline u32 Crc(const u8* data, size_t size) {
    return u32(crc32(crc32(0, nullptr, 0), data, uInt(size)));
}
inline u32 Crc(const std::vector<u8>& data) {
    return Crc(data.data(), data.size());
}

// The page the IOP writes: byte i = 13 i + byte (i mod 4) of the seed.
inline std::vector<u8> PageBytes() {
    std::vector<u8> page(512);
    for (u32 i = 0; i < 512; ++i)
        page[i] = u8(13 * i + (Seed >> (8 * (i & 3))));
    return page;
}

inline void WriteRomInputs(std::vector<u8>& rom, u32 fileSector, u32 discSectors) {
    const u32 words[3] = {fileSector, DiscFileSectors, discSectors};
    std::memcpy(&rom[RomInputsOffset], words, sizeof(words));
}

// The result block: the IOP's 20-word reply, then the EE's status, the DMAC_STAT bits it saw
// (CIS5, CIS6, BEIS) and the SIF0 and SIF1 MADRs after the transfers.
inline std::vector<u8> Expected(const std::vector<u8>& image, u32 fileSector, Damage damage) {
    const std::vector<u8> page = PageBytes();
    const std::vector<u8> zeros(CdvdSectors * 2048, 0);
    const bool cdvdFails = damage == Damage::Cdvd;
    const bool noCard = damage == Damage::Sio2;
    const u8* cdvd = &image[size_t(fileSector) * 2048];
    const u8* cdrom = &image[size_t(fileSector + CdromSectorInFile) * 2048];
    const u32 words[24] = {
        0x41504F49, // "IOPA"
        (cdvdFails ? IopCdvdTimeout : 0) | (noCard ? IopNoCard : 0),
        Seed,
        cdvdFails ? Crc(zeros) : Crc(cdvd, CdvdSectors * 2048),
        cdvdFails ? 0 : CdvdSectors * 2048, // bytes channel 3 moved
        Crc(cdrom, 2048),
        noCard ? 0x1D100u : 0x1100u, // RECV1 after the card's select: none / a card
        0x1600,                      // RECV1 after a commit that follows a write
        Crc(page),
        noCard ? Crc(zeros.data(), 512) : Crc(page), // an absent card reads as zeros
        0x2C10,  // counter 5's mode: written 0x2010, bit 10 set, bit 11 target reached
        0x2410,  // read again: bit 11 cleared by the first read
        0x10000, // I_STAT bit 16, counter 5's
        CounterTarget,
        4,                           // chunks read whose reply XOR matched the data
        4,                           // chunks written whose checksum byte the card echoed
        noCard ? 0x1D100u : 0x1100u, // RECV1 after the transfer by channels 11 and 12
        0x20000,                     // I_STAT bit 17: the SIO2's end of transfer
        0x30000000,                  // DICR2: channels 11 and 12 ended
        0,
        damage == Damage::Sif ? EeSif1BusError : 0,
        0x60,                          // CIS5 and CIS6
        Window + 80,                   // SIF0: the EE tag's 5 quadwords
        Window + 0x1000 + 16 + 3 * 16, // SIF1: after the end tag's 3 quadwords
    };
    std::vector<u8> bytes(sizeof(words));
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

// The card file's bytes at the page after the run: the page and its spare bytes as erased,
// or the erased page when the card command went to the empty port.
inline std::vector<u8> ExpectedCardPage(Damage damage) {
    std::vector<u8> bytes(CardPageBytes, 0xFF);
    if (damage != Damage::Sio2) {
        const std::vector<u8> page = PageBytes();
        std::memcpy(bytes.data(), page.data(), page.size());
    }
    return bytes;
}

// The lines the damaged variants' faults write to the machine's consoles: the SIF1 bus
// error of a tag outside memory; the drive's read error past the disc's end (the EE asks
// for the disc's size + 16). A card command to the empty port writes no line: its sign is
// RECV1 0x1D100 in the reply.
inline std::vector<std::string> ExpectedLines(Damage damage, u32 discSectors) {
    switch (damage) {
    case Damage::Sif:
        return {"*ORLIX*: DMA error: 1fff0000", "dmaGetAddr BUSERR"};
    case Damage::Cdvd: {
        char line[64];
        std::snprintf(line, sizeof(line), "CDVD READ ERROR, sector = 0x%08x", discSectors + 16);
        return {line};
    }
    default:
        return {};
    }
}

} // namespace IopStage
