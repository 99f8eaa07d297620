# zentil_library(name dir): one static library per subsystem, built from every
# source under its folder (subfolders that hold libraries of their own are
# excluded with EXCLUDE).
function(zentil_library name)
  cmake_parse_arguments(ZL "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  foreach(ex ${ZL_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ZL_DEPS})
endfunction()

# zentil_tests(name dir deps...): one GoogleTest program per tested folder,
# built from every test source in it.
function(zentil_tests name)
  cmake_parse_arguments(ZT "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()  # a folder whose tests are still to come
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ZT_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# zentil_gl_tests(tests...): tests whose programs draw through Mesa's software
# OpenGL. Under ThreadSanitizer its rasteriser draws on the calling thread
# (LP_NUM_THREADS=0): with threads of its own, the driver destroys a mutex one
# of them still holds, a race inside the driver that would fail every such test.
function(zentil_gl_tests)
  if(ZENTIL_TSAN)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT LP_NUM_THREADS=0)
  endif()
endfunction()

# zentil_beside_tests(var path): `path` relative to this folder's build
# output, where its test programs stand, for a compile definition the
# programs make whole at run time (tests/support/beside_program.hpp). A
# definition holding the checkout's absolute folder would change the
# compiler cache's key of every file it reaches in each clone.
function(zentil_beside_tests var path)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${path})
  set(${var} ${rel} PARENT_SCOPE)
endfunction()
