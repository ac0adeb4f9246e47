#pragma once

// The CPU implementations of the machine. Each emulated processor runs through an
// interpreter or a recompiler; the VUs have two recompilers (microVU and SuperVU). The
// provider pack creates and reserves every implementation once at start-up and remembers
// which ones failed; from then on SysSelectCpuProviders picks the current one of each unit
// from the settings, falling back to the interpreter where the chosen recompiler failed.
// A recompiler that is not part of this build counts as one whose reserve failed.
//
// The EE and the IOP are served by function tables, the VUs by provider objects.
//
// Thread use: the pack is built on the main thread at start-up and destroyed at exit;
// selection and cache resets run on the core thread while the machine is parked, or on the
// executor with the core thread closed. The current-selection globals are plain pointers
// read by the core thread.

#include "IopCore.h"
#include "R5900.h"

#include "Utilities/Exceptions.h"

#include <atomic>
#include <memory>

// --------------------------------------------------------------------------------------
//  Providers
// --------------------------------------------------------------------------------------

class CpuProviderBase {
public:
    CpuProviderBase() : reserveCount(0) {}
    // Logs a miscount when the provider is destroyed still reserved.
    virtual ~CpuProviderBase();
    CpuProviderBase(const CpuProviderBase&) = delete;
    CpuProviderBase& operator=(const CpuProviderBase&) = delete;

    virtual const char* ShortName() const = 0;
    virtual wxString LongName() const = 0;
    // Every provider answers 0; nothing relies on another value.
    virtual int GetSpecialQuery() const { return 0; }

    virtual void Reserve() = 0;
    virtual void Shutdown() = 0;
    virtual void Reset() = 0;
    // Runs up to that many VU pairs; 0 or less runs nothing.
    virtual void Execute(s32 cycles) = 0;
    virtual void ExecuteBlock(bool startUp) = 0;
    virtual void Step() = 0;
    // Forgets compiled code of the micro-memory range.
    virtual void Clear(u32 addr, u32 size) = 0;
    virtual uint GetCacheSizeMB() const = 0;
    virtual void SetCacheSizeMB(uint size) = 0;

protected:
    std::atomic<s32> reserveCount;
};

class VuCpuProvider : public CpuProviderBase {
public:
    VuCpuProvider(bool interpreter, u32 index)
        : isInterpreter(interpreter), vuIndex(index), lastExecEeCycle(0) {}

    // Keeps a running unit in step with the EE, the same for every VU provider: startUp
    // runs the first slice of a program just started and credits the EE with twice its
    // pairs; otherwise the unit runs one pair per two EE cycles passed since lastExecEeCycle.
    // While the program goes on, the next EE event test is pulled close enough to catch it
    // up again.
    void ExecuteBlock(bool startUp) override;
    // A short slice, for code that must see the unit's effects soon.
    void ExecuteShortBlock();
    // Notification at the start of every vertical blank; no provider acts on it.
    virtual void Vsync() {}

    const bool isInterpreter;
    const u32 vuIndex;
    u32 lastExecEeCycle;
};

// The VU interpreters: nothing to reserve, reset or clear; no code cache.
class VuInterpreterProvider : public VuCpuProvider {
public:
    explicit VuInterpreterProvider(u32 index) : VuCpuProvider(true, index) {}
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(s32 cycles) override;
    void Step() override;
    void Clear(u32 addr, u32 size) override {}
    uint GetCacheSizeMB() const override { return 0; }
    void SetCacheSizeMB(uint size) override {}
};

class Vu0InterpreterProvider : public VuInterpreterProvider {
public:
    Vu0InterpreterProvider() : VuInterpreterProvider(0) {}
    const char* ShortName() const override { return "intVU0"; }
    wxString LongName() const override { return L"VU0 Interpreter"; }
};

class Vu1InterpreterProvider : public VuInterpreterProvider {
public:
    Vu1InterpreterProvider() : VuInterpreterProvider(1) {}
    const char* ShortName() const override { return "intVU1"; }
    wxString LongName() const override { return L"VU1 Interpreter"; }
};

// The VU recompilers are not part of this build: their reserve fails with an error naming
// them, which the holder records like any failed reserve, and selection falls back to the
// interpreters.
class UnbuiltVuRecProvider : public VuCpuProvider {
public:
    explicit UnbuiltVuRecProvider(u32 index) : VuCpuProvider(false, index) {}
    void Reserve() override;
    void Shutdown() override {}
    void Reset() override {}
    void Execute(s32 cycles) override {}
    void Step() override {}
    void Clear(u32 addr, u32 size) override {}
    uint GetCacheSizeMB() const override { return 0; }
    void SetCacheSizeMB(uint size) override {}
};

class SuperVu0Provider : public UnbuiltVuRecProvider {
public:
    SuperVu0Provider() : UnbuiltVuRecProvider(0) {}
    const char* ShortName() const override { return "sVU0"; }
    wxString LongName() const override { return L"SuperVU0 Recompiler"; }
};

class SuperVu1Provider : public UnbuiltVuRecProvider {
public:
    SuperVu1Provider() : UnbuiltVuRecProvider(1) {}
    const char* ShortName() const override { return "sVU1"; }
    wxString LongName() const override { return L"SuperVU1 Recompiler"; }
};

class MicroVu0Provider : public UnbuiltVuRecProvider {
public:
    MicroVu0Provider() : UnbuiltVuRecProvider(0) {}
    const char* ShortName() const override { return "mVU0"; }
    wxString LongName() const override { return L"microVU0 Recompiler"; }
};

class MicroVu1Provider : public UnbuiltVuRecProvider {
public:
    MicroVu1Provider() : UnbuiltVuRecProvider(1) {}
    const char* ShortName() const override { return "mVU1"; }
    wxString LongName() const override { return L"microVU1 Recompiler"; }
};

// --------------------------------------------------------------------------------------
//  Holders and the pack
// --------------------------------------------------------------------------------------

// Stores a new object in an owning pointer, deleting the previous one when it differs.
template <typename T> void ScopedPtrReassign(std::unique_ptr<T>& owner, T* object) {
    if (owner.get() != object) owner.reset(object);
}

// Creates and reserves one provider. A reserve that fails with the system's own runtime
// error or a standard runtime error is logged and kept as `failure` (no provider then);
// any other exception passes out of the constructor.
class CpuProviderHolder {
public:
    typedef VuCpuProvider* (*Factory)();

    explicit CpuProviderHolder(Factory create);
    // Shuts the provider down when there is one.
    ~CpuProviderHolder();
    CpuProviderHolder(const CpuProviderHolder&) = delete;
    CpuProviderHolder& operator=(const CpuProviderHolder&) = delete;

    VuCpuProvider* Provider() const { return provider.get(); }
    const Exception::RuntimeError* Failure() const { return failure.get(); }

    template <typename T> static VuCpuProvider* Make() { return new T; }

private:
    std::unique_ptr<VuCpuProvider> provider;
    std::unique_ptr<Exception::RuntimeError> failure;
};

// The six VU holders, built SuperVU0, SuperVU1, microVU0, microVU1, VU0 interpreter, VU1
// interpreter and destroyed in the reverse order (member order does both).
struct VuCpuProviderSet {
    CpuProviderHolder superVu0;
    CpuProviderHolder superVu1;
    CpuProviderHolder microVu0;
    CpuProviderHolder microVu1;
    CpuProviderHolder interpVu0;
    CpuProviderHolder interpVu1;

    VuCpuProviderSet();
    virtual ~VuCpuProviderSet() = default;
};

// The EE and IOP recompilers that the pack reserves and resets (the interpreters are always
// there, and it reserves the VIF unpack caches directly). The recompilers fill their entries
// when they are built; a null recompiler is recorded as failed.
struct SysCpuImplementations {
    // Creators of the VU recompiler providers in holder order (SuperVU0, SuperVU1, microVU0,
    // microVU1); a null entry builds the provider that reports the recompiler not built.
    VuCpuProvider* (*vuRecompiler[4])();
    EeCpuInterface* eeRecompiler;
    const IopCpuInterface* iopRecompiler;
};
extern SysCpuImplementations sysCpuImplementations;

class SysCpuProviderPack {
public:
    // Reserves every implementation; failed EE or IOP recompilers are recorded, never thrown.
    SysCpuProviderPack();
    virtual ~SysCpuProviderPack();
    SysCpuProviderPack(const SysCpuProviderPack&) = delete;
    SysCpuProviderPack& operator=(const SysCpuProviderPack&) = delete;

    // Whether a recompiler the option word asks for failed.
    bool HasFailures(u32 recompilerOptions) const;

    bool IsRecAvailable_EE() const { return !eeRecFailure; }
    bool IsRecAvailable_IOP() const { return !iopRecFailure; }
    bool IsRecAvailable_SuperVU0() const { return vuProviders->superVu0.Provider() != nullptr; }
    bool IsRecAvailable_SuperVU1() const { return vuProviders->superVu1.Provider() != nullptr; }
    bool IsRecAvailable_MicroVU0() const { return vuProviders->microVu0.Provider() != nullptr; }
    bool IsRecAvailable_MicroVU1() const { return vuProviders->microVu1.Provider() != nullptr; }
    const Exception::RuntimeError* GetRecFailure_EE() const { return eeRecFailure.get(); }
    const Exception::RuntimeError* GetRecFailure_IOP() const { return iopRecFailure.get(); }
    const Exception::RuntimeError* GetRecFailure_SuperVU0() const {
        return vuProviders->superVu0.Failure();
    }
    const Exception::RuntimeError* GetRecFailure_SuperVU1() const {
        return vuProviders->superVu1.Failure();
    }
    const Exception::RuntimeError* GetRecFailure_MicroVU0() const {
        return vuProviders->microVu0.Failure();
    }
    const Exception::RuntimeError* GetRecFailure_MicroVU1() const {
        return vuProviders->microVu1.Failure();
    }

    VuCpuProviderSet& VuProviders() const { return *vuProviders; }

protected:
    void CleanupMess() noexcept;

    friend void SysSelectCpuProviders(SysCpuProviderPack& pack);
    // The vsync notification of the current VU0 and VU1 providers (start of every vblank).
    void SysVuProvidersVsync();
    // Units (EE, IOP, VU0, VU1) whose requested recompiler was found missing and reported.
    bool m_fallbackReported[4] = {};

    std::unique_ptr<Exception::RuntimeError> eeRecFailure;
    std::unique_ptr<Exception::RuntimeError> iopRecFailure;
    std::unique_ptr<VuCpuProviderSet> vuProviders;
};

// Current selection, read by the whole machine (eeCpu is in R5900.h, iopCpu in IopCore.h).
extern VuCpuProvider* CpuVU0;
extern VuCpuProvider* CpuVU1;

// The application's pack (set by the application once built; null before).
extern SysCpuProviderPack* sysCpuProviders;

void SysSelectCpuProviders(SysCpuProviderPack& pack);
// The vsync notification of the current VU0 and VU1 providers (start of every vblank).
void SysVuProvidersVsync();
void SysResetExecutionCaches();
// The out-of-memory handler of host commits: shrinks every current code cache to two
// thirds and resets it. The size that failed is not used.
void SysShrinkRecompilerCaches(uptr failedSize);
