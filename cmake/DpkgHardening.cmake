# SPDX-License-Identifier: MIT
# The hardening flags Debian builds its packages with (stack protector, fortified libc calls, format checks,
# read-only relocations bound at start-up), taken from dpkg-buildflags so that they follow the distribution's
# choice. Only the hardening flags are taken: optimisation and debug information stay with the build type.
# Position-independent executables are Debian's compiler default.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
  return()
endif()

function(dpkg_hardening_flags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags INCLUDE REGEX
    "^(-D_FORTIFY_SOURCE=.*|-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-Wformat.*|-Werror=format-security|-Wl,-z,.*|-fPIE|-pie)$")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

dpkg_hardening_flags(CPPFLAGS hardening_cppflags)
dpkg_hardening_flags(CXXFLAGS hardening_cxxflags)
dpkg_hardening_flags(LDFLAGS hardening_ldflags)
# Fortified calls need optimisation; without it glibc warns, and the warning is an error here.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(FILTER hardening_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
add_compile_options(${hardening_cppflags} ${hardening_cxxflags})
add_link_options(${hardening_ldflags})
message(STATUS "Hardening flags: ${hardening_cppflags} ${hardening_cxxflags} ${hardening_ldflags}")
