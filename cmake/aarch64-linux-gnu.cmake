# Cross-compiles for 64-bit ARM Linux (a Raspberry Pi 3 or later, ARM servers)
# with Debian's g++-aarch64-linux-gnu, and runs the tests under qemu-aarch64
# (Debian's qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(aarch64_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${aarch64_triple}-gcc)
set(CMAKE_CXX_COMPILER ${aarch64_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${aarch64_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MAPDEMO_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(MAPDEMO_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MAPDEMO_QEMU})
endif()
