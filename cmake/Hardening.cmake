# The hardening Debian gives its own programs, for every target and build type: stack protector and stack-clash
# protection, control-flow protection where the processor has it, position-independent executables and
# read-only relocations bound at start. _FORTIFY_SOURCE needs the optimiser, and the sanitizers check the same
# calls themselves; so it is left out of unoptimised and sanitized builds.
include(CheckCXXCompilerFlag)

# Qt asks for -fPIC (not -fPIE) on code that uses it; the rest is compiled the same, and programs link as PIE.
add_compile_options(-fPIC -fstack-protector-strong -fstack-clash-protection)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
check_cxx_compiler_flag(-fcf-protection VANTREL_HAS_CF_PROTECTION)
if(VANTREL_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now)
if(NOT VANTREL_SANITIZE AND NOT VANTREL_BUILD_FUZZERS)
    add_compile_options(-U_FORTIFY_SOURCE
                        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()
