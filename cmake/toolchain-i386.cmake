# Builds every deliverable for 32-bit x86 (i386) on a 64-bit Debian machine,
# with the distribution's multilib compiler and its i386 multiarch libraries.
#   cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# Libraries, CMake packages and pkg-config files come from the i386 multiarch
# folders only, never from the x86-64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# (CMake reads this file again for every check it compiles, in the same
# process: folders that the configuration appended later are kept.)
if(NOT "$ENV{PKG_CONFIG_LIBDIR}" MATCHES "^/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")

# SSE2 maths, as on x86-64, so that both builds compute the same results
# (the x87 unit would round intermediates differently).
set(CMAKE_C_FLAGS_INIT   "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
