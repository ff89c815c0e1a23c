# A German locale (comma as the decimal separator) built into the build tree,
# so the tests that check numbers against the locale run whether or not the
# system has one installed. tarvo_use_test_locale(TARGET DEFINE) makes TARGET
# wait for it and tells it where it is as the macro DEFINE; where localedef or
# the locale's source is missing it does nothing and the test skips itself.
find_program(TARVO_LOCALEDEF localedef)
if(TARVO_LOCALEDEF AND EXISTS /usr/share/i18n/locales/de_DE)
  set(TARVO_TEST_LOCALE_DIR ${CMAKE_BINARY_DIR}/test-locale)
  add_custom_command(
    OUTPUT ${TARVO_TEST_LOCALE_DIR}/de_DE.UTF-8/LC_NUMERIC
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVO_TEST_LOCALE_DIR}
    COMMAND ${TARVO_LOCALEDEF} -i de_DE -f UTF-8 ${TARVO_TEST_LOCALE_DIR}/de_DE.UTF-8
    COMMENT "Building the de_DE.UTF-8 locale for the tests"
    VERBATIM)
  add_custom_target(tarvo_test_locale DEPENDS ${TARVO_TEST_LOCALE_DIR}/de_DE.UTF-8/LC_NUMERIC)
endif()

function(tarvo_use_test_locale target define)
  if(TARGET tarvo_test_locale)
    add_dependencies(${target} tarvo_test_locale)
    target_compile_definitions(${target} PRIVATE ${define}="${TARVO_TEST_LOCALE_DIR}")
  endif()
endfunction()
