// IOP module hooks: finding which library an import stub calls, the table of calls the
// host serves, and the kernel's Kprintf formatted on the host.

#include "IopModuleHooks.h"

#include "IopCore.h"
#include "IopHostDevice.h"
#include "IopMem.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const u32 PageSize = 0x10000;
const u32 SifPage = 0x1D00;
const u32 SifAreaBytes = IopSifAreaSize; // the SIF window's page holds only this much

struct HookRow {
    const char* module;
    u32 index;
    IopModuleHook hook; // null: an observation point, which never takes the call
};

const HookRow hookRows[] = {
    {"sysmem", 14, hlePrintfHook}, {"ioman", 4, hleHostOpen},  {"ioman", 5, hleHostClose},
    {"ioman", 6, hleHostRead},     {"ioman", 7, hleHostWrite}, {"ioman", 8, hleHostSeek},
    {"loadcore", 6, nullptr}, // RegisterLibraryEntries
    {"intrman", 4, nullptr},  // RegisterIntrHandler
    {"sifcmd", 17, nullptr},  // sceSifRegisterRpc
};

} // namespace

u32 iopMappedBytes(u32 addr, bool forWrite, u32 limit) {
    u8* const* table = forWrite ? iopPageTables->write : iopPageTables->read;
    const u32 phys = addr & 0x1FFFFFFF;
    u32 page = phys >> 16;
    const u8* host = table[page];
    if (!host || limit == 0) return 0;
    const u32 offset = phys & (PageSize - 1);
    if (page == SifPage) return offset < SifAreaBytes ? std::min(limit, SifAreaBytes - offset) : 0;

    // Pages whose host memory follows on belong to one memory; a mirror or another area
    // starts elsewhere, so the copy stops at the memory's end.
    u32 bytes = PageSize - offset;
    while (bytes < limit && page + 1 < IopPageCount && table[page + 1] == host + PageSize) {
        ++page;
        host = table[page];
        bytes += PageSize;
    }
    return std::min(bytes, limit);
}

bool iopReadGuestString(u32 addr, size_t max, std::string& out) {
    out.clear();
    const u8* src = iopMemReadPointer(addr);
    if (!src) return false;
    const u32 avail = iopMappedBytes(addr, false, (u32)std::min<size_t>(max, 0xFFFFFFFFu));
    const void* end = std::memchr(src, 0, avail);
    out.assign(reinterpret_cast<const char*>(src), end ? static_cast<const u8*>(end) - src : avail);
    return true;
}

const char* iopImportModuleName(u32 jumpAddr) {
    // A stub marker outside any table must not send the search through all of memory.
    u32 addr = jumpAddr & ~3u;
    for (u32 searched = 0; searched < IopImportSearchBytes; searched += 4, addr -= 4) {
        if (iopMemLoad32(addr) != IopImportTableMagic) continue;
        const u32 nameAddr = addr + IopImportNameOffset;
        if (iopMappedBytes(nameAddr, false, IopImportNameLength) < IopImportNameLength)
            return nullptr;
        return reinterpret_cast<const char*>(iopMemReadPointer(nameAddr));
    }
    return nullptr;
}

IopModuleHook iopModuleHookLookup(u32 jumpAddr, u32 index) {
    const char* name = iopImportModuleName(jumpAddr);
    if (!name) return nullptr;
    for (const HookRow& row : hookRows) {
        if (row.index == index && std::strncmp(name, row.module, IopImportNameLength) == 0)
            return row.hook;
    }
    return nullptr;
}

// --------------------------------------------------------------------------------------
//  Kprintf
// --------------------------------------------------------------------------------------

namespace {

const size_t KprintfBufferSize = 1024;
const size_t KprintfTextMax = KprintfBufferSize - 1;
// Widths and precisions beyond this only pad the output past the buffer.
const u32 KprintfFieldMax = KprintfTextMax;

class KprintfOutput {
public:
    KprintfOutput() { m_text[0] = 0; }

    // Guest conversions are rebuilt from their digits and "." only, so that nothing of the
    // guest's text can make the host read more or other arguments than the one given.
    template <typename T> void Format(const char* spec, T value) {
        const size_t room = KprintfBufferSize - m_length;
        if (room <= 1) return;
        const int n = std::snprintf(m_text + m_length, room, spec, value);
        if (n > 0) m_length += std::min<size_t>((size_t)n, room - 1);
    }
    void Put(char c) {
        if (m_length < KprintfTextMax) {
            m_text[m_length++] = c;
            m_text[m_length] = 0;
        }
    }
    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }

private:
    char m_text[KprintfBufferSize];
    size_t m_length = 0;
};

struct KprintfSpec {
    bool zeroPad = false;
    bool hasPrecision = false;
    u32 width = 0;
    u32 precision = 0;

    // "%" [0] [width] [.precision] then `conversion` (a printf conversion of the host).
    std::string Build(const char* conversion) const {
        char spec[32];
        if (hasPrecision)
            std::snprintf(spec, sizeof(spec), "%%%s%u.%u%s", zeroPad ? "0" : "", width, precision,
                          conversion);
        else
            std::snprintf(spec, sizeof(spec), "%%%s%u%s", zeroPad ? "0" : "", width, conversion);
        return spec;
    }
};

void AddDigit(u32& field, char digit) {
    field = std::min(KprintfFieldMax, field * 10 + (u32)(digit - '0'));
}

std::string FormatKprintf(const std::string& format, u32 argAddr) {
    KprintfOutput out;
    auto nextArg = [&argAddr]() {
        const u32 word = iopMemLoad32(argAddr);
        argAddr += 4;
        return word;
    };

    for (size_t i = 0; i < format.size() && out.Length() < KprintfTextMax; ++i) {
        if (format[i] != '%') {
            out.Put(format[i]);
            continue;
        }
        KprintfSpec spec;
        bool afterPoint = false, anyWidthDigit = false;
        // "l" is accepted and dropped: every argument is one 32-bit word.
        for (++i; i < format.size(); ++i) {
            const char c = format[i];
            if (c == 'l') continue;
            if (c == '.') {
                afterPoint = spec.hasPrecision = true;
            } else if (c >= '0' && c <= '9') {
                if (afterPoint) {
                    AddDigit(spec.precision, c);
                } else {
                    if (c == '0' && !anyWidthDigit)
                        spec.zeroPad = true;
                    else
                        anyWidthDigit = true;
                    AddDigit(spec.width, c);
                }
            } else {
                break;
            }
        }
        if (i >= format.size()) break;

        switch (format[i]) {
        case '%':
            out.Put('%');
            break;
        case 'd':
        case 'i':
        case 'D':
            out.Format(spec.Build("d").c_str(), (int)nextArg());
            break;
        case 'o':
        case 'O':
            out.Format(spec.Build("o").c_str(), (unsigned)nextArg());
            break;
        case 'x':
            out.Format(spec.Build("x").c_str(), (unsigned)nextArg());
            break;
        case 'X':
            out.Format(spec.Build("X").c_str(), (unsigned)nextArg());
            break;
        case 'p': {
            // A pointer: eight zero-padded hexadecimal digits unless the guest gives a width,
            // with no prefix, the same for every value (0 included) on every host.
            KprintfSpec pointer = spec;
            if (pointer.width == 0) {
                pointer.width = 8;
                pointer.zeroPad = true;
            }
            out.Format(pointer.Build("x").c_str(), (unsigned)nextArg());
            break;
        }
        case 'c':
            out.Format(spec.Build("c").c_str(), (int)(u8)nextArg());
            break;
        case 's': {
            std::string text;
            if (!iopReadGuestString(nextArg(), KprintfTextMax, text)) text = "(null)";
            out.Format(spec.Build("s").c_str(), text.c_str());
            break;
        }
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            const char conversion[2] = {format[i], 0};
            out.Format(spec.Build(conversion).c_str(), (double)nextArg());
            break;
        }
        default:
            break; // u and anything else: nothing output, no argument taken
        }
    }
    return std::string(out.Text(), out.Length());
}

} // namespace

bool iopModuleHookJ(u32 jumpAddr, u32 index) {
    const IopModuleHook hook = iopModuleHookLookup(jumpAddr, index);
    return hook && hook();
}

bool iopConsoleEnabled() {
    return SysConsole.iopConsole.IsActive();
}

void iopConsoleWrite(const wxString& text) {
    ScopedConsoleColor colour(Color_Yellow);
    MainConsole.WriteText(text);
}

bool hlePrintfHook() {
    IopCoreRegs& r = iopRegs;
    // The arguments lie on the stack one after another, as a varargs callee expects.
    for (u32 i = 0; i < 4; ++i)
        iopMemStore32(r.gpr[29] + i * 4, r.gpr[4 + i]);
    r.pc = r.gpr[31];
    if (!iopConsoleEnabled()) return true;

    std::string format;
    if (!iopReadGuestString(r.gpr[4], KprintfTextMax, format)) return true;
    const std::string text = FormatKprintf(format, r.gpr[29] + 4);
    iopConsoleWrite(ShiftJisToWxStringN(text.data(), text.size()));
    return true;
}
