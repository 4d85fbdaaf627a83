# Checks that every folder includes only the folders beneath it (and itself); test files may
# also include the shared test helpers in testkit/. Run by ctest as
#   cmake -DSOURCE_DIR=<repository> -P cmake/IncludeDirection.cmake
# A new folder has to be given its place in the table below before its files may include others.
cmake_minimum_required(VERSION 3.25)

# Folder, then the folders it may include besides itself.
set(allowed_platform "")
set(allowed_obfuscation platform)
set(allowed_core platform obfuscation)
set(allowed_updater platform obfuscation)
set(allowed_cli platform obfuscation core)
set(allowed_launcher platform)
set(allowed_pipeline platform obfuscation core launcher)
set(allowed_retarget platform obfuscation updater)
set(allowed_ui platform obfuscation core cli pipeline)
set(allowed_app platform obfuscation core cli pipeline ui)
set(allowed_windows platform obfuscation updater retarget launcher)
set(allowed_tools platform obfuscation core)
set(allowed_testkit platform obfuscation core updater)
set(allowed_tests platform obfuscation core updater cli launcher pipeline retarget tools
                  testkit)
set(allowed_bench platform obfuscation core pipeline)
set(allowed_fuzz platform obfuscation core updater cli pipeline retarget testkit)
set(allowed_packaging "")
set(folders platform obfuscation core updater cli launcher pipeline retarget ui app windows tools
            testkit tests bench fuzz packaging)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "Give the repository as -DSOURCE_DIR=<path>")
endif()

set(violations "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
                                                   "${SOURCE_DIR}/${folder}/*.cc")
  foreach(file IN LISTS files)
    set(allowed ${folder} ${allowed_${folder}})
    if(file MATCHES "_(test|fixture)\\.(cc|h)$")
      list(APPEND allowed testkit)
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]*)\".*$" "\\1" target "${line}")
      # Includes without a folder name files beside the includer or in the build tree.
      if(NOT target MATCHES "/")
        continue()
      endif()
      string(REGEX REPLACE "/.*$" "" included "${target}")
      if(NOT included IN_LIST folders)
        continue()
      endif()
      if(NOT included IN_LIST allowed)
        string(APPEND violations "\n  ${file} includes ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that run upward or sideways:${violations}")
endif()
message(STATUS "Every folder includes only the folders beneath it")
