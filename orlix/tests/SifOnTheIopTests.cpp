// The SIF's transfer and fault tests once more, with the IOP's own DMA for their IOP:
// its channel registers, its CHCR starts and its event schedule.
#define SIF_TESTS_ON_THE_REAL_IOP
#include "SifTests.cpp"
