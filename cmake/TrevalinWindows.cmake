# The Windows programs (folder windows/): cross-built with MinGW-w64 when the toolchain is
# installed, as one sub-build per architecture. i686 gives the Retarget.exe and the self-extractor
# module 7zSD.sfx that packages carry; x86_64 gives the programs the Wine tests run (32-bit
# programs cannot run on every host).
#
# TREVALIN_WINDOWS_PROGRAMS  ON when both MinGW-w64 compilers are found; OFF keeps the host build
#                            of retarget as Retarget.exe and p7zip's Linux module as 7zSD.sfx in
#                            the program folder.
# TREVALIN_MINGW_CACHE       where libcrypto and the self-extractor module for MinGW-w64 are built
#                            once; configurations that name the same folder share them.
# Sets TREVALIN_WINDOWS_DIR_i686 and TREVALIN_WINDOWS_DIR_x86_64: the folders of the programs.
include_guard(GLOBAL)
include(ExternalProject)

find_program(TREVALIN_MINGW_I686_CXX i686-w64-mingw32-g++-posix)
find_program(TREVALIN_MINGW_X86_64_CXX x86_64-w64-mingw32-g++-posix)
if(TREVALIN_MINGW_I686_CXX AND TREVALIN_MINGW_X86_64_CXX)
  set(mingw_found ON)
else()
  set(mingw_found OFF)
endif()
option(TREVALIN_WINDOWS_PROGRAMS "Cross-build the Windows programs with MinGW-w64" ${mingw_found})
set(TREVALIN_MINGW_CACHE "${PROJECT_BINARY_DIR}/mingw" CACHE PATH
    "Folder where libcrypto and the self-extractor module for MinGW-w64 are built once")

if(TREVALIN_WINDOWS_PROGRAMS)
  if(NOT mingw_found)
    message(FATAL_ERROR "TREVALIN_WINDOWS_PROGRAMS needs the MinGW-w64 compilers "
                        "(scripts/install-deps installs them)")
  endif()
  # The key table that the host build generates; the Windows programs carry the same one.
  get_target_property(obscurity_sources obscurity SOURCES)
  list(FILTER obscurity_sources INCLUDE REGEX "key_table\\.cc$")
  if(NOT obscurity_sources)
    message(FATAL_ERROR "The obscurity library has no generated key table")
  endif()
  list(GET obscurity_sources 0 key_table)

  set(previous_architecture "")
  foreach(architecture i686 x86_64)
    set(folder "${PROJECT_BINARY_DIR}/windows/${architecture}")
    # Cached so that every folder of the build sees it.
    set(TREVALIN_WINDOWS_DIR_${architecture} "${folder}" CACHE INTERNAL "")
    set(dependencies obscurity ${previous_architecture})
    ExternalProject_Add(windows_${architecture}
      SOURCE_DIR "${PROJECT_SOURCE_DIR}/windows"
      BINARY_DIR "${folder}"
      CMAKE_ARGS
        "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/windows/toolchain-${architecture}.cmake"
        -DCMAKE_BUILD_TYPE=Release
        "-DTREVALIN_KEY_TABLE=${key_table}"
        "-DTREVALIN_OPENSSL_CACHE=${TREVALIN_MINGW_CACHE}/openssl"
        "-DTREVALIN_SFX_CACHE=${TREVALIN_MINGW_CACHE}/7zip-sfx"
        "-DTREVALIN_PRODUCT_VERSION=${PROJECT_VERSION}"
        "-DTREVALIN_KEY_MATERIAL=${TREVALIN_KEY_MATERIAL}"
      BUILD_COMMAND "${CMAKE_COMMAND}" --build "${folder}" --parallel 2
      INSTALL_COMMAND ""
      # The sub-build decides itself what changed.
      BUILD_ALWAYS ON
      # One at a time: the machine's cores go to one sub-build.
      USES_TERMINAL_CONFIGURE ON
      USES_TERMINAL_BUILD ON
      DEPENDS ${dependencies}
      BUILD_BYPRODUCTS "${folder}/Retarget.exe" "${folder}/vfl_config.dll" "${folder}/setup.exe"
                       "${folder}/TrevalinLauncher.exe"
                       "${folder}/platform_tests.exe" "${folder}/obscurity_tests.exe"
                       "${folder}/7zSD.sfx")
    set(previous_architecture windows_${architecture})
  endforeach()
endif()
