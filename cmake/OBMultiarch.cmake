# What a 32-bit (i386) build needs beyond the x86-64 one; see
# cmake/toolchain-i386.cmake.

# JUCE's package version file accepts 64-bit builds only, although its CMake
# support builds 32-bit ones as well: include its configuration directly.
set(OB_JUCE_CONFIG_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH
    "Folder of JUCE's JUCEConfig.cmake, used by 32-bit builds")
if(NOT EXISTS "${OB_JUCE_CONFIG_DIR}/JUCEConfig.cmake")
    message(FATAL_ERROR "JUCE 7.0.5's CMake configuration is not in ${OB_JUCE_CONFIG_DIR} (package juce-tools)")
endif()
include("${OB_JUCE_CONFIG_DIR}/JUCEConfig.cmake")

# libsecret's development package cannot be installed for i386 beside the
# x86-64 one on Debian 12 (it needs libgcrypt20-dev, which is not
# multiarch-installable). Its headers are the same for every architecture,
# so the i386 build uses the x86-64 package's headers with the i386 run-time
# library (libsecret-1-0:i386), through a pkg-config file made here.
if(CMAKE_LIBRARY_ARCHITECTURE
   AND NOT EXISTS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig/libsecret-1.pc")
    set(ob_runtime "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libsecret-1.so.0")
    set(ob_headers "/usr/include/libsecret-1/libsecret/secret.h")
    if(EXISTS "${ob_runtime}" AND EXISTS "${ob_headers}")
        set(ob_dir "${CMAKE_BINARY_DIR}/multiarch-pkgconfig")
        file(MAKE_DIRECTORY "${ob_dir}/lib")
        file(CREATE_LINK "${ob_runtime}" "${ob_dir}/lib/libsecret-1.so" SYMBOLIC)
        file(STRINGS "/usr/lib/x86_64-linux-gnu/pkgconfig/libsecret-1.pc" ob_version REGEX "^Version:")
        file(WRITE "${ob_dir}/libsecret-1.pc"
"Name: libsecret-1
Description: libsecret for ${CMAKE_LIBRARY_ARCHITECTURE}: shared headers, this architecture's library
${ob_version}
Requires: glib-2.0 >= 2.44, gio-2.0 >= 2.44, gio-unix-2.0 >= 2.44
Libs: -L${ob_dir}/lib -lsecret-1
Cflags: -I/usr/include/libsecret-1
")
        set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${ob_dir}")
    endif()
endif()
