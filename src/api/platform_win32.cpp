// Windows entry point of the DLL: remembers the module instance and turns off
// the per-thread notifications, which the engine has no use for.
#include <windows.h>

namespace vyko {
HINSTANCE gModuleInstance = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        vyko::gModuleInstance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
