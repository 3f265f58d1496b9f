# Third-party packages, all from the distribution.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    include("${CMAKE_CURRENT_LIST_DIR}/OBMultiarch.cmake")
else()
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Debian's JUCE leaves out its bundled codecs and image libraries, so every
# JUCE target links the system ones.
pkg_check_modules(OB_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    zlib flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)
pkg_check_modules(OB_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OB_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OB_FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(OB_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Library archives: zip64, more than 65,535 entries (libzip-dev).
pkg_check_modules(OB_LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The embedded typefaces take the characters they lack from system fonts,
# found through fontconfig and read with FreeType.
pkg_check_modules(OB_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig freetype2)

find_package(SQLiteCpp QUIET)
if(NOT SQLiteCpp_FOUND)
    find_library(OB_SQLITECPP_LIB SQLiteCpp REQUIRED)
    add_library(SQLiteCpp UNKNOWN IMPORTED)
    set_target_properties(SQLiteCpp PROPERTIES IMPORTED_LOCATION "${OB_SQLITECPP_LIB}")
endif()

find_library(OB_STK_LIB NAMES stk REQUIRED)
find_path(OB_STK_INCLUDE_DIR NAMES Stk.h PATH_SUFFIXES stk REQUIRED)
add_library(ob_stk INTERFACE)
target_link_libraries(ob_stk INTERFACE "${OB_STK_LIB}")
target_include_directories(ob_stk SYSTEM INTERFACE "${OB_STK_INCLUDE_DIR}")

find_package(GTest QUIET)
find_package(benchmark QUIET)
