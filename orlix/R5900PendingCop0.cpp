// Stand-ins for the COP0 interpreter handlers (MFC0, MTC0, TLB instructions, ERET, EI, DI) until the COP0 unit is built; that unit replaces this file.
#define EE_PENDING_Cop0 EE_PENDING_DEFINE
#include "R5900Pending.inl"
