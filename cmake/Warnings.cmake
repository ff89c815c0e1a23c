# Common compile settings for every target of the project.
add_library(tarvo_options INTERFACE)
target_compile_options(tarvo_options INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 at -O3 (the Release build of the package) warns with -Wrestrict of
# overlapping copies inside std::string's operator+ with a literal (GCC bug
# 105651, mended in GCC 13): a false warning that -Werror would make fatal.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tarvo_options INTERFACE -Wno-restrict)
endif()
if(TARVO_WERROR)
  target_compile_options(tarvo_options INTERFACE -Werror)
endif()
if(TARVO_SANITIZE)
  target_compile_options(tarvo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(tarvo_options INTERFACE -fsanitize=address,undefined)
endif()

# In sanitizer builds every test runs with LeakSanitizer's suppressions of
# leaks inside system libraries (fuzz/lsan.supp), so that leak detection stays
# on for our own code. The setting goes after any LSAN_OPTIONS already set:
# LSAN_OPTIONS separates its settings with ':', as a path list does.
set(TARVO_TEST_ENVIRONMENT_MODIFICATION "")
if(TARVO_SANITIZE)
  set(TARVO_TEST_ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=path_list_append:suppressions=${PROJECT_SOURCE_DIR}/tests/fuzz/lsan.supp")
endif()

# tarvo_test_environment(TEST...): the settings above for tests registered
# with add_test in the calling folder.
function(tarvo_test_environment)
  if(TARVO_TEST_ENVIRONMENT_MODIFICATION)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "${TARVO_TEST_ENVIRONMENT_MODIFICATION}")
  endif()
endfunction()

# tarvo_gtest_tmpdir(TARGET VAR): a scratch folder of the GoogleTest
# executable TARGET in this build, TARGET.tmp beside it, for its tests'
# TEST_TMPDIR, which ::testing::TempDir() gives (its path in VAR). Tests name
# their files there after the test: two builds running their suites at once
# (helpers, CI) never meet, as they could in one /tmp. The CTest test
# TARGET.tmpdir makes the folder; the tests require it as their fixture
# TARGET.tmpdir, so CTest runs it first even when it picks only some of them.
function(tarvo_gtest_tmpdir target var)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}.tmp")
  add_test(NAME ${target}.tmpdir COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}")
  set_tests_properties(${target}.tmpdir PROPERTIES FIXTURES_SETUP ${target}.tmpdir)
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

# tarvo_gtest_in_tmpdir(TARGET TEST...): the tests TEST..., registered with
# add_test, run TARGET's cases in TARGET's scratch folder (see above). After
# any set_tests_properties(... ENVIRONMENT ...) of theirs, which would
# replace it.
function(tarvo_gtest_in_tmpdir target)
  tarvo_gtest_tmpdir(${target} dir)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "TEST_TMPDIR=${dir}")
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED ${target}.tmpdir)
endfunction()

# tarvo_gtest(NAME SOURCES... LIBS ...): a GoogleTest executable, every case
# its own CTest test, run offscreen in the executable's scratch folder.
function(tarvo_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main tarvo_options)
  tarvo_gtest_tmpdir(${name} dir)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  # gtest_discover_tests hands its PROPERTIES on as one flat list, which
  # breaks a property of several values (ENVIRONMENT) into words; the
  # properties are set instead by a script CTest reads after the cases'
  # list, with the list as CTest keeps it (a case whose name held a square
  # bracket would be left out of that list, and run without them).
  set(properties "ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;TEST_TMPDIR=${dir}]==]")
  string(APPEND properties " FIXTURES_REQUIRED [==[${name}.tmpdir]==]")
  if(TARVO_TEST_ENVIRONMENT_MODIFICATION)
    string(APPEND properties " ENVIRONMENT_MODIFICATION [==[${TARVO_TEST_ENVIRONMENT_MODIFICATION}]==]")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${script}"
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# tarvo_qtest(NAME SOURCES... LIBS ...): a Qt Test executable run offscreen.
function(tarvo_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets tarvo_options)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  tarvo_test_environment(${name})
endfunction()
