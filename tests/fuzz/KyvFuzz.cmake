# kyv_add_fuzz_target(name SOURCES ... LIBS ... [CORPUS dir] [TEST_PROPERTIES ...])
#
# One fuzz entry (a file defining LLVMFuzzerTestOneInput) becomes:
#  - with CORPUS, <name>_replay and the CTest test <name>_seeds, which run
#    every file of the corpus through the entry in any build and with any
#    compiler, so the sanitizer build checks the seeds on every change;
#  - with KYV_FUZZ and clang, the libFuzzer executable <name>_fuzz.
set(KYV_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)

function(kyv_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;TEST_PROPERTIES" ${ARGN})
  if(F_CORPUS)
    get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    add_executable(${name}_replay ${F_SOURCES} ${KYV_FUZZ_REPLAY_MAIN})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_seeds COMMAND ${name}_replay ${corpus})
    if(F_TEST_PROPERTIES)
      set_tests_properties(${name}_seeds PROPERTIES ${F_TEST_PROPERTIES})
    endif()
  endif()
  if(KYV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name}_fuzz ${F_SOURCES})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS} -fsanitize=fuzzer)
  endif()
endfunction()
