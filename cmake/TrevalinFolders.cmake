# Every folder is one library made of its .cc files; *_test.cc files, with the test fixtures in
# *_fixture.cc, form the folder's test binary; *_main.cc files are thin executables declared by
# the folder itself.
# Platform pairs: *_posix.cc builds on POSIX hosts, *_win32.cc on Windows; so do their tests.

function(trevalin_folder_sources out_var)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  list(FILTER sources EXCLUDE REGEX "(_test|_fixture|_main)\\.cc$")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cc$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cc$")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# trevalin_add_folder_library(NAME [extra sources...])
function(trevalin_add_folder_library name)
  trevalin_folder_sources(sources)
  if(NOT sources AND NOT ARGN)
    # A folder whose units are still to come builds as an empty library.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cc")
    file(WRITE "${placeholder}" "")
    set(sources "${placeholder}")
  endif()
  add_library(${name} STATIC ${sources} ${ARGN})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# trevalin_add_folder_tests(NAME libraries...): one GoogleTest binary for the folder.
function(trevalin_add_folder_tests name)
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc")
  if(WIN32)
    list(FILTER tests EXCLUDE REGEX "_posix_test\\.cc$")
  else()
    list(FILTER tests EXCLUDE REGEX "_win32_test\\.cc$")
  endif()
  if(NOT tests)
    return()
  endif()
  file(GLOB fixtures CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cc")
  add_executable(${name} ${tests} ${fixtures})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TREVALIN_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
