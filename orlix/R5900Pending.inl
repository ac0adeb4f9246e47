// Stand-ins for interpreter handlers whose unit is not built yet. A file defines
// EE_PENDING_<owner> as EE_PENDING_DEFINE for the one owner group it stands in for, then
// includes this file; the unit that is built later replaces that file.
#include "R5900OpCodeTables.h"

#define EE_PENDING_DEFINE(name)                                                                    \
    void __fastcall eeInterpOp_##name(const EeDecodedOp& op) {                                    \
        eeInterpNotBuilt(#name);                                                                   \
    }
#define EE_PENDING_SKIP(name)

#ifndef EE_PENDING_Int
#define EE_PENDING_Int EE_PENDING_SKIP
#endif
#ifndef EE_PENDING_Br
#define EE_PENDING_Br EE_PENDING_SKIP
#endif
#ifndef EE_PENDING_Mmi
#define EE_PENDING_Mmi EE_PENDING_SKIP
#endif
#ifndef EE_PENDING_Fpu
#define EE_PENDING_Fpu EE_PENDING_SKIP
#endif
#ifndef EE_PENDING_Cop0
#define EE_PENDING_Cop0 EE_PENDING_SKIP
#endif
#ifndef EE_PENDING_Cop2
#define EE_PENDING_Cop2 EE_PENDING_SKIP
#endif

#define EE_PENDING(index, name, cost, owner) EE_PENDING_##owner(name)
#define EE_PENDING_SUB(index, name)
#define EE_PENDING_TABLE(list, table, entries, unknown) list(EE_PENDING, EE_PENDING_SUB)
EE_ALL_TABLES(EE_PENDING_TABLE)
