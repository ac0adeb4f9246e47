// Stand-ins for the VU0 macro-mode handlers LQC2 and SQC2 until the VU0 macro-mode unit is
// built; that unit replaces this file. (COP2 reaches that unit through eeSeams.Cop2Operation.)
#define EE_PENDING_Cop2 EE_PENDING_DEFINE
#include "R5900Pending.inl"
