# The 32-bit Windows DLL: undecorated __stdcall exports, no MinGW runtime DLLs
# beside it, a version resource, and import libraries for both MinGW and MSVC
# linkers. Included from the top-level CMakeLists.txt when building for Windows.

set(VYKO_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/vyko.def)
set_target_properties(vyko PROPERTIES PREFIX "")
target_sources(vyko PRIVATE ${VYKO_DEF_FILE})

# VERSIONINFO wants four comma-separated numbers.
enable_language(RC)
set(VYKO_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vyko.rc.in ${PROJECT_BINARY_DIR}/vyko.rc @ONLY)
target_sources(vyko PRIVATE ${PROJECT_BINARY_DIR}/vyko.rc)

# The export names as the DLL carries them, for hosts that make their own
# import library or load the DLL by name.
file(STRINGS ${VYKO_DEF_FILE} VYKO_DEF_EXPORTS REGEX "^[ \t]+vyko_")
set(VYKO_PLAIN_DEF "LIBRARY vyko.dll\nEXPORTS\n")
foreach(line IN LISTS VYKO_DEF_EXPORTS)
  string(REGEX REPLACE "^[ \t]+([A-Za-z_]+)@[0-9]+.*" "\\1" name "${line}")
  string(APPEND VYKO_PLAIN_DEF "    ${name}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/vyko-exports.def "${VYKO_PLAIN_DEF}")

if(MINGW)
  # -s: no debug sections in the shipped DLL.
  target_link_options(vyko PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at -s)
  # ld would name the import library's symbols after the stripped export
  # names, which callers of the __stdcall declarations (vyko_Create@4) do
  # not find; dlltool keeps the decorated symbols and imports by plain name.
  add_custom_command(TARGET vyko POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${VYKO_DEF_FILE}
            --dllname $<TARGET_FILE_NAME:vyko> --output-lib $<TARGET_LINKER_FILE_NAME:vyko>
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:vyko>
    VERBATIM)
  # vyko.lib for MSVC's linker: a short-import library in the COFF archive
  # form it reads, with the same decorated-to-plain mapping.
  find_program(VYKO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
  if(VYKO_LLVM_DLLTOOL)
    add_custom_command(TARGET vyko POST_BUILD
      COMMAND ${VYKO_LLVM_DLLTOOL} -m i386 -k -d ${VYKO_DEF_FILE} -D $<TARGET_FILE_NAME:vyko> -l vyko.lib
      WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:vyko>
      BYPRODUCTS ${PROJECT_BINARY_DIR}/vyko.lib
      VERBATIM)
  else()
    message(WARNING "llvm-dlltool not found: no vyko.lib for MSVC linkers (Debian package llvm)")
  endif()
endif()
