#pragma once

// A fixture for compiling single instructions through their opcode records' routines: the
// register caches reset, no register constant, and a block of four records in compilation
// at 0x1004.

#include "RegCacheTestSupport.h"

#include "RecInstInfo.h"
#include "iR5900.h"
#include "iR5900Templates.h"

class EeRecInstructionTest : public RegCacheTest {
protected:
    RecInstInfo records[4];

    void SetUp() override {
        RegCacheTest::SetUp();
        eeResetConstGprs();
        for (RecInstInfo& r : records)
            RecInstInfo::Clear(r);
        recCurrentInstInfo = &records[0];
        eeRecState.info = &records[0];
        eeRecState.pc = 0x1004;
        eeRecState.endpc = 0x1010;
    }
};
