# Keeps the application library small in memory and quick to load.

# qorb_split_sections(<target>...): each function and each variable in a section of its own,
# so that the linker can drop what nothing calls and group what is cold.
function(qorb_split_sections)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
endfunction()

# An lld that writes packed relative relocations (DT_RELR, lld 15 and later) with the
# version tag glibc 2.36 asks for. Debian's default ld.lld may be older: a newer one
# (scripts/setup installs lld-16) is put first in the compiler's program path.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QORB_HAVE_LLD)
  find_program(QORB_LLD_RELR NAMES ld.lld-19 ld.lld-18 ld.lld-17 ld.lld-16 ld.lld-15)
  if(QORB_LLD_RELR)
    set(QORB_LLD_RELR_DIR ${CMAKE_BINARY_DIR}/lld-relr)
    file(MAKE_DIRECTORY ${QORB_LLD_RELR_DIR})
    file(CREATE_LINK ${QORB_LLD_RELR} ${QORB_LLD_RELR_DIR}/ld.lld SYMBOLIC)
  endif()
endif()

# qorb_lean_link(<shared library> [ORDER <file>]): drops unreferenced sections, keeps cold code
# apart from the rest and the functions listed in the order file (those that run at start-up,
# scripts/startup-order writes it) together at the front, so that start-up maps fewer pages;
# packs relative relocations where the linker can.
function(qorb_lean_link target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ORDER" "")
  if(CMAKE_CROSSCOMPILING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(QORB_HAVE_LLD)
    target_link_options(${target} PRIVATE -Wl,-z,keep-text-section-prefix)
    if(arg_ORDER)
      # Names the code no longer has are skipped without a word.
      target_link_options(${target} PRIVATE -Wl,--symbol-ordering-file=${arg_ORDER} -Wl,--no-warn-symbol-ordering)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_ORDER})
    endif()
    if(QORB_LLD_RELR_DIR)
      target_link_options(${target} PRIVATE -B${QORB_LLD_RELR_DIR}/ -Wl,-z,pack-relative-relocs)
    endif()
  endif()
endfunction()
