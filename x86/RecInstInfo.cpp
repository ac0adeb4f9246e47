// Per-instruction register information: reset values, the register lists and the forward
// scan for the next write.

#include "RecInstInfo.h"

#include <cstring>

// Fills and searches the per-instruction register records. The current-record pointer starts at a
// cleared default, so usage can be read through it before any analysed record is set.
static RecInstInfo s_unanalysed = [] {
    RecInstInfo info;
    RecInstInfo::Clear(info);
    return info;
}();

RecInstInfo* recCurrentInstInfo = &s_unanalysed;

void RecInstInfo::Zero(RecInstInfo& info) {
    std::memset(&info, 0, sizeof(info));
}

void RecInstInfo::ResetGprUsage(RecInstInfo& info) {
    std::memset(info.gprUsage, RecUsage::Read | RecUsage::Live, sizeof(info.gprUsage));
}

void RecInstInfo::ResetFpuUsage(RecInstInfo& info) {
    std::memset(info.fpuUsage, RecUsage::Read, sizeof(info.fpuUsage));
}

void RecInstInfo::Clear(RecInstInfo& info) {
    // Zero wipes the whole record, so it must run before the usage resets.
    Zero(info);
    ResetGprUsage(info);
    ResetFpuUsage(info);
}

bool RecInstInfo::AddRegAccess(RecInstInfo& info, int reg, bool written) {
    u8* types = written ? info.writeType : info.readType;
    u8* regs = written ? info.writeReg : info.readReg;
    const int count = written ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        // Type 0 marks a free entry; once all three write or four read entries are taken, the
        // access is dropped and the result is false.
        if (types[i] == 0) {
            types[i] = RecRegTypeGpr;
            regs[i] = static_cast<u8>(reg);
            return true;
        }
    }
    return false;
}

int RecInstInfo::FindNextWrite(int reg, const RecInstInfo* next, int count, int type) {
    // next itself is distance 1: a write in the third record returns 3, which leaves 0 to mean
    // none within count.
    for (int k = 1; k <= count; ++k, ++next) {
        for (int i = 0; i < 3; ++i) {
            if (next->writeType[i] == type && next->writeReg[i] == reg) return k;
        }
    }
    return 0;
}
