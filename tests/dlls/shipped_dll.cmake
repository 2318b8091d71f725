# What a shipped Windows plug-in DLL may be, for the tests here and for scripts/release.sh
# (check_release_dll.cmake), which check every DLL against it.
#
# It exports exactly the two entry points and imports only Windows' own KERNEL32.dll and
# msvcrt.dll, and of them only functions that Windows XP SP3 has: a new import must be looked up
# there before it is added to SE_XP_FUNCTIONS. A Release DLL stays under SE_RELEASE_DLL_BYTES.
set(SE_PLUGIN_EXPORTS getModuleProperties makeModule)
set(SE_WINDOWS_PLUGIN_IMPORTS KERNEL32.dll msvcrt.dll)
set(SE_XP_FUNCTIONS
  KERNEL32.dll:DisableThreadLibraryCalls
  msvcrt.dll:_iob msvcrt.dll:abort msvcrt.dll:fflush msvcrt.dll:fputc msvcrt.dll:fputs
  msvcrt.dll:free msvcrt.dll:fwrite msvcrt.dll:getenv msvcrt.dll:malloc msvcrt.dll:memcpy
  msvcrt.dll:memset msvcrt.dll:memmove msvcrt.dll:strcmp msvcrt.dll:strlen)
set(SE_RELEASE_DLL_BYTES 65536)  # 64 KiB
# The entry points (as the DLL's symbols name them) that ask the processor for SSE2 first, and
# the library entry point, which must need no SSE at all (check_entry_path.cmake).
set(SE_WINDOWS_ENTRY_SYMBOLS _getModuleProperties _makeModule)
set(SE_WINDOWS_STARTUP_SYMBOLS _DllMain@12)
