// Stand-ins for the VU0 macro-mode handlers (COP2, LQC2, SQC2) until the VU0 macro-mode unit is built; that unit replaces this file.
#define EE_PENDING_Cop2 EE_PENDING_DEFINE
#include "R5900Pending.inl"
