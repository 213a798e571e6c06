# One of the three converters: its own pieces as <tool>_logic on the shared layer, the program
# from its main.cc and, with the tests, their executable.
#   add_tool(orifeed1 LOGIC converter.cc TESTS converter_test.cc)
function(add_tool tool)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LOGIC;TESTS")
  add_library(${tool}_logic STATIC ${arg_LOGIC})
  target_include_directories(${tool}_logic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${tool}_logic PUBLIC common)

  add_executable(${tool} main.cc)
  target_link_libraries(${tool} PRIVATE ${tool}_logic)
  install(TARGETS ${tool} RUNTIME DESTINATION bin)

  if(MAILFEED_TESTS)
    add_executable(${tool}_tests ${arg_TESTS})
    target_link_libraries(${tool}_tests PRIVATE ${tool}_logic test_support
                          GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${tool}_tests DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
