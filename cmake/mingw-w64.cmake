# Cross-building for 64-bit Windows with Debian's mingw-w64; the posix-threads variant, which
# std::thread and std::mutex need. ORVIK_WINDOWS_PREFIX names the folder of the libraries that
# scripts/windows_deps cross-builds; it is searched before mingw-w64's own folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(ORVIK_WINDOWS_PREFIX "" CACHE PATH "Folder of the cross-built Windows libraries")
# try_compile projects read this file again; they must see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVIK_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH ${ORVIK_WINDOWS_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config files of the cross-built libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${ORVIK_WINDOWS_PREFIX}/lib/pkgconfig)
# Test programs are listed and run through Wine (Debian's wine64 has only its loader, no `wine`).
find_program(ORVIK_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${ORVIK_WINE})
endif()
