# orvalon_type_library(OUTPUT tlb IDL file): compiles a type library with widl. The interfaces our
# libraries derive from (IDispatch) come from the system's standard type library, which Wine installs;
# the few base types widl needs are our own (platform/atl/idl).
find_program(ORVALON_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
find_file(ORVALON_STDOLE2_TLB stdole2.tlb PATHS /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(ORVALON_STDOLE2_DIR ${ORVALON_STDOLE2_TLB} DIRECTORY)

function(orvalon_type_library)
  cmake_parse_arguments(T "" "OUTPUT;IDL" "" ${ARGN})
  set(_base ${CMAKE_SOURCE_DIR}/platform/atl/idl)
  add_custom_command(OUTPUT ${T_OUTPUT}
    COMMAND ${ORVALON_WIDL} -t -L ${ORVALON_STDOLE2_DIR} -I ${_base} -o ${T_OUTPUT} ${T_IDL}
    DEPENDS ${T_IDL} ${_base}/automation_base.idl
    COMMENT "Compiling the type library of ${T_IDL}")
endfunction()
