#pragma once

// The IOP stage: what the EE's request asks of the IOP (guest/ee_stage_iop.s) and what the
// IOP's reply and the EE's own words must then hold (guest/iop_main.s), computed from the
// disc image's bytes and isoinfo's listing, the page pattern, zlib's CRC-32 and the
// register arithmetic of the units; and the card file's page after the run.

#include "Workload.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace IopStage {

const u32 ResultOffset = 0;
const u32 ResultBytes = 144;

// The disc file the IOP finds in the root directory: its first three sectors are read
// through the CDVD drive, its fourth through the CD-ROM controller.
const char DiscFile[] = "IOPDATA.BIN";
const u32 DiscFileBytes = 4 * 2048;
const u32 CdvdSectors = 3;
const u32 CdromSectorInFile = 3;
// The damaged CDVD request starts this far past the file: beyond the end of the disc.
const u32 PastTheDisc = 0x10000;

// The request's fixed words (the EE program holds the same).
const u32 CardPage = 0x123;
const u32 Seed = 0x5EED1234;
const u32 CounterTarget = 1000;

// The IOP's status bits (reply word 1) and the EE's (result word 24).
const u32 IopCdvdTimeout = 0x02;
const u32 IopNoCard = 0x08;
const u32 EeSif1BusError = 0x04;

// Memory card 1's file: an 8 MB card without a header, pages of 512 data and 16 spare bytes.
const u32 CardPageBytes = 528;

enum class Damage { None, Sif, Cdvd, Sio2 };

inline std::vector<u8> FileBytes() {
    return IsoImage::Contents(DiscFile, DiscFileBytes);
}

// The page the IOP writes: byte i = 13 i + byte (i mod 4) of the seed.
inline std::vector<u8> PageBytes() {
    std::vector<u8> page(512);
    for (u32 i = 0; i < 512; ++i)
        page[i] = u8(13 * i + (Seed >> (8 * (i & 3))));
    return page;
}

inline void AddInputs(Workload::Inputs& in) {
    in.disc.AddFile(DiscFile, FileBytes());
}

// The file's first sector on the disc, as isoinfo lists it; 0 when it is not there.
inline u32 FileSector(const Workload::Inputs& in) {
    // The listing is kept: a range over a member of a temporary would outlive it.
    std::map<std::string, std::vector<IsoImage::ListedEntry>> listing = IsoImage::List(in.isoPath);
    for (const IsoImage::ListedEntry& e : listing["/"])
        if (e.name == std::string(DiscFile) + ";1") return e.extent;
    ADD_FAILURE() << DiscFile << " is not in the disc's root directory";
    return 0;
}

// The result block: the IOP's 28-word reply, then the EE's status, the DMAC_STAT bits it saw
// (CIS5, CIS6, BEIS), the SIF0 and SIF1 MADRs after the transfers and the SIF's flags.
inline std::vector<u8> ExpectedFor(const Workload::Inputs& in, Damage damage) {
    std::vector<unsigned char> image;
    EXPECT_TRUE(HostTools::ReadFile(in.isoPath, image)) << in.isoPath;
    const u32 sector = FileSector(in);
    if (image.size() < (size_t(sector) + CdromSectorInFile + 1) * 2048) return {};
    const u8* file = &image[size_t(sector) * 2048];
    const std::vector<u8> page = PageBytes();
    const std::vector<u8> zeros(CdvdSectors * 2048, 0);
    const bool cdvdFails = damage == Damage::Cdvd;
    const bool noCard = damage == Damage::Sio2;
    using Workload::Crc32;
    const u32 words[36] = {
        0x41504F49, // "IOPA"
        (cdvdFails ? IopCdvdTimeout : 0) | (noCard ? IopNoCard : 0),
        Seed,
        sector,
        DiscFileBytes,
        cdvdFails ? Crc32(zeros) : Crc32(file, CdvdSectors * 2048),
        cdvdFails ? 0 : CdvdSectors * 2048, // the bytes channel 3 moved
        Crc32(file + CdromSectorInFile * 2048, 2048),
        0x1100, // RECV1 after memory card 1's select: a card answered
        0x1600, // RECV1 after a commit that follows a write
        Crc32(page),
        Crc32(page), // the page read back
        4,           // reads whose reply XOR matched their data
        4,           // writes whose checksum byte the card echoed
        0x1100,      // RECV1 after the transfer by channels 11 and 12
        0x20000,     // I_STAT bit 17: the SIO2's end of transfer
        0x30000000,  // DICR2: channels 11 and 12 ended
        1,           // counter 5's interrupts taken
        0x10000,     // its I_STAT line, seen by the exception entry
        0x0404,      // SR there: IEc pushed to IEp (mask bit 10 set, IEc was set)
        0,           // Cause: exception code 0, an interrupt
        0x2C10,      // counter 5's mode: written 0x2010, bit 10 set, bit 11 target reached
        0x2410,      // read again: bit 11 cleared by the first read
        CounterTarget,
        noCard ? 0x1D100u : 0x1100u, // the probe's RECV1: no card / a card
        noCard ? Crc32(zeros.data(), 128) : Crc32(page.data(), 128), // no card reads zeros
        0,
        0,
        damage == Damage::Sif ? EeSif1BusError : 0,
        0x60,                                  // CIS5 and CIS6
        Workload::WindowIop + 112,             // SIF0: after the EE tag's 7 quadwords
        Workload::WindowIop + 0x1000 + 4 * 16, // SIF1: after the end tag and its 3
        1,                                     // SMFLG: the IOP's bit 0, set by its write of 1
        0,                                     // cleared by the EE's write of 1
        0, // MSFLG: the EE's go, cleared by the IOP's write of 1
        0,
    };
    std::vector<u8> bytes(sizeof(words));
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

// Memory card 1's page in the file after the run: the page written, its spare bytes as
// erased.
inline std::vector<u8> ExpectedCardPage() {
    std::vector<u8> bytes(CardPageBytes, 0xFF);
    const std::vector<u8> page = PageBytes();
    std::memcpy(bytes.data(), page.data(), page.size());
    return bytes;
}

inline std::vector<u8> CardFilePage(const std::vector<u8>& card) {
    const size_t at = size_t(CardPage) * CardPageBytes;
    if (card.size() < at + CardPageBytes) return {};
    return std::vector<u8>(card.begin() + at, card.begin() + at + CardPageBytes);
}

// Every run leaves the page in memory card 1's file: the damaged card probe goes to the
// other port.
inline std::vector<u8> Expected(const Workload::Inputs& in) {
    std::vector<unsigned char> card;
    EXPECT_TRUE(HostTools::ReadFile(in.cardPath, card)) << in.cardPath;
    EXPECT_EQ(0x840000u, card.size());
    EXPECT_EQ(ExpectedCardPage(), CardFilePage(card)) << "memory card 1's page " << CardPage;
    return ExpectedFor(in, Damage::None);
}
inline std::vector<u8> ExpectedSif(const Workload::Inputs& in) {
    return ExpectedFor(in, Damage::Sif);
}
inline std::vector<u8> ExpectedCdvd(const Workload::Inputs& in) {
    return ExpectedFor(in, Damage::Cdvd);
}
inline std::vector<u8> ExpectedSio2(const Workload::Inputs& in) {
    return ExpectedFor(in, Damage::Sio2);
}

inline Workload::Stage Stage() {
    return {"iop", Workload::WindowIop, ResultOffset, ResultBytes, AddInputs, Expected, nullptr};
}

// The damaged variants: a SIF1 tag outside memory (the bus error's line, then the good
// request); a CDVD read past the disc's end (the drive's read error, the IOP's time-out);
// the card probe to the port without a card (no line from the unit: RECV1 says it, and
// the EE prints the IOP's status).
inline Workload::Variant SifVariant() {
    return {"sif", "iop", "*ORLIX*: DMA error: 1fff0000", ExpectedSif};
}
inline Workload::Variant CdvdVariant() {
    return {"cdvd", "iop", "CDVD READ ERROR, sector = 0x000100", ExpectedCdvd};
}
inline Workload::Variant Sio2Variant() {
    return {"sio2", "iop", "iop status 00000008 00000000", ExpectedSio2};
}

} // namespace IopStage
