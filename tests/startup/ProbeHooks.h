// What the probes of the kill and power-loss tests share: arming the
// preloaded kill library (found with dlsym, so a probe runs unchanged
// without it), the dropped sync VELMORA_SYNC_DROP asks for, and the "done"
// note the recorder keeps when a change has succeeded.
#pragma once

#include "SafeWrite.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace ProbeHooks {

inline void ArmKillLibrary()
{
    using TArm = void (*)();
    if (auto arm = reinterpret_cast<TArm>(::dlsym(RTLD_DEFAULT, "velmora_kill_arm")))
        arm();
    if (const int drop = qEnvironmentVariableIntValue("VELMORA_SYNC_DROP"))
        SetSyncDrop(drop);
}

inline void NoteDone()
{
    using TNote = void (*)(const char *);
    if (auto note = reinterpret_cast<TNote>(::dlsym(RTLD_DEFAULT, "velmora_record_note")))
        note("done");
}

} // namespace ProbeHooks
