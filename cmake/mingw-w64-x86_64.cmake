# Cross-building the Windows program (morval.exe) on Linux with MinGW-w64:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix-threads compilers are taken when present (std::thread needs
# them); the tests run under wine, the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVAL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(MORVAL_MINGW_CXX NAMES ${MORVAL_MINGW_PREFIX}-g++-posix ${MORVAL_MINGW_PREFIX}-g++)
find_program(MORVAL_MINGW_CC NAMES ${MORVAL_MINGW_PREFIX}-gcc-posix ${MORVAL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MORVAL_MINGW_CXX})
set(CMAKE_C_COMPILER ${MORVAL_MINGW_CC})
set(CMAKE_RC_COMPILER ${MORVAL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program runs where no MinGW run-time DLLs are installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(MORVAL_WINE NAMES wine wine64)
if(MORVAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVAL_WINE})
endif()
