#pragma once

// The boot ROM of the application's tests (in the test ROM's layout) and what they read back
// of a boot: the EE runs a loop of the test's choice while the IOP (PRId 0x1F) loops at once;
// BootLoop prints on the SIO console, takes counter 0's interrupt and sends one GIF packet.
// Also the GS plugin's record and this process's threads.

#include "GsRecord.h"
#include "TestRom.h"

#include <dirent.h>
#include <dlfcn.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The EE runs `ee`, the IOP (PRId 0x1F) loops at once. `put_bytes` (the test ROM's print
// routine: $a0 the text, $t0 and $t1 used) is there for the loop to call.
inline std::string BootRomSource(const char* eeLoop) {
    return std::string(R"(
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    mfc0    $t0, $15
    li      $t1, 0x1F
    beq     $t0, $t1, iop
    nop
ee:
)") + eeLoop +
           R"(
iop:
    b       iop
    nop

    .include ")" ORLIX_SOURCE_DIR R"(/orlix/tests/rom/SioPrint.s"
)";
}

inline const char IdleLoop[] = R"(
    b       ee
    nop
)";
// A load from a misaligned address: an execution error at every pass.
inline const char MisalignedLoop[] = R"(
    lw      $t2, 1($zero)
    b       ee
    nop
)";

// The boot: the EE prints a line on the SIO console, takes counter 0's interrupt, prints a
// second line, then sends one GIF packet (a tag and one quadword of IMAGE data) by DMA and
// prints a third.
inline const char BootLoop[] = R"(
    lui     $sp, 0x8001
    lui     $s1, 0xB000             # the counter page through kseg1
    ori     $s0, $s1, 0xF000        # INTC and SIO
    la      $a0, hello
    jal     put_bytes
    nop
    li      $t0, 0x40
    sw      $t0, 0x020($s1)        # RCNT0_TARGET
    sw      $zero, 0x000($s1)       # RCNT0_COUNT
    li      $t0, 0x0180
    sw      $t0, 0x010($s1)        # RCNT0_MODE: counting, target interrupt
poll:
    lw      $t0, 0x000($s0)        # INTC_STAT
    andi    $t0, $t0, 0x200
    beq     $t0, $zero, poll
    nop
    li      $t0, 0x200
    sw      $t0, 0x000($s0)        # acknowledge
    la      $a0, counted
    jal     put_bytes
    nop
    la      $t0, packet             # the packet to RAM 0x10000
    lui     $t1, 0xA001
    li      $t2, 8
copy:
    lw      $t3, 0($t0)
    sw      $t3, 0($t1)
    addiu   $t0, $t0, 4
    addiu   $t2, $t2, -1
    bne     $t2, $zero, copy
    addiu   $t1, $t1, 4
    ori     $t0, $s1, 0xE000        # D_CTRL: DMA on
    li      $t1, 1
    sw      $t1, 0($t0)
    ori     $t0, $s1, 0xA000        # GIF channel
    lui     $t1, 0x0001
    sw      $t1, 0x10($t0)          # MADR
    li      $t1, 2
    sw      $t1, 0x20($t0)          # QWC
    li      $t1, 0x101
    sw      $t1, 0x00($t0)          # CHCR: from memory, normal, start
gif:
    lw      $t1, 0x00($t0)
    andi    $t1, $t1, 0x100
    bne     $t1, $zero, gif
    nop
    la      $a0, sent
    jal     put_bytes
    nop
done:
    b       done
    nop

    .align  4
packet:                             # NLOOP 1, EOP, IMAGE
    .word   0x00008001, 0x08000000, 0, 0
    .word   0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00
hello:
    .asciz  "Hello from the boot ROM\n"
counted:
    .asciz  "Counter interrupt taken\n"
sent:
    .asciz  "GIF packet sent\n"
    .align  2
)";

inline std::vector<u8> BootRomImage(const char* eeLoop) {
    HostTools::TempDir dir;
    std::vector<u8> code;
    EXPECT_TRUE(dir.ok() && TestRom::Assemble(BootRomSource(eeLoop), dir, code));
    return TestRom::Image(code);
}

// What BootLoop prints, in order.
inline const wchar_t BootRomLines[] =
    L"Hello from the boot ROM\nCounter interrupt taken\nGIF packet sent\n";

// The CRC (zlib's) of the 32 bytes of BootLoop's GIF packet, as the GS plugin records it.
inline u32 BootRomPacketCrc() {
    const u8 packet[32] = {0x01, 0x80, 0,    0,    0,    0,    0,    0x08, 0,    0,    0,
                           0,    0,    0,    0,    0,    0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                           0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD};
    return u32(crc32(0, packet, sizeof(packet)));
}

// The file of one of the project's own plugins ("GS", "PAD", ...).
inline wxString OwnPluginFile(const char* kind) {
    return wxString::FromUTF8(ORLIX_PLUGINS_DIR "/libOrlix") + wxString::FromUTF8(kind) + L".so";
}

// The record of the project's GS plugin (loaded); empty when it is not loaded.
inline OrlixGsRecord GsRecord() {
    void* library = dlopen(OwnPluginFile("GS").utf8_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, library);
    if (!library) return {};
    auto get = reinterpret_cast<OrlixGsRecordFn>(dlsym(library, "OrlixGsGetRecord"));
    dlclose(library);
    return get ? *get() : OrlixGsRecord{};
}

// True while a thread of this process has the name.
inline bool HasThread(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string thread;
        if (std::getline(comm, thread) && thread == name) found = true;
    }
    closedir(tasks);
    return found;
}
